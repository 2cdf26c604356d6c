// SPDX-License-Identifier: MIT
#include "protect/MirrorCopy.h"

#include "fileio/AtomicWrite.h"
#include "fileio/CopyFile.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "protect/formats/SealedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace protect {

namespace {

QString shown(const QString& path)
{
    return fileio::shown(path);
}

} // namespace

QString prepare_mirror_folder(const QString& mirrorRoot, const QString& outPath)
{
    const QString folder = fileio::folder_of(outPath);
    const QString made = fileio::make_folders(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (!made.isEmpty() || mirrorRoot.isEmpty())
        return made;
    const QString root = QFileInfo(mirrorRoot).canonicalFilePath();
    const QString real = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).canonicalFilePath();
    if (root.isEmpty() || real.isEmpty())
        return QStringLiteral("Cannot write \"%1\": its folder cannot be found").arg(shown(outPath));
    if (real != root && !real.startsWith(root == QLatin1String("/") ? root : root + u'/'))
        return QStringLiteral("Cannot write \"%1\": its folder leads out of %2 (to %3)")
            .arg(shown(outPath), shown(mirrorRoot), shown(real));
    return {};
}

MirrorCopy::MirrorCopy(QString mirrorRoot, QString decoderFile, int jobs, QSet<QString> followed)
    : m_root(std::move(mirrorRoot)), m_decoderFile(std::move(decoderFile)), m_jobs(jobs),
      m_followed(std::move(followed))
{}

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

CopiedFile MirrorCopy::copyOne(const QString& path, const QString& outPath, const QString& relative) const
{
    CopiedFile file{path, outPath, false, false, {}, {}};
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
    const bool decoder = fileio::file_name_of(outPath) == m_decoderFile;
    if (m_sealing.mode == FileSealing::Mode::Seal && !decoder && !m_sealing.publicFiles.matches(relative)) {
        const SealResult sealed = seal_file(path, outPath, relative, m_sealing.key, sourceLink);
        return {path, outPath, sealed.ok, sealed.unchanged, sealed.error, {}, FileWay::Sealed};
    }
    if (m_sealing.mode == FileSealing::Mode::Open) {
        switch (sealed_kind(path, sourceLink)) {
        case SealedKind::Sealed: {
            const SealResult opened =
                open_sealed_file(path, outPath, relative, m_sealing.keys, m_sealing.umask, sourceLink);
            return {path, outPath, opened.ok, false, opened.error, {}, FileWay::Opened};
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
    file.ok = copied.ok;
    file.unchanged = copied.unchanged;
    file.error = copied.error;
    return file;
}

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
            file.ok = placed.ok;
            file.unchanged = placed.unchanged;
            file.error = placed.error;
        }
        if (fileDone)
            fileDone(file);
        report.append(file);
    }
    return report;
}

QList<CopiedFile> MirrorCopy::run(const QStringList& paths, const QStringList& outPaths,
                                  const std::function<void(const CopiedFile&)>& fileDone,
                                  const QStringList& relativePaths) const
{
    const qsizetype count = std::min(paths.size(), outPaths.size());
    std::vector<CopiedFile> results(static_cast<size_t>(count));
    std::vector<char> done(static_cast<size_t>(count));
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            CopiedFile file = copyOne(paths.at(i), outPaths.at(i), relativePaths.value(i));
            {
                std::lock_guard lock(mutex);
                results[size_t(i)] = std::move(file);
                done[size_t(i)] = true;
            }
            changed.notify_all();
        }
    };
    // Copies wait on the disk more than on a core: a few more threads than cores keep it busy.
    const int wanted = m_jobs > 0 ? m_jobs : std::max(1, QThread::idealThreadCount()) * 2;
    std::vector<std::thread> workers;
    for (int w = 0; w < std::clamp<qsizetype>(count, 0, wanted); ++w)
        workers.emplace_back(work);

    QList<CopiedFile> report;
    report.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return bool(done[size_t(i)]); });
        }
        const CopiedFile& file = results[size_t(i)];
        if (fileDone)
            fileDone(file);
        report.append(file);
    }
    for (std::thread& worker : workers)
        worker.join();
    return report;
}

} // namespace protect
