// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"

#include <QList>
#include <QString>

namespace fileio {

// One name in a folder, as the folder lists it.
struct FolderEntry
{
    enum class Kind { File, Folder, Other, Missing };
    QString name;
    Kind kind = Kind::Other; // what the name leads to, a link followed
    bool link = false;       // the name itself is a symbolic link
};

// The names of a folder in name order, without . and ..; a failure names the folder and the system's reason.
using FolderListing = base::Result<QList<FolderEntry>>;

// Lists a folder through the system's own calls, so that every name is read as the bytes it
// is and every failure (no permission, a path too long to open) comes back with its reason.
[[nodiscard]] FolderListing list_folder(const QString& folder);

// Creates a folder and those above it that are missing; the failure names the folder that
// could not be made and the system's reason. A folder already there is fine.
[[nodiscard]] base::Status make_folders(const QString& folder);

// Where a path really leads, every link and ".." resolved, as an absolute path; empty when it leads
// nowhere (a link to nothing, a folder that cannot be searched).
QString real_path(const QString& path);

// The text a symbolic link holds, as the bytes it is; empty when the path is no link.
QString link_text(const QString& path);

} // namespace fileio
