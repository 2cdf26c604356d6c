// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace fileio {

// The owner, group and permission bits of a file, so that a replacement can keep them.
struct FileOwner
{
    unsigned mode = 0; // permission bits only
    unsigned uid = 0;
    unsigned gid = 0;
};

// A backup keeps the page's owner and group, and its permissions plus owner-write: a
// private page's backup stays private, and a later backup can replace it.
FileOwner backup_owner(FileOwner page);

struct ReplaceOptions
{
    // false: an existing symbolic link at the path is refused instead of written through.
    bool followLink = true;
    // true: an existing device or pipe is written to directly (standard output, /dev/null);
    // false: it is refused, so nothing can block on a pipe or write into a device.
    bool allowDevice = false;
    // true: the bytes and the new name are on disk before the call returns. Copies that
    // replace nothing precious may leave it to one sync at the end of a batch.
    bool sync = true;
    // The mode, owner and group the file gets; none keeps an existing file's own, and a new
    // file gets the defaults. An owner or group the process may not give is left as it is.
    std::optional<FileOwner> owner;
    // true: a file that is already there is kept and nothing is written (kept in the result),
    // decided at the moment the new file would take the name, so two writers never both win.
    bool keepExisting = false;
};

// What identifies a regular file as it was written: another write, a replacement or a touch changes it. The
// status change time is the system's own, which no user can set back (a file put in place of another may
// get its inode number again, and its size and modification time can be copied).
struct FileStamp
{
    qint64 size = 0;
    qint64 seconds = 0; // modification time
    qint64 nanoseconds = 0;
    quint64 inode = 0;
    qint64 changeSeconds = 0; // status change time
    qint64 changeNanoseconds = 0;
    bool operator==(const FileStamp& other) const
    {
        return size == other.size && seconds == other.seconds && nanoseconds == other.nanoseconds &&
               inode == other.inode && changeSeconds == other.changeSeconds &&
               changeNanoseconds == other.changeNanoseconds;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of a file from its status (stat, fstat or lstat).
template<typename Stat> FileStamp file_stamp(const Stat& st)
{
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec),
            quint64(st.st_ino), qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}

// A replacement done; a failure names the path and the system's reason.
struct Replaced
{
    bool kept = false; // keepExisting found a file there
    // The file written, taken from its own descriptor once it had the name: what a later look at the name
    // must find for it to be still this file. None when kept or written into a device.
    std::optional<FileStamp> stamp = {};
};
using ReplaceResult = base::Result<Replaced>;

// Replaces the whole content of a file atomically: the bytes go into a new file beside it
// (unnamed where the file system allows, see Temporary.h), which then takes the name, so a
// failure at any point leaves the old file as it was and no temporary file behind. Anything but a regular
// file at the path (a folder, a pipe, a socket, a device, a link when links are refused) is refused with a
// reason.
[[nodiscard]] ReplaceResult replace_file(const QString& path, const QByteArray& bytes,
                                         const ReplaceOptions& options = {});

// What stands at a path, without following a link there.
enum class PathKind { Missing, File, Link, Folder, Other, Unknown };
PathKind path_kind(const QString& path);
// What a path leads to, following links (Link is then never the answer: a link to nothing is Missing).
PathKind reached_kind(const QString& path);

// Tests observe the steps that order a replacement on disk through this seam: the temporary
// file's sync, the moment it takes the target's name, and the sync of the folder after.
enum class DiskStep { SyncFile, TakeName, SyncFolder };
using DiskStepObserver = void (*)(DiskStep step, const QString& target);
void set_disk_step_observer(DiskStepObserver observer); // nullptr: none

} // namespace fileio
