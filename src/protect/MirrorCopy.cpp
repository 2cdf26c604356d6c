// SPDX-License-Identifier: MIT
#include "protect/MirrorCopy.h"

#include "base/Workers.h"
#include "fileio/AtomicWrite.h"
#include "fileio/CopyFile.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "protect/formats/SealedFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace protect {

namespace {

QString shown(const QString& path)
{
    return fileio::shown(path);
}

} // namespace

// Makes the folder of outPath (the current folder when outPath names none), then, when a mirror
// root is given, checks that the folder's canonical path is that root or lies under it. Because
// canonical paths resolve symbolic links, a linked folder inside the mirror that leads elsewhere
// is refused. Returns empty text on success, else the message. rootCanonical, when set, spares
// resolving the root again for every file.
QString prepare_mirror_folder(const QString& mirrorRoot, const QString& outPath, const QString& rootCanonical)
{
    const QString folder = fileio::folder_of(outPath);
    const base::Status made = fileio::make_folders(folder.isEmpty() ? QStringLiteral(".") : folder);
    // With no mirror root only the creation counts, so its own error text is returned: empty when
    // the folders were made.
    if (!made.ok() || mirrorRoot.isEmpty())
        return made.error();
    const QString root = rootCanonical.isEmpty() ? QFileInfo(mirrorRoot).canonicalFilePath() : rootCanonical;
    const QString real = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).canonicalFilePath();
    if (root.isEmpty() || real.isEmpty())
        return QStringLiteral("Cannot write \"%1\": its folder cannot be found").arg(shown(outPath));
    // The slash keeps a root of "/srv/a" from accepting "/srv/ab"; a root of "/" already ends in
    // one, and doubling it would match nothing.
    if (real != root && !real.startsWith(root == QLatin1String("/") ? root : root + u'/'))
        return QStringLiteral("Cannot write \"%1\": its folder leads out of %2 (to %3)")
            .arg(shown(outPath), shown(mirrorRoot), shown(real));
    return {};
}

// m_followed holds the source paths whose symbolic links are followed; any other source link is
// refused (see copyOne).
MirrorCopy::MirrorCopy(QString mirrorRoot, QString decoderFile, int jobs, QSet<QString> followed)
    : m_root(std::move(mirrorRoot)), m_decoderFile(std::move(decoderFile)), m_jobs(jobs),
      m_followed(std::move(followed))
{}

// Folders prepared once are remembered in m_ready, so later files in the same folder skip the
// disk. The lock is not held while preparing, so one worker's disk work never blocks the others. A
// folder is recorded only on success, so a failed folder is tried again for its next file.
QString MirrorCopy::prepareFolder(const QString& outPath) const
{
    const QString folder = fileio::folder_of(outPath);
    {
        std::lock_guard lock(m_mutex);
        if (m_ready.contains(folder))
            return {};
    }
    QString failure = prepare_mirror_folder(m_root, outPath);
    if (failure.isEmpty()) {
        std::lock_guard lock(m_mutex);
        m_ready.insert(folder);
    }
    return failure;
}

// Decides in a fixed order: a stop request, the folder, an existing decoder file, sealing, opening
// sealed files, and otherwise a plain clone.
CopiedFile MirrorCopy::copyOne(const QString& path, const QString& outPath, const QString& relative) const
{
    CopiedFile file{path, outPath, false, false, {}, {}};
    // Checked before any disk work. A stopped file reports neither success nor an error.
    if (m_stop && m_stop()) {
        file.stopped = true;
        return file;
    }
    file.error = prepareFolder(outPath);
    if (!file.error.isEmpty())
        return file;
    // The pages written beside it rely on the decoder file there; it is never replaced.
    if (fileio::file_name_of(outPath) == m_decoderFile &&
        fileio::path_kind(outPath) != fileio::PathKind::Missing) {
        file.ok = true;
        file.unchanged = true;
        return file;
    }
    const fileio::SourceLink sourceLink =
        m_followed.contains(path) ? fileio::SourceLink::Follow : fileio::SourceLink::Refuse;
    // A decoder file that is not there yet is never sealed; it is copied like any other file.
    const bool decoder = fileio::file_name_of(outPath) == m_decoderFile;
    // Files matching the public patterns are copied as they are, even in sealing mode.
    if (m_sealing.mode == FileSealing::Mode::Seal && !decoder && !m_sealing.publicFiles.matches(relative)) {
        const SealResult sealed = seal_file(path, outPath, relative, m_sealing.key, sourceLink);
        return {path, outPath, sealed.ok(), sealed->unchanged, sealed.error(), {}, FileWay::Sealed};
    }
    if (m_sealing.mode == FileSealing::Mode::Open) {
        // A file sealed by a newer version is refused, not copied as if it were plain. NotSealed
        // falls through to the plain clone below.
        switch (sealed_kind(path, sourceLink)) {
        case SealedKind::Sealed: {
            const SealResult opened =
                open_sealed_file(path, outPath, relative, m_sealing.keys, m_sealing.umask, sourceLink);
            return {path, outPath, opened.ok(), false, opened.error(), {}, FileWay::Opened};
        }
        case SealedKind::Newer:
            file.error =
                QStringLiteral("Cannot decrypt \"%1\": it was sealed by a newer version of Quillmoor")
                    .arg(shown(path));
            return file;
        case SealedKind::NotSealed:
            break;
        }
    }
    const fileio::CloneResult copied = fileio::clone_file(path, outPath, sourceLink);
    file.ok = copied.ok();
    file.unchanged = copied->unchanged;
    file.error = copied.error();
    return file;
}

// Places one symbolic link per index, in order on the calling thread, with texts as their targets,
// up to the shortest of the three lists. A folder that cannot be prepared skips the placing, and
// its error is reported.
QList<CopiedFile> MirrorCopy::link(const QStringList& paths, const QStringList& outPaths,
                                   const QStringList& texts,
                                   const std::function<void(const CopiedFile&)>& fileDone) const
{
    QList<CopiedFile> report;
    const qsizetype count = std::min({paths.size(), outPaths.size(), texts.size()});
    for (qsizetype i = 0; i < count; ++i) {
        CopiedFile file{paths.at(i), outPaths.at(i), false, false, prepareFolder(outPaths.at(i)),
                        texts.at(i)};
        if (file.error.isEmpty()) {
            const fileio::CloneResult placed = fileio::place_link(file.link_text, file.out_path);
            file.ok = placed.ok();
            file.unchanged = placed->unchanged;
            file.error = placed.error();
        }
        if (fileDone)
            fileDone(file);
        report.append(file);
    }
    return report;
}

// Copies files on worker threads, up to the shorter of paths and outPaths. relativePaths may be
// shorter still: value(i) then gives empty text, which the public-file patterns are matched
// against.
QList<CopiedFile> MirrorCopy::run(const QStringList& paths, const QStringList& outPaths,
                                  const std::function<void(const CopiedFile&)>& fileDone,
                                  const QStringList& relativePaths) const
{
    const qsizetype count = std::min(paths.size(), outPaths.size());
    QList<CopiedFile> report;
    report.reserve(count);
    // Copies wait on the disk more than on a core: a few more threads than cores keep it busy.
    base::run_in_order(
        count, base::worker_count(m_jobs, count, 2),
        [&](qsizetype i) { return copyOne(paths.at(i), outPaths.at(i), relativePaths.value(i)); },
        [&](const CopiedFile& file) {
            if (fileDone)
                fileDone(file);
            report.append(file);
        });
    return report;
}

} // namespace protect
