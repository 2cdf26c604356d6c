// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace fileio {

// Puts the data of files already written on disk, then the folders that name them, as `sync` does for
// one file system but touching only these files: other programs' pending writes are left alone. Works on
// `jobs` threads (0: two per core), since each flush mostly waits on the device. Returns one line per file
// or folder that could not be flushed, naming it and the system's reason; empty when all are on disk.
[[nodiscard]] QStringList flush_files(const QStringList& files, int jobs = 0);

} // namespace fileio
