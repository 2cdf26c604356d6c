// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

// The password keys (KEKs) of one run of the AES-GCM format: PBKDF2-HMAC-SHA-256 of each password under a
// salt and an iteration count, derived once however many pages share them. A run's workers share one cache:
// the first to need a key derives it, the others wait for that one derivation. The cache holds copies of
// what it hands out and wipes them when it goes.
namespace protect {

// A password's key: 32 bytes, a copy of the cache's own; or why it could not be derived.
using KekResult = base::Result<QByteArray>;

class KekCache
{
public:
    explicit KekCache(QStringList passwords);
    ~KekCache();
    KekCache(const KekCache&) = delete;
    KekCache& operator=(const KekCache&) = delete;

    const QStringList& passwords() const { return m_passwords; }

    // The key of the password at that index under salt and iterations. Safe from several threads at once.
    [[nodiscard]] KekResult kek(qsizetype password, const QByteArray& salt, int iterations) const;
    // Every password's key under salt, those not known yet derived side by side on the machine's cores; in
    // the order of passwords().
    [[nodiscard]] QList<KekResult> keks(const QByteArray& salt, int iterations) const;

private:
    struct Entry;
    using Key = std::tuple<qsizetype, QByteArray, int>;

    QStringList m_passwords;
    mutable std::mutex m_mutex;
    mutable std::map<Key, std::shared_ptr<Entry>> m_entries;
};

// How many keys every cache of the process has derived so far: tests count derivations with it.
quint64 kek_derivations();

} // namespace protect
