// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace fileio {

struct CloneResult
{
    bool ok = false;
    bool unchanged = false; // the copy was already there: same size and modification time
    QString error;          // names the path and the system's reason
};

// Copies a regular file (a link is followed) to target with its permission bits and
// modification time. The bytes go into a temporary file beside target, which then takes its
// name: a failure leaves target as it was, and a link standing at target is replaced, never
// written through. The copy shares the source's blocks where the file system can
// (reflink, copy_file_range), and falls back to reading and writing. A regular file already
// at target with the source's size and modification time is left alone. Nothing is flushed
// to disk: the caller syncs once for many copies.
[[nodiscard]] CloneResult clone_file(const QString& source, const QString& target);

} // namespace fileio
