// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace fileio {

struct CloneResult
{
    bool ok = false;
    bool unchanged = false; // the copy was already there: same size, modification time and mode
    QString error;          // names the path and the system's reason: the source when reading
                            // failed, the target when writing did
};

// What a link standing at the source means: the walk that chose the file decided whether links are
// followed, and a file swapped for a link since then must not bring what it leads to.
enum class SourceLink {
    Refuse,
    Follow,
};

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

// Places a symbolic link holding linkText at target, replacing what stands there (a file, another
// link) by a rename, never writing through it; a folder there is refused. A link already there with
// the same text is left alone (unchanged).
[[nodiscard]] CloneResult place_link(const QString& linkText, const QString& target);

} // namespace fileio
