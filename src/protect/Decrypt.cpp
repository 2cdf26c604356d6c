// SPDX-License-Identifier: MIT
#include "protect/Decrypt.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "protect/formats/Formats.h"
#include "protect/formats/KekCache.h"

#include <QFile>

#include <mutex>

namespace protect {

OpenedPage decrypt_page(const QString& page, const QStringList& passwords)
{
    const KekCache keys(passwords);
    return decrypt_page(page, keys);
}

OpenedPage decrypt_page(const QString& page, const KekCache& keys)
{
    for (const FormatInfo& format : page_formats()) {
        if (format.recognises(page))
            return format.open(page, keys);
    }
    return base::failure(QStringLiteral("not a protected page: this program made it in none of its formats"));
}

struct OpenAction::Shared
{
    explicit Shared(const QStringList& passwords) : keys(passwords), umask(current_umask()) {}

    // Shared by the run's workers: the pages of one salt cost one derivation per password.
    KekCache keys;
    unsigned umask; // read once for the run
    std::mutex mutex;
    QList<QByteArray> opened; // few: one per run that made the pages
};

OpenAction::OpenAction(const QStringList& passwords) : m_shared(std::make_unique<Shared>(passwords)) {}

OpenAction::~OpenAction() = default;

ProtectResult OpenAction::apply(QString source, const PagePlace& place) const
{
    Q_UNUSED(place);
    const OpenedPage page = decrypt_page(source, m_shared->keys);
    source = QString(); // let go before the UTF-8 copy is made
    if (!page)
        return {false, {}, page.error(), {}};
    if (!page->key.isEmpty()) {
        const std::lock_guard lock(m_shared->mutex);
        if (!m_shared->opened.contains(page->key))
            m_shared->opened.append(page->key);
    }
    return {true, {}, {}, {}, page->text.toUtf8()};
}

QString OpenAction::passed_over(const QString& text) const
{
    return is_protected_page(text) ? QString() : QStringLiteral("is not a protected page");
}

// A .bak already beside the page is likely the original it was protected from, richer than the decrypted
// text: it is never replaced.
QString OpenAction::overwrite_refusal(const QString& path, const QString& text) const
{
    Q_UNUSED(text);
    const QString backup = path + QStringLiteral(".bak");
    if (fileio::path_kind(backup) == fileio::PathKind::Missing)
        return {};
    return QStringLiteral("\"%1\" left protected: its backup \"%2\" is there already and may hold the "
                          "original; decrypt into another file (-o or -d)")
        .arg(fileio::shown(path), fileio::shown(backup));
}

// Decrypted text is what the page's password kept private: never more open than the page, narrowed by the
// umask as cp narrows a new copy; never a set-id bit.
std::optional<unsigned> OpenAction::written_mode(unsigned sourceMode) const
{
    return sourceMode & 0777U & ~m_shared->umask;
}

QList<QByteArray> OpenAction::opened_keys() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->opened;
}

unsigned current_umask()
{
    // Read, not set: umask() can only be asked by changing it, which other threads would see meanwhile.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777U;
            }
        }
    }
    return 077; // unknown: as private as a file can be made
}

} // namespace protect
