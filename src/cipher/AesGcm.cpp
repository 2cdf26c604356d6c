// SPDX-License-Identifier: MIT
#include "cipher/AesGcm.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace cipher {

namespace {

// EVP takes int lengths: longer texts go through in pieces.
constexpr qsizetype kPiece = qsizetype(1) << 30;

// Deleter for Context, so each context is freed with EVP_CIPHER_CTX_free however the function that
// owns it returns, early failures included.
struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// What OpenSSL says about the last failure on this thread, after what we were doing.
QString opensslReason(const char* what)
{
    QString reason = QString::fromLatin1(what);
    // ERR_get_error takes the earliest error still queued on this thread, so the reason names the
    // first thing that went wrong rather than a later consequence.
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += QStringLiteral(" (") + QString::fromLatin1(text) + u')';
    }
    // The rest of the queue is dropped, so a later failure on this thread is not reported with a
    // reason left over from this one.
    ERR_clear_error();
    return reason;
}

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// data() detaches a shared QByteArray, so writing through this pointer changes only this copy.
unsigned char* bytesOf(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// Qt sizes are never negative here, so only the upper bound needs checking before a size is
// narrowed to OpenSSL's int.
bool fitsInt(qsizetype size)
{
    return size <= std::numeric_limits<int>::max();
}

// Sets up ctx for AES-256-GCM with this key and IV, and feeds the associated data.
bool begin(EVP_CIPHER_CTX* ctx, bool encrypt, const QByteArray& key, const QByteArray& iv,
           const QByteArray& aad)
{
    // The first init call chooses the cipher without key or IV, so that the IV length can be set
    // before the second call gives the key and the IV of that length.
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    if (init(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        init(ctx, nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1)
        return false;
    // Associated data goes in pieces of at most kPiece bytes; for example, 2.5 GiB is fed as 1
    // GiB, 1 GiB and 0.5 GiB, and empty data is not fed at all.
    for (qsizetype at = 0; at < aad.size(); at += kPiece) {
        int ignored = 0;
        if (update(ctx, nullptr, &ignored, bytesOf(aad) + at, int(std::min(kPiece, aad.size() - at))) != 1)
            return false;
    }
    return true;
}

// Runs the text through ctx into out, which has room for it.
bool run(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, qsizetype size, unsigned char* out)
{
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    for (qsizetype at = 0; at < size; at += kPiece) {
        int written = 0;
        const int piece = int(std::min(kPiece, size - at));
        // A piece that gives back fewer bytes than went in counts as a failure, so the caller can
        // trust that all size bytes of out were written.
        if (update(ctx, out + at, &written, in + at, piece) != 1 || written != piece)
            return false; // GCM is a stream mode: every byte in gives one byte out at once
    }
    return true;
}

} // namespace

// Only the key length needs the int check, because HMAC takes the data length as a size_t.
BytesResult hmac_sha256(const QByteArray& key, const QByteArray& data)
{
    if (!fitsInt(key.size()))
        return base::failure(QStringLiteral("HMAC: key too long"));
    QByteArray mac(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytesOf(data), size_t(data.size()),
              bytesOf(mac), &size))
        return base::failure(opensslReason("HMAC-SHA-256 failed"));
    // The buffer is made for the largest digest OpenSSL knows and is then cut to the length HMAC
    // reports.
    mac.truncate(qsizetype(size));
    return mac;
}

BytesResult aes256gcm_seal(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext,
                           const QByteArray& aad)
{
    QByteArray sealed;
    // Room is reserved for the tag as well, so the append at the end of the in-place seal does not
    // have to reallocate.
    sealed.reserve(plaintext.size() + kGcmTagBytes);
    sealed.append(plaintext);
    BytesResult result = aes256gcm_seal_in_place(key, iv, sealed, aad);
    if (result.ok())
        result.value() = std::move(sealed);
    return result;
}

// On success data holds the ciphertext with the tag appended, and the returned value is empty; on
// any failure data is cleared.
BytesResult aes256gcm_seal_in_place(const QByteArray& key, const QByteArray& iv, QByteArray& data,
                                    const QByteArray& aad)
{
    if (key.size() != kAesKeyBytes)
        return base::failure(QStringLiteral("AES-256-GCM needs a key of 32 bytes, not %1").arg(key.size()));
    if (iv.isEmpty() || !fitsInt(iv.size()))
        return base::failure(QStringLiteral("AES-256-GCM needs an IV of at least one byte"));
    const Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return base::failure(opensslReason("Cannot make a cipher context"));

    const qsizetype size = data.size();
    unsigned char tag[kGcmTagBytes];
    // last must stay 0, because GCM's final step writes no bytes; it only finishes the computation
    // of the tag.
    int last = 0;
    // GCM is a stream mode: OpenSSL encrypts a buffer onto itself.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(data.data());
    if (!begin(ctx.get(), true, key, iv, aad) || !run(ctx.get(), true, bytes, size, bytes) ||
        EVP_EncryptFinal_ex(ctx.get(), bytes + size, &last) != 1 || last != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, tag) != 1) {
        data.clear();
        return base::failure(opensslReason("AES-256-GCM encryption failed"));
    }
    data.append(reinterpret_cast<const char*>(tag), kGcmTagBytes);
    return QByteArray();
}

BytesResult aes256gcm_open(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed,
                           const QByteArray& aad)
{
    if (key.size() != kAesKeyBytes)
        return base::failure(QStringLiteral("AES-256-GCM needs a key of 32 bytes, not %1").arg(key.size()));
    if (iv.isEmpty() || !fitsInt(iv.size()))
        return base::failure(QStringLiteral("AES-256-GCM needs an IV of at least one byte"));
    // A sealed text needs at least a whole tag; a text that is exactly one tag long opens to an
    // empty plaintext.
    if (sealed.size() < kGcmTagBytes)
        return base::failure(QStringLiteral("The encrypted text is shorter than its tag"));
    const Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return base::failure(opensslReason("Cannot make a cipher context"));

    // The ciphertext is everything before the tag at the end.
    const qsizetype size = sealed.size() - kGcmTagBytes;
    QByteArray plaintext(size, Qt::Uninitialized);
    // The tag is copied: OpenSSL takes it through a non-const pointer.
    QByteArray tag = sealed.right(kGcmTagBytes);
    int last = 0;
    if (!begin(ctx.get(), false, key, iv, aad) ||
        !run(ctx.get(), false, bytesOf(sealed), size, bytesOf(plaintext)) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) != 1)
        return base::failure(opensslReason("AES-256-GCM decryption failed"));
    // The tag is checked in the final step, so no plaintext is returned unless the tag matches.
    if (EVP_DecryptFinal_ex(ctx.get(), bytesOf(plaintext) + size, &last) != 1) {
        ERR_clear_error();
        return base::failure(
            QStringLiteral("The tag does not match: wrong key, or the encrypted text was changed"));
    }
    return plaintext;
}

// One context for each direction, so a seal and an open do not overwrite each other's IV or state.
struct AesGcmChunks::Contexts
{
    Context seal{EVP_CIPHER_CTX_new()};
    Context open{EVP_CIPHER_CTX_new()};
};

// A null context, a wrong key length or a failed init leaves a reason in m_error; seal and open
// return that reason whenever ok() is false.
AesGcmChunks::AesGcmChunks(const QByteArray& key) : m_contexts(std::make_unique<Contexts>())
{
    if (key.size() != kAesKeyBytes) {
        m_error = QStringLiteral("AES-256-GCM needs a key of 32 bytes, not %1").arg(key.size());
        return;
    }
    // The key schedule is made once here; each chunk then sets only its IV.
    const bool made =
        m_contexts->seal && m_contexts->open &&
        EVP_EncryptInit_ex(m_contexts->seal.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), nullptr) == 1 &&
        EVP_DecryptInit_ex(m_contexts->open.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), nullptr) == 1;
    if (!made)
        m_error = opensslReason("Cannot set up AES-256-GCM");
}

AesGcmChunks::~AesGcmChunks() = default;

namespace {

// Sets a chunk's IV (the key stays) and feeds its associated data.
bool beginChunk(EVP_CIPHER_CTX* ctx, bool encrypt, const QByteArray& iv, const QByteArray& aad)
{
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    int ignored = 0;
    // The IV is set with a null key, so the key schedule made in the constructor is kept; the
    // associated data is fed in one call, so any aad longer than an int fails here.
    return !iv.isEmpty() && fitsInt(iv.size()) && fitsInt(aad.size()) &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) == 1 &&
           init(ctx, nullptr, nullptr, nullptr, bytesOf(iv)) == 1 &&
           (aad.isEmpty() || update(ctx, nullptr, &ignored, bytesOf(aad), int(aad.size())) == 1);
}

} // namespace

// out must have room for size bytes of ciphertext followed by kGcmTagBytes of tag, since the tag
// is written directly after the ciphertext; the result is an empty string on success, otherwise
// the reason.
QString AesGcmChunks::seal(const QByteArray& iv, const QByteArray& aad, const char* in, qsizetype size,
                           char* out)
{
    if (!ok())
        return m_error;
    EVP_CIPHER_CTX* ctx = m_contexts->seal.get();
    auto* to = reinterpret_cast<unsigned char*>(out);
    int last = 0;
    if (!beginChunk(ctx, true, iv, aad) ||
        !run(ctx, true, reinterpret_cast<const unsigned char*>(in), size, to) ||
        EVP_EncryptFinal_ex(ctx, to + size, &last) != 1 || last != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, to + size) != 1)
        return opensslReason("AES-256-GCM encryption failed");
    return {};
}

// in holds size bytes of ciphertext followed by the tag, and out receives size bytes; the result
// is an empty string on success, otherwise the reason.
QString AesGcmChunks::open(const QByteArray& iv, const QByteArray& aad, const char* in, qsizetype size,
                           char* out)
{
    if (!ok())
        return m_error;
    EVP_CIPHER_CTX* ctx = m_contexts->open.get();
    auto* to = reinterpret_cast<unsigned char*>(out);
    // OpenSSL takes the tag through a non-const pointer.
    unsigned char tag[kGcmTagBytes];
    std::copy(in + size, in + size + kGcmTagBytes, tag);
    int last = 0;
    if (!beginChunk(ctx, false, iv, aad) ||
        !run(ctx, false, reinterpret_cast<const unsigned char*>(in), size, to) ||
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag) != 1)
        return opensslReason("AES-256-GCM decryption failed");
    // A failed final step means the tag did not match; the queued errors are cleared and a plain
    // reason is given in their place.
    if (EVP_DecryptFinal_ex(ctx, to + size, &last) != 1) {
        ERR_clear_error();
        return QStringLiteral("the tag does not match: wrong key, or the encrypted text was changed");
    }
    return {};
}

BytesResult random_bytes(int count)
{
    if (count < 0)
        return base::failure(QStringLiteral("A negative count of random bytes"));
    QByteArray bytes(count, Qt::Uninitialized);
    // A count of zero gives an empty array without calling RAND_bytes.
    if (count > 0 && RAND_bytes(bytesOf(bytes), count) != 1)
        return base::failure(opensslReason("The secure random source failed"));
    return bytes;
}

} // namespace cipher
