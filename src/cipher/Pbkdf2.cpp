// SPDX-License-Identifier: MIT
// PBKDF2-HMAC-SHA-256 with HMAC's inner and outer states made once, so that each of the many iterations is
// two compressions of one prepared block: OpenSSL's own loop copies and frees whole HMAC contexts each time,
// three times slower, and a run pays for it before it can leave a single unchanged page alone.
#include "cipher/AesGcm.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace cipher {

namespace {

constexpr int kBlock = SHA256_CBLOCK;         // 64
constexpr int kDigest = SHA256_DIGEST_LENGTH; // 32

// Everything that holds the password or a key made from it, wiped when it goes.
struct Pbkdf2State
{
    unsigned char key[kBlock] = {};
    SHA256_CTX inner{};
    SHA256_CTX outer{};
    SHA256_CTX work{};
    unsigned char block[kBlock] = {};
    unsigned char u[kDigest] = {};
    unsigned char t[kDigest] = {};
    ~Pbkdf2State() { OPENSSL_cleanse(this, sizeof *this); }
};

// The state's chaining value as the digest it would give once the block that led to it was the last.
void digestOf(const SHA256_CTX& context, unsigned char* out)
{
    for (size_t i = 0; i < 8; ++i) {
        unsigned char* word = out + 4 * i;
        word[0] = static_cast<unsigned char>(context.h[i] >> 24);
        word[1] = static_cast<unsigned char>(context.h[i] >> 16);
        word[2] = static_cast<unsigned char>(context.h[i] >> 8);
        word[3] = static_cast<unsigned char>(context.h[i]);
    }
}

} // namespace

BytesResult pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        return base::failure(QStringLiteral("PBKDF2 needs at least one iteration and one byte of key"));
    if (password.size() > INT_MAX || salt.size() > INT_MAX)
        return base::failure(QStringLiteral("PBKDF2: password or salt too long"));
    const auto* passwordBytes = reinterpret_cast<const unsigned char*>(password.constData());
    Pbkdf2State s;
    // HMAC's key: the password, or its digest when longer than a block.
    if (password.size() > kBlock)
        SHA256(passwordBytes, size_t(password.size()), s.key);
    else if (!password.isEmpty())
        memcpy(s.key, passwordBytes, size_t(password.size()));
    for (unsigned char& byte : s.key)
        byte ^= 0x36;
    SHA256_Init(&s.inner);
    SHA256_Update(&s.inner, s.key, kBlock);
    for (unsigned char& byte : s.key)
        byte ^= 0x36 ^ 0x5c;
    SHA256_Init(&s.outer);
    SHA256_Update(&s.outer, s.key, kBlock);

    // A digest fed back: one block of the digest, its padding and the length of block and digest in bits.
    s.block[kDigest] = 0x80;
    s.block[kBlock - 2] = ((kBlock + kDigest) * 8) >> 8;
    s.block[kBlock - 1] = ((kBlock + kDigest) * 8) & 0xFF;

    QByteArray key(length, Qt::Uninitialized);
    for (int index = 1, done = 0; done < length; ++index, done += kDigest) {
        const unsigned char count[4] = {
            static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
            static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        s.work = s.inner;
        SHA256_Update(&s.work, salt.constData(), size_t(salt.size()));
        SHA256_Update(&s.work, count, sizeof count);
        SHA256_Final(s.u, &s.work);
        s.work = s.outer;
        SHA256_Update(&s.work, s.u, kDigest);
        SHA256_Final(s.u, &s.work);
        memcpy(s.t, s.u, kDigest);
        for (int i = 1; i < iterations; ++i) {
            memcpy(s.block, s.u, kDigest);
            s.work = s.inner;
            SHA256_Transform(&s.work, s.block);
            digestOf(s.work, s.block);
            s.work = s.outer;
            SHA256_Transform(&s.work, s.block);
            digestOf(s.work, s.u);
            for (int b = 0; b < kDigest; ++b)
                s.t[b] ^= s.u[b];
        }
        memcpy(key.data() + done, s.t, size_t(std::min(kDigest, length - done)));
    }
    return key;
}

} // namespace cipher
