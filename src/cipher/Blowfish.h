// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QStringView>

#include <array>
#include <cstdint>

// Blowfish (16 rounds, the standard tables and key schedule) on one 64-bit block at a time, natively: the
// first page format's ciphertext read back without a script engine (--decrypt).
namespace cipher {

class Blowfish
{
public:
    // The standard key: bytes taken cyclically, the first byte most significant in each word (1 to 72 bytes;
    // 56 is the standard's longest). An empty key leaves the tables unkeyed.
    static Blowfish withKeyBytes(const QByteArray& key);
    // The key the page scripts make of a password: its first 56 UTF-16 code units taken cyclically as key
    // bytes, a code above 255 carrying into the next more significant byte of its word (what passes the top
    // byte is lost). For passwords in Latin-1 this is withKeyBytes of its Latin-1 bytes.
    static Blowfish withScriptKey(QStringView password);

    void encrypt(std::uint32_t& left, std::uint32_t& right) const;
    void decrypt(std::uint32_t& left, std::uint32_t& right) const;

    // The first page format's ciphertext: 16 uppercase hexadecimal digits a block, each block two words of
    // little-endian bytes, the block's right half first (encode.js writes them, se.js reads them). Gives the
    // decrypted bytes, 8 a block; false, leaving bytes alone, when hex has another length or another
    // character than 0-9 and A-F.
    [[nodiscard]] bool decrypt_script_hex(QStringView hex, QByteArray& bytes) const;

private:
    explicit Blowfish(const std::array<std::uint32_t, 18>& keyWords);
    std::uint32_t f(std::uint32_t x) const;

    std::array<std::uint32_t, 18> m_p;
    std::array<std::array<std::uint32_t, 256>, 4> m_s;
};

} // namespace cipher
