// SPDX-License-Identifier: MIT
#include "fileio/AtomicWrite.h"

#include "fileio/Descriptor.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(shown(path), reason);
}

QString systemReason(int error)
{
    return qt_error_string(error);
}

// Returns 0, or the errno of the first failing write.
int writeAll(int fd, const QByteArray& bytes)
{
    return write_all(fd, bytes.constData(), bytes.size());
}

// Follows a chain of links to the path a write would reach; a dangling link gives the
// path it names, where the write then creates the file.
QString linkTarget(const QString& path, int& error)
{
    QString at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st
        {};
        if (::lstat(native(at).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        QByteArray buffer(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(native(at).constData(), buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            error = errno;
            return {};
        }
        const QString next = decode_name(buffer.left(n));
        at = QDir::isAbsolutePath(next) ? next : folder_of(at) + next;
    }
    error = ELOOP;
    return {};
}

ReplaceResult writeDevice(const QString& path, const QString& target, const QByteArray& bytes)
{
    // Non-blocking open: a pipe nobody reads is an error, not a wait for ever.
    Descriptor fd(::open(native(target).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return base::failure(writeError(path, systemReason(errno)));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (const int error = writeAll(fd.get(), bytes))
        return base::failure(writeError(path, systemReason(error)));
    if (fd.close() != 0)
        return base::failure(writeError(path, systemReason(errno)));
    return Replaced{};
}

std::atomic<DiskStepObserver> g_observer{nullptr};

void observe(DiskStep step, const QString& target)
{
    if (const DiskStepObserver observer = g_observer.load())
        observer(step, target);
}

// Gives an unnamed file (O_TMPFILE) a name; fails with EEXIST when the name is taken. ENOTSUP:
// this system cannot link such a file (no /proc, no right to AT_EMPTY_PATH).
int linkUnnamed(int fd, const QByteArray& name)
{
    char proc[64];
    (void)std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd); // any descriptor fits in 64 bytes
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int error = errno;
    if (error == ENOENT && ::access("/proc/self/fd", X_OK) != 0) {
        if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
            return 0;
        error = errno == EPERM || errno == ENOENT ? ENOTSUP : errno;
    }
    return error;
}

// A temporary file being written: unnamed, or named and registered for removal on a signal; locked
// until it has the target's name or is gone.
struct Temporary
{
    Descriptor fd;
    TemporaryLock lock;
    QString name; // empty while unnamed
    int slot = -1;

    ~Temporary() { drop(); }
    // Removes the named file, if any.
    void drop()
    {
        if (!name.isEmpty())
            ::unlink(native(name).constData());
        forget();
    }
    // The name is the target's now, or gone: no longer a temporary file to remove.
    void forget()
    {
        forget_temporary(slot);
        slot = -1;
        name.clear();
    }
};

// The name still leads to the open file: no sweep took it between its making and its lock.
bool stillNamed(int fd, const QByteArray& name)
{
    struct stat opened
    {};
    struct stat named
    {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens a new temporary file beside the target; returns 0 or the errno. ENOTSUP from an unnamed
// attempt: the folder's file system cannot make one, a named one is to be used.
int openTemporary(Temporary& temporary, const QString& folder, const QString& target, bool unnamed)
{
    if (unnamed) {
        temporary.fd.reset(::open(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                                  O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (temporary.fd.get() >= 0) {
            temporary.lock = lock_temporary(temporary.fd.get()); // locked before it has any name
            return 0;
        }
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? ENOTSUP : errno;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporary_name(target);
        const QByteArray bytes = native(name);
        const int error = create_registered(bytes, temporary.slot, [&] {
            temporary.fd.reset(
                ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            return temporary.fd.get() >= 0 ? 0 : errno;
        });
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        temporary.name = name;
        temporary.lock = lock_temporary(temporary.fd.get());
        if (!temporary.lock.busy() && stillNamed(temporary.fd.get(), bytes))
            return 0;
        // Another run's sweep took it for a leftover in the moment before the lock: a new name.
        temporary.drop();
        temporary.lock = {};
        temporary.fd.close();
    }
    return EEXIST;
}

// Links an unnamed file under a fresh temporary name, from which a rename can replace the target.
int nameTemporary(Temporary& temporary, const QString& target)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporary_name(target);
        const QByteArray bytes = native(name);
        const int error =
            create_registered(bytes, temporary.slot, [&] { return linkUnnamed(temporary.fd.get(), bytes); });
        if (error == 0) {
            temporary.name = name;
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Gives the complete temporary file the target's name unless something has taken that name;
// returns 0, EEXIST, or another errno. Decided by the system at that moment, so of two writers
// only one can win.
int takeNameUnlessTaken(Temporary& temporary, const QString& target)
{
    const QByteArray to = native(target);
    if (temporary.name.isEmpty())
        return linkUnnamed(temporary.fd.get(), to);
    const QByteArray from = native(temporary.name);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        temporary.forget();
        return 0;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link fails just the same when the name is taken.
        error = ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
    }
    temporary.drop();
    return error;
}

// Replaces the target with the complete temporary file; returns 0 or the errno.
int takeName(Temporary& temporary, const QString& target)
{
    if (temporary.name.isEmpty()) {
        // rename(2) is what replaces a name atomically, and it needs a name to move.
        if (const int error = nameTemporary(temporary, target))
            return error;
    }
    if (::rename(native(temporary.name).constData(), native(target).constData()) != 0)
        return errno; // the temporary name is removed with the object
    temporary.forget();
    return 0;
}

// What stands at a path, without following a link; error is the errno when that cannot be told.
struct Standing
{
    bool exists = false;
    struct stat st
    {};
    int error = 0;
};

Standing standingAt(const QString& at)
{
    Standing standing;
    standing.exists = ::lstat(native(at).constData(), &standing.st) == 0;
    if (!standing.exists && errno != ENOENT)
        standing.error = errno;
    return standing;
}

ReplaceResult refused(const QString& path, const QString& reason)
{
    return base::failure(writeError(path, reason));
}

// With keepExisting, what is there is kept only when it can serve as the file: a link must lead to a
// regular file.
ReplaceResult keepWhatIsThere(const QString& path)
{
    struct stat reached
    {};
    if (::stat(native(path).constData(), &reached) != 0)
        return refused(path, QStringLiteral("it is a link to nothing (%1)").arg(systemReason(errno)));
    if (S_ISDIR(reached.st_mode))
        return refused(path, QStringLiteral("it is a folder"));
    if (!S_ISREG(reached.st_mode))
        return refused(path, QStringLiteral("it is not a regular file"));
    return Replaced{true};
}

// The file a write to the path reaches, and what stands there: the path itself, or where its links
// lead. error: why it cannot be reached.
struct Reached
{
    QString target;
    Standing standing;
    QString error;
};

Reached followLinks(const QString& path, const Standing& standing, bool followLink)
{
    if (!standing.exists || !S_ISLNK(standing.st.st_mode))
        return {path, standing, {}};
    if (!followLink)
        return {{}, {}, QStringLiteral("it is a symbolic link")};
    int error = 0;
    const QString target = linkTarget(path, error);
    if (target.isEmpty())
        return {{}, {}, systemReason(error)};
    const Standing there = standingAt(target);
    if (there.error != 0)
        return {{}, {}, systemReason(there.error)};
    return {target, there, {}};
}

// A device or pipe, which allowDevice lets a write reach directly; a socket never.
bool isDevice(const Standing& standing)
{
    const mode_t mode = standing.st.st_mode;
    return standing.exists && !S_ISDIR(mode) && !S_ISREG(mode) && !S_ISSOCK(mode);
}

QString folderOrCurrent(const QString& folder)
{
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

// Why the reached file may not be replaced through a new file in its folder; empty when it may.
QString whyNotReplaceable(const Reached& reached)
{
    if (reached.standing.exists) {
        if (S_ISDIR(reached.standing.st.st_mode))
            return QStringLiteral("it is a folder");
        if (!S_ISREG(reached.standing.st.st_mode))
            return QStringLiteral("it is not a regular file");
        // A page its owner made read-only stays so, although the folder would let a new file take its name.
        if (::faccessat(AT_FDCWD, native(reached.target).constData(), W_OK, AT_EACCESS) != 0)
            return QStringLiteral("it is not writable (%1)").arg(systemReason(errno));
    }
    struct stat folder
    {};
    if (::stat(native(folderOrCurrent(folder_of(reached.target))).constData(), &folder) != 0 ||
        !S_ISDIR(folder.st_mode))
        return QStringLiteral("the folder does not exist");
    return {};
}

// The owner asked for; else an existing file keeps its own, and a new one gets the defaults.
std::optional<FileOwner> ownerFor(const ReplaceOptions& options, const Standing& standing)
{
    if (options.owner || !standing.exists)
        return options.owner;
    return FileOwner{unsigned(standing.st.st_mode & 07777), unsigned(standing.st.st_uid),
                     unsigned(standing.st.st_gid)};
}

// One replacement under way: the path as named (for messages), the file it reaches and that file's
// folder, and the owner the new file gets.
struct Replacement
{
    const QString& path;
    QString target;
    QString folder;
    std::optional<FileOwner> owner;
    const QByteArray& bytes;
    const ReplaceOptions& options;

    ReplaceResult failed(int error) const { return refused(path, systemReason(error)); }
};

// Owner first: changing it may clear the set-id bits the mode then puts back. Returns 0 or the errno;
// an owner or group the process may not give is left as it is.
int giveOwner(int fd, const std::optional<FileOwner>& owner)
{
    if (!owner)
        return 0;
    struct stat made
    {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != owner->uid || made.st_gid != owner->gid) &&
        ::fchown(fd, owner->uid, owner->gid) != 0 && errno != EPERM)
        return errno;
    return ::fchmod(fd, owner->mode) == 0 ? 0 : errno;
}

// Writes the bytes and, when asked, puts them on disk. A named file is closed then: close can be the
// first to report a failed write. An unnamed one needs its descriptor to get a name. 0 or the errno.
// held keeps the file open for its stamp once named.
int fillTemporary(Temporary& temporary, const Replacement& replacement, Descriptor* held)
{
    if (const int error = writeAll(temporary.fd.get(), replacement.bytes))
        return error;
    if (replacement.options.sync) {
        if (::fsync(temporary.fd.get()) != 0)
            return errno;
        observe(DiskStep::SyncFile, replacement.target);
    }
    // A second descriptor of the same open file: closing the first still reports a failed write.
    if (!temporary.name.isEmpty())
        *held = Descriptor(::fcntl(temporary.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!temporary.name.isEmpty() && temporary.fd.close() != 0)
        return errno;
    return 0;
}

// Gives the complete file the target's name; with keepExisting, EEXIST says another file took it first.
int placeTemporary(Temporary& temporary, const Replacement& replacement)
{
    observe(DiskStep::TakeName, replacement.target);
    return replacement.options.keepExisting ? takeNameUnlessTaken(temporary, replacement.target)
                                            : takeName(temporary, replacement.target);
}

// How one attempt ended; unnamedUnsupported: the unnamed way is not available here and nothing was
// written, so a named file is to be used.
struct Attempt
{
    ReplaceResult result = Replaced{};
    bool unnamedUnsupported = false;
};

Attempt writeTemporary(const Replacement& replacement, bool unnamed)
{
    const Attempt unsupported{base::failure({}), true};
    Temporary temporary;
    const int opened = openTemporary(temporary, replacement.folder, replacement.target, unnamed);
    if (opened == ENOTSUP && unnamed)
        return unsupported;
    if (opened != 0)
        return {replacement.failed(opened)};
    if (const int error = giveOwner(temporary.fd.get(), replacement.owner))
        return {replacement.failed(error)};
    Descriptor held;
    if (const int error = fillTemporary(temporary, replacement, &held))
        return {replacement.failed(error)};
    const int placed = placeTemporary(temporary, replacement);
    if (placed == EEXIST && replacement.options.keepExisting)
        return {Replaced{true}};
    if (placed == ENOTSUP && unnamed)
        return unsupported;
    if (placed != 0)
        return {replacement.failed(placed)};
    // Taken from the file itself after taking the name (which changes its status time): another writer's
    // file put at the name since is not this one.
    std::optional<FileStamp> stamp;
    struct stat st
    {};
    if (const int fd = temporary.fd.get() >= 0 ? temporary.fd.get() : held.get();
        fd >= 0 && ::fstat(fd, &st) == 0)
        stamp = file_stamp(st);
    if (temporary.fd.close() != 0)
        return {replacement.failed(errno)};
    return {Replaced{false, stamp}};
}

// Through an unnamed file where the file system can make and link one, else through a named one.
ReplaceResult writeAndName(const Replacement& replacement)
{
    if (unnamed_temporaries()) {
        Attempt attempt = writeTemporary(replacement, true);
        if (!attempt.unnamedUnsupported)
            return attempt.result;
    }
    return writeTemporary(replacement, false).result;
}

// The new name is on disk once its folder is.
void syncFolder(const Replacement& replacement)
{
    Descriptor dir(
        ::open(native(folderOrCurrent(replacement.folder)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
        observe(DiskStep::SyncFolder, replacement.target);
    }
}

} // namespace

FileOwner backup_owner(FileOwner page)
{
    page.mode |= S_IWUSR;
    return page;
}

PathKind path_kind(const QString& path)
{
    struct stat st
    {};
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

PathKind reached_kind(const QString& path)
{
    struct stat st
    {};
    if (::stat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return PathKind::Other;
}

ReplaceResult replace_file(const QString& path, const QByteArray& bytes, const ReplaceOptions& options)
{
    const Standing standing = standingAt(path);
    if (standing.error != 0)
        return refused(path, systemReason(standing.error));
    if (standing.exists && options.keepExisting)
        return keepWhatIsThere(path);
    const Reached reached = followLinks(path, standing, options.followLink);
    if (!reached.error.isEmpty())
        return refused(path, reached.error);
    if (options.allowDevice && isDevice(reached.standing))
        return writeDevice(path, reached.target, bytes);
    if (const QString why = whyNotReplaceable(reached); !why.isEmpty())
        return refused(path, why);

    const Replacement replacement{
        path, reached.target, folder_of(reached.target), ownerFor(options, reached.standing), bytes, options};
    const ReplaceResult result = writeAndName(replacement);
    if (result.ok() && !result->kept && options.sync)
        syncFolder(replacement);
    return result;
}

void set_disk_step_observer(DiskStepObserver observer)
{
    g_observer.store(observer);
}

} // namespace fileio
