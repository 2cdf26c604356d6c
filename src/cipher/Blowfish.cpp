// SPDX-License-Identifier: MIT
#include "cipher/Blowfish.h"

#include "cipher/BlowfishTables.h"

#include <algorithm>
#include <cstddef>

namespace cipher {

// Keys the tables: each P word is XORed with a key word and the S-boxes start as copies of the
// initial tables. A zero block is then encrypted over and over, each result replacing the next two
// P entries and afterwards the next two entries of each S-box, so later encryptions already use
// the replaced values (9 encryptions for P, 512 for the S-boxes).
Blowfish::Blowfish(const std::array<std::uint32_t, 18>& keyWords)
{
    for (int i = 0; i < 18; ++i)
        m_p[size_t(i)] = kBlowfishInitialP[i] ^ keyWords[size_t(i)];
    for (int box = 0; box < 4; ++box)
        std::copy(std::begin(kBlowfishInitialS[box]), std::end(kBlowfishInitialS[box]),
                  m_s[size_t(box)].begin());
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // left and right carry each result into the next encryption and are never reset between the
    // two loops, which the key schedule depends on.
    for (size_t i = 0; i < m_p.size(); i += 2) {
        encrypt(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (size_t i = 0; i < box.size(); i += 2) {
            encrypt(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

Blowfish Blowfish::withKeyBytes(const QByteArray& key)
{
    // With an empty key the words stay zero, so P remains the initial table XOR zero.
    std::array<std::uint32_t, 18> words{};
    const qsizetype n = key.size();
    if (n > 0) {
        qsizetype j = 0;
        for (std::uint32_t& word : words) {
            for (int b = 0; b < 4; ++b) {
                // Bytes cycle through the key: for a 3-byte key abc the first word is a,b,c,a and
                // the second b,c,a,b.
                word = (word << 8) | static_cast<unsigned char>(key.at(j));
                j = (j + 1) % n;
            }
        }
    }
    return Blowfish(words);
}

Blowfish Blowfish::withScriptKey(QStringView password)
{
    const QStringView key = password.left(56);
    const qsizetype n = key.size();
    std::array<std::uint32_t, 18> words{};
    if (n > 0) {
        qsizetype j = 0;
        for (std::uint32_t& word : words) {
            // The scripts add the codes as numbers before the 32-bit conversion: unsigned arithmetic wraps
            // the same way.
            word = std::uint32_t(key.at(j).unicode()) * 16777216u +
                   std::uint32_t(key.at((j + 1) % n).unicode()) * 65536u +
                   std::uint32_t(key.at((j + 2) % n).unicode()) * 256u +
                   std::uint32_t(key.at((j + 3) % n).unicode());
            // j advances four code units and wraps modulo the key length. A code above 255
            // overflows its byte; 0x100 in the first place gives 0x100000000, which wraps to 0.
            j = (j + 4) % n;
        }
    }
    return Blowfish(words);
}

std::uint32_t Blowfish::f(std::uint32_t x) const
{
    // The top byte indexes the first S-box and the lowest the fourth; the additions wrap modulo
    // 2^32.
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255];
}

void Blowfish::encrypt(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    // Sixteen rounds, two per pass. The final whitening uses P[16] and P[17], and the halves are
    // written back swapped.
    for (size_t i = 0; i < 16; i += 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i + 1];
        l ^= f(r);
    }
    l ^= m_p[16];
    r ^= m_p[17];
    left = r;
    right = l;
}

void Blowfish::decrypt(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left;
    std::uint32_t r = right;
    // The same rounds with P taken in reverse order, 17 down to 2 and then 1 and 0, so this undoes
    // encrypt.
    for (size_t i = 17; i > 1; i -= 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i - 1];
        l ^= f(r);
    }
    l ^= m_p[1];
    r ^= m_p[0];
    left = r;
    right = l;
}

namespace {

// A digit's value, or -1 for anything but 0-9 and A-F: the page decoder reads only those right.
int digit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Four bytes of hexadecimal digits as a little-endian word; false at a character that is not a digit.
bool littleEndianWord(const char16_t* at, std::uint32_t& word)
{
    word = 0;
    // The fourth byte's digits are read first, so the byte at the start ends up least significant:
    // "01000000" gives 1.
    for (std::ptrdiff_t b = 3; b >= 0; --b) {
        const int high = digit(at[2 * b]);
        const int low = digit(at[2 * b + 1]);
        if (high < 0 || low < 0)
            return false;
        word = (word << 8) | std::uint32_t(high * 16 + low);
    }
    return true;
}

void putLittleEndian(std::uint32_t word, char* out)
{
    for (int b = 0; b < 4; ++b)
        out[b] = char((word >> (8 * b)) & 255);
}

} // namespace

bool Blowfish::decrypt_script_hex(QStringView hex, QByteArray& bytes) const
{
    // Each block takes 16 digits. An empty view passes this check and yields empty bytes.
    if (hex.size() % 16 != 0)
        return false;
    // The result is only moved into bytes after every block decodes, so an early return leaves
    // bytes unchanged.
    QByteArray out(hex.size() / 2, Qt::Uninitialized);
    const char16_t* in = hex.utf16();
    char* to = out.data();
    for (qsizetype at = 0; at < hex.size(); at += 16, to += 8) {
        // The block's first word is its right half.
        std::uint32_t right = 0;
        std::uint32_t left = 0;
        if (!littleEndianWord(in + at, right) || !littleEndianWord(in + at + 8, left))
            return false;
        decrypt(left, right);
        // The halves leave swapped, as se.js writes them: the text's right half first.
        putLittleEndian(right, to);
        putLittleEndian(left, to + 4);
    }
    bytes = std::move(out);
    return true;
}

} // namespace cipher
