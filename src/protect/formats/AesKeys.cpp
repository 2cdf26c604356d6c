// SPDX-License-Identifier: MIT
#include "protect/formats/AesKeys.h"

#include "cipher/AesGcm.h"

namespace protect {

namespace {

// HMAC input for the version 1 key check; it must stay byte-for-byte equal to the label the opener
// hashes, or no version 1 page would open again.
const char* const kKeyCheckLabel = "Quillmoor AES-GCM key check";

} // namespace

AesKeyResult derive_aes_key(const QString& password, int iterations, const QByteArray& salt)
{
    if (iterations < kAesMinIterations || iterations > kAesMaxIterations)
        return base::failure(QStringLiteral("The key needs %1 to %2 iterations, not %3")
                                 .arg(kAesMinIterations)
                                 .arg(kAesMaxIterations)
                                 .arg(iterations));
    AesKey key;
    key.iterations = iterations;
    // An empty salt draws a fresh kAesSaltBytes salt; a salt that is given is used as it is.
    if (salt.isEmpty()) {
        const cipher::BytesResult random = cipher::random_bytes(kAesSaltBytes);
        if (!random.ok())
            return base::failure(random.error());
        key.salt = random.value();
    } else {
        key.salt = salt;
    }
    const cipher::BytesResult derived =
        cipher::pbkdf2_sha256(password.toUtf8(), key.salt, iterations, cipher::kAesKeyBytes);
    if (!derived.ok())
        return base::failure(derived.error());
    key.key = derived.value();
    // The check is the first kAesCheckBytes of HMAC-SHA-256(key, label), so a reader can reject a
    // wrong password before it opens the text.
    const cipher::BytesResult mac = cipher::hmac_sha256(key.key, QByteArray(kKeyCheckLabel));
    if (!mac.ok())
        return base::failure(mac.error());
    key.check = mac.value().left(kAesCheckBytes);
    return key;
}

AesRunKeyResult make_aes_run_key(const QStringList& passwords, int iterations, const QByteArray& salt)
{
    // The cache lives for this call only, so every KEK is derived anew.
    const KekCache keks(passwords);
    return make_aes_run_key(keks, iterations, salt);
}

AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt)
{
    const auto failed = [](const QString& error) -> AesRunKeyResult { return base::failure(error); };
    if (keks.passwords().isEmpty())
        return failed(QStringLiteral("no password was given"));
    if (iterations < kAesMinIterations || iterations > kAesMaxIterations)
        return failed(QStringLiteral("The key needs %1 to %2 iterations, not %3")
                          .arg(kAesMinIterations)
                          .arg(kAesMaxIterations)
                          .arg(iterations));
    // The salt must be empty (a fresh one is drawn) or exactly kAesSaltBytes long.
    if (!salt.isEmpty() && salt.size() != kAesSaltBytes)
        return failed(
            QStringLiteral("a reused salt must be %1 bytes, not %2").arg(kAesSaltBytes).arg(salt.size()));
    AesRunKey key;
    key.iterations = iterations;
    key.salt = salt;
    if (key.salt.isEmpty()) {
        const cipher::BytesResult random = cipher::random_bytes(kAesSaltBytes);
        if (!random.ok())
            return failed(random.error());
        key.salt = random.value();
    }
    // One content key for the whole run; each KEK below wraps this same key.
    const cipher::BytesResult content = cipher::random_bytes(cipher::kAesKeyBytes);
    if (!content.ok())
        return failed(content.error());
    key.content = content.value();
    // KEKs come in password order, and the first failing derivation, IV or seal fails the whole
    // run.
    for (const KekResult& kek : keks.keks(key.salt, iterations)) {
        if (!kek.ok())
            return failed(kek.error());
        // Every wrapping has its own IV: the KEKs of two equal passwords are equal.
        const cipher::BytesResult iv = cipher::random_bytes(kAesIvBytes);
        if (!iv.ok())
            return failed(iv.error());
        const cipher::BytesResult sealed =
            cipher::aes256gcm_seal(kek.value(), iv.value(), key.content, QByteArray(kAesWrapLabel));
        if (!sealed.ok())
            return failed(sealed.error());
        key.keks << kek.value();
        // IV (12 bytes) followed by the sealed 32-byte key and 16-byte tag gives 60 bytes, which
        // is kAesWrappedKeyBytes; unwrap_aes_content_key splits it again at kAesIvBytes.
        key.wrapped << iv.value() + sealed.value();
    }
    return key;
}

AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt,
                                 const QByteArray& content, const QList<QByteArray>& wrapped)
{
    // Any shape that cannot belong to this run falls back to a fresh content key under the same
    // salt.
    if (salt.size() != kAesSaltBytes || content.size() != cipher::kAesKeyBytes ||
        wrapped.size() != keks.passwords().size())
        return make_aes_run_key(keks, iterations, salt);
    AesRunKey key;
    key.content = content;
    key.salt = salt;
    key.iterations = iterations;
    key.wrapped = wrapped;
    key.reused = true;
    // Marks wrapped keys already claimed. For passwords A, A with wrapped keys w0, w1, the first A
    // takes w0 and the second skips it and takes w1.
    QList<bool> opened(wrapped.size(), false);
    for (const KekResult& kek : keks.keks(salt, iterations)) {
        if (!kek.ok())
            return make_aes_run_key(keks, iterations, salt);
        // Each password opens a wrapped key of its own: two passwords never share one.
        qsizetype match = -1;
        for (qsizetype i = 0; i < wrapped.size() && match < 0; ++i) {
            if (!opened.at(i) && unwrap_aes_content_key(kek.value(), wrapped.at(i)) == content)
                match = i;
        }
        // A KEK that opens no unclaimed key means the password set changed. Since the counts are
        // equal and each KEK claims a different key, success leaves every wrapped key claimed.
        if (match < 0)
            return make_aes_run_key(keks, iterations, salt);
        opened[match] = true;
        // keks follows password order, while wrapped keeps the page's order.
        key.keks << kek.value();
    }
    return key;
}

QByteArray unwrap_aes_content_key(const QByteArray& kek, const QByteArray& wrapped)
{
    // Wrong sizes return empty, just as a failing tag does, so callers test only isEmpty.
    if (wrapped.size() != kAesWrappedKeyBytes || kek.size() != cipher::kAesKeyBytes)
        return {};
    const cipher::BytesResult opened = cipher::aes256gcm_open(
        kek, wrapped.left(kAesIvBytes), wrapped.mid(kAesIvBytes), QByteArray(kAesWrapLabel));
    // A plaintext of any other length also counts as not opened.
    return opened.ok() && opened.value().size() == cipher::kAesKeyBytes ? opened.value() : QByteArray();
}

} // namespace protect
