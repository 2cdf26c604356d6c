// SPDX-License-Identifier: MIT
#include "protect/formats/KekCache.h"

#include "base/Workers.h"
#include "cipher/AesGcm.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <string.h>
#include <vector>

namespace protect {

namespace {

std::atomic<quint64> g_derivations{0};

// Zeroes the bytes where they lie, shared or not: a compiler may not leave this out.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        ::explicit_bzero(const_cast<char*>(bytes.constData()), size_t(bytes.size()));
}

} // namespace

struct KekCache::Entry
{
    std::once_flag once;
    KekResult result = base::failure({});
};

KekCache::KekCache(QStringList passwords) : m_passwords(std::move(passwords)) {}

KekCache::~KekCache()
{
    for (auto& [key, entry] : m_entries)
        wipe(entry->result.value());
}

KekResult KekCache::kek(qsizetype password, const QByteArray& salt, int iterations) const
{
    if (password < 0 || password >= m_passwords.size())
        return base::failure(QStringLiteral("no password %1").arg(password + 1));
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<Entry>& slot = m_entries[Key{password, salt, iterations}];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
    }
    // Outside the lock: keys of other salts or passwords are derived meanwhile; askers of this one wait.
    std::call_once(entry->once, [&] {
        QByteArray utf8 = m_passwords.at(password).toUtf8();
        entry->result = cipher::pbkdf2_sha256(utf8, salt, iterations, cipher::kAesKeyBytes);
        wipe(utf8);
        ++g_derivations;
    });
    KekResult copy = entry->result;
    // A copy of its own: wiping the cache's bytes must not reach a key still in use, nor the other way.
    if (copy.ok())
        copy.value() = QByteArray(entry->result->constData(), entry->result->size());
    return copy;
}

QList<KekResult> KekCache::keks(const QByteArray& salt, int iterations) const
{
    const qsizetype count = m_passwords.size();
    std::vector<KekResult> results = base::map_in_order(
        count, base::worker_count(0, count), [&](qsizetype i) { return kek(i, salt, iterations); });
    return QList<KekResult>(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
}

quint64 kek_derivations()
{
    return g_derivations.load();
}

} // namespace protect
