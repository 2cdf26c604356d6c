// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "protect/formats/KekCache.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The second page format's keys: each password's PBKDF2-HMAC-SHA-256 key (KEK), and the content key drawn
// once for a run, wrapped under every KEK so that each password opens every page of the run.
namespace protect {

inline constexpr int kAesDefaultIterations = 600000;
inline constexpr int kAesMinIterations = 100000;
// A reader's browser needs seconds at this count already.
inline constexpr int kAesMaxIterations = 10000000;
inline constexpr int kAesSaltBytes = 16;
inline constexpr int kAesIvBytes = 12;
inline constexpr int kAesCheckBytes = 16;
// IV, content key and tag: one wrapped key in the page's "keys".
inline constexpr int kAesWrappedKeyBytes = 12 + 32 + 16;
// What the writer writes; version 1 pages (a key check, the text under the derived key) are still read.
inline constexpr int kAesFormatVersion = 2;
inline constexpr int kAesFirstFormatVersion = 1;
// The associated data of a wrapped content key.
inline constexpr char kAesWrapLabel[] = "quillmoor-aes-gcm content key";

// A password's key, derived: in version 2 the KEK, in version 1 the key of the text itself.
struct AesKey
{
    QByteArray key;   // 32 bytes
    QByteArray salt;  // 16 bytes
    QByteArray check; // version 1: the first 16 bytes of HMAC-SHA-256(key, label)
    int iterations = 0;
};

using AesKeyResult = base::Result<AesKey>;

// The password's UTF-8 bytes through PBKDF2 under a fresh random salt (or the salt given).
// iterations must lie within kAesMinIterations..kAesMaxIterations.
[[nodiscard]] AesKeyResult derive_aes_key(const QString& password, int iterations,
                                          const QByteArray& salt = {});

// The keys every page of one run shares, made once.
struct AesRunKey
{
    QByteArray content; // 32 random bytes: every page's text is encrypted under it
    QByteArray salt;    // 16 bytes, one for every password
    int iterations = 0;
    QList<QByteArray> keks;    // one per password, in the order given
    QList<QByteArray> wrapped; // one per password: IV || AES-256-GCM(KEK, IV, content, label) || tag
    // The content key and wrapped keys are those of pages already made (in their order there), so those
    // pages, and files sealed under the same key, open with this run's key as they are.
    bool reused = false;
};

using AesRunKeyResult = base::Result<AesRunKey>;

// A fresh content key wrapped under each password's KEK; the KEKs are derived side by side. salt empty: a
// fresh one; otherwise it must be kAesSaltBytes long (a salt reused from pages already made).
[[nodiscard]] AesRunKeyResult make_aes_run_key(const QStringList& passwords, int iterations,
                                               const QByteArray& salt = {});
// The same with the run's KEKs from keks, which may know them already (from the search for a salt to reuse).
[[nodiscard]] AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations,
                                               const QByteArray& salt = {});

// The content key and wrapped keys of pages already made, kept when each wrapped key opens to content under
// one of the run's KEKs and each KEK opens one of them: exactly this run's passwords open those pages.
// Otherwise (a password added or taken away) a fresh content key as above, so a password left out opens
// nothing written from now on.
[[nodiscard]] AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt,
                                               const QByteArray& content, const QList<QByteArray>& wrapped);

// The content key from a wrapped key under a KEK; empty when the tag does not hold.
QByteArray unwrap_aes_content_key(const QByteArray& kek, const QByteArray& wrapped);

} // namespace protect
