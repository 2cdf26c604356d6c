// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "fileio/Descriptor.h"

#include <QString>

#include <functional>

namespace fileio {

// A copy made or found; a failure names the path and the system's reason: the source when reading failed,
// the target when writing did.
struct Cloned
{
    bool unchanged = false; // the copy was already there: same size, modification time and mode
};
using CloneResult = base::Result<Cloned>;

// What a link standing at the source means: the walk that chose the file decided whether links are
// followed, and a file swapped for a link since then must not bring what it leads to.
enum class SourceLink {
    Refuse,
    Follow,
};

// A regular file opened for reading, as the copies of a mirror read them: a link at the source is refused
// unless followed, and anything but a regular file (a pipe, a device) is refused without waiting on it.
struct OpenedFile
{
    Descriptor fd; // open when error is empty
    qint64 size = 0;
    unsigned mode = 0; // permission bits (mode & 0777)
    QString error;     // names the source and the reason
};
[[nodiscard]] OpenedFile open_regular_file(const QString& source, SourceLink sourceLink = SourceLink::Refuse);

// Copies a regular file (a link followed only when asked) to target with its permission bits (mode & 0777:
// the owner is not kept, so neither are set-user-ID, set-group-ID and sticky) and its
// modification time. The bytes go into a temporary file beside target, which then takes its
// name: a failure leaves target as it was, and a link standing at target is replaced, never
// written through. The copy shares the source's blocks where the file system can (reflink,
// copy_file_range) and copies only the data of a sparse file, so its holes stay holes; where
// neither is possible it reads and writes. A regular file already at target with the source's
// size, modification time and permission bits is left alone. Nothing is flushed to disk: the
// caller syncs once for many copies.
[[nodiscard]] CloneResult clone_file(const QString& source, const QString& target,
                                     SourceLink sourceLink = SourceLink::Refuse);

// Writes a new regular file at target through a temporary file beside it, as clone_file does: fill writes
// the bytes into the open descriptor (and may set its mode and times) and gives the failure's message,
// naming the file at fault, or empty text. Then the file takes target's name, replacing whatever file or
// link stands there (never written through); a folder there is refused. A failure leaves target as it was
// and no temporary file behind. The file is created with mode 0600 until fill changes it; nothing is
// flushed.
[[nodiscard]] CloneResult write_new_file(const QString& target, const std::function<QString(int fd)>& fill);

// Places a symbolic link holding linkText at target, replacing what stands there (a file, another
// link) by a rename, never writing through it; a folder there is refused. A link already there with
// the same text is left alone (unchanged).
[[nodiscard]] CloneResult place_link(const QString& linkText, const QString& target);

} // namespace fileio
