// SPDX-License-Identifier: MIT
#include "fileio/FlushFiles.h"

#include "base/Workers.h"
#include "fileio/Descriptor.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Runs flushOne over paths on up to jobs threads (0: two per core, as a flush waits on the device far
// more than on a core); failures in the order of paths.
QStringList flushAll(const QStringList& paths, bool folders, int jobs)
{
    const std::vector<QString> failures =
        base::map_in_order(paths.size(), base::worker_count(jobs, paths.size(), 2),
                           [&](qsizetype i) { return flushOne(paths.at(i), folders); });
    QStringList said;
    for (const QString& failure : failures)
        if (!failure.isEmpty())
            said.append(failure);
    return said;
}

} // namespace

QStringList flush_files(const QStringList& files, int jobs)
{
    QStringList unique = files;
    unique.removeDuplicates();
    QStringList said = flushAll(unique, false, jobs);
    // A new file's name lives in its folder: that is flushed after the data, so the name never
    // reaches the disk ahead of the bytes it names.
    QStringList folders;
    for (const QString& file : std::as_const(unique))
        folders.append(folder_of(file).isEmpty() ? QStringLiteral(".") : folder_of(file));
    folders.removeDuplicates();
    said += flushAll(folders, true, jobs);
    return said;
}

} // namespace fileio
