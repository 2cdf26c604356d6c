// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The primitives of the second page format, over OpenSSL's libcrypto (EVP). Every function is safe to call
// from several threads at once; none throws. A failure comes back as a value with OpenSSL's reason.
namespace cipher {

// The bytes made, or OpenSSL's reason.
using BytesResult = base::Result<QByteArray>;

inline constexpr int kAesKeyBytes = 32; // AES-256
inline constexpr int kGcmTagBytes = 16; // the full 128-bit tag, always

// PBKDF2 with HMAC-SHA-256; iterations >= 1, length >= 1 bytes.
[[nodiscard]] BytesResult pbkdf2_sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                                        int length);

// HMAC-SHA-256 of data under key.
[[nodiscard]] BytesResult hmac_sha256(const QByteArray& key, const QByteArray& data);

// AES-256-GCM: the ciphertext followed by its 16-byte tag. key: 32 bytes; iv: any non-empty length
// (pages use 12 bytes, the length GCM takes directly).
[[nodiscard]] BytesResult aes256gcm_seal(const QByteArray& key, const QByteArray& iv,
                                         const QByteArray& plaintext, const QByteArray& aad = {});
// The same in place, for large texts: data's bytes become the ciphertext and the tag is appended, so no
// second copy is made (reserve kGcmTagBytes beyond the text beforehand, and the tag needs no reallocation).
// When the encryption itself fails, data is emptied: it would hold neither the text nor a whole ciphertext.
[[nodiscard]] BytesResult aes256gcm_seal_in_place(const QByteArray& key, const QByteArray& iv,
                                                  QByteArray& data, const QByteArray& aad = {});
// The inverse. A wrong key, IV or associated data, or changed or cut ciphertext, fails the tag check.
[[nodiscard]] BytesResult aes256gcm_open(const QByteArray& key, const QByteArray& iv,
                                         const QByteArray& sealed, const QByteArray& aad = {});

// AES-256-GCM over many short texts under one key, for a file sealed in chunks: the key is set up once, and
// each text is sealed or opened between caller's buffers with its own IV and associated data, so a stream
// of chunks costs no allocation per chunk. One object per thread; none throws.
class AesGcmChunks
{
public:
    // key: 32 bytes; a wrong length leaves the object failed (error() says why).
    explicit AesGcmChunks(const QByteArray& key);
    ~AesGcmChunks();
    AesGcmChunks(const AesGcmChunks&) = delete;
    AesGcmChunks& operator=(const AesGcmChunks&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // Seals size bytes at in: the ciphertext (size bytes) then the tag (kGcmTagBytes) at out; in and out
    // may be the same buffer. Empty text on success, else the reason.
    [[nodiscard]] QString seal(const QByteArray& iv, const QByteArray& aad, const char* in, qsizetype size,
                               char* out);
    // Opens size bytes of ciphertext at in whose tag follows them, into out (size bytes). A wrong key, IV or
    // associated data, or a changed text or tag, fails.
    [[nodiscard]] QString open(const QByteArray& iv, const QByteArray& aad, const char* in, qsizetype size,
                               char* out);

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
    QString m_error;
};

// Bytes from the system's secure random source (RAND_bytes).
[[nodiscard]] BytesResult random_bytes(int count);

} // namespace cipher
