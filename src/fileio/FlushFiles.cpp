// SPDX-License-Identifier: MIT
#include "fileio/FlushFiles.h"

#include "fileio/Descriptor.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fileio {
namespace {

// Empty when the data of path is on disk; else the reason, naming it.
QString flushOne(const QString& path, bool folder)
{
    // A file is one this run wrote, never through a link; a folder may be reached through one.
    const int flags = O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : O_NOFOLLOW);
    Descriptor fd(::open(encode_name(path).constData(), flags));
    if (fd.get() < 0 || (folder ? ::fsync(fd.get()) : ::fdatasync(fd.get())) != 0)
        return QStringLiteral("\"%1\" could not be flushed to disk: %2")
            .arg(shown(path), QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// Runs flushOne over paths on up to jobs threads; failures in the order of paths.
QStringList flushAll(const QStringList& paths, bool folders, int jobs)
{
    std::vector<QString> failures(size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++)
            failures[size_t(i)] = flushOne(paths.at(i), folders);
    };
    const qsizetype threads = std::clamp<qsizetype>(paths.size(), 0, jobs);
    std::vector<std::thread> workers;
    for (qsizetype t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();
    QStringList said;
    for (const QString& failure : failures)
        if (!failure.isEmpty())
            said.append(failure);
    return said;
}

} // namespace

QStringList flush_files(const QStringList& files, int jobs)
{
    // A flush waits on the device far more than on a core.
    const int threads = jobs > 0 ? jobs : std::max(1, QThread::idealThreadCount()) * 2;
    QStringList unique = files;
    unique.removeDuplicates();
    QStringList said = flushAll(unique, false, threads);
    // A new file's name lives in its folder: that is flushed after the data, so the name never
    // reaches the disk ahead of the bytes it names.
    QStringList folders;
    for (const QString& file : std::as_const(unique))
        folders.append(folder_of(file).isEmpty() ? QStringLiteral(".") : folder_of(file));
    folders.removeDuplicates();
    said += flushAll(folders, true, threads);
    return said;
}

} // namespace fileio
