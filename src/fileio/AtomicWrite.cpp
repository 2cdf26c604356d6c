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
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        at += n;
        left -= n;
    }
    return 0;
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
        return {false, false, writeError(path, systemReason(errno))};
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    if (const int error = writeAll(fd.get(), bytes))
        return {false, false, writeError(path, systemReason(error))};
    if (fd.close() != 0)
        return {false, false, writeError(path, systemReason(errno))};
    return {};
}

std::atomic<DiskStepObserver> g_observer{nullptr};

void observe(DiskStep step, const QString& target)
{
    if (const DiskStepObserver observer = g_observer.load())
        observer(step, target);
}

// Marks a temporary file as being written, so that a later run leaves it alone while this one lives.
void lockTemporary(int fd)
{
    struct flock lock
    {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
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

// A temporary file being written: unnamed, or named and registered for removal on a signal.
struct Temporary
{
    Descriptor fd;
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

// Opens a new temporary file beside the target; returns 0 or the errno. ENOTSUP from an unnamed
// attempt: the folder's file system cannot make one, a named one is to be used.
int openTemporary(Temporary& temporary, const QString& folder, const QString& target, bool unnamed)
{
    if (unnamed) {
        temporary.fd.reset(::open(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                                  O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (temporary.fd.get() >= 0) {
            lockTemporary(temporary.fd.get());
            return 0;
        }
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? ENOTSUP : errno;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporary_name(target);
        const QByteArray bytes = native(name);
        temporary.slot = register_temporary(bytes);
        temporary.fd.reset(
            ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (temporary.fd.get() >= 0) {
            temporary.name = name;
            lockTemporary(temporary.fd.get());
            end_if_removed(bytes);
            return 0;
        }
        const int error = errno;
        temporary.forget();
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Links an unnamed file under a fresh temporary name, from which a rename can replace the target.
int nameTemporary(Temporary& temporary, const QString& target)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = temporary_name(target);
        const QByteArray bytes = native(name);
        temporary.slot = register_temporary(bytes);
        const int error = linkUnnamed(temporary.fd.get(), bytes);
        if (error == 0) {
            temporary.name = name;
            end_if_removed(bytes);
            return 0;
        }
        temporary.forget();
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

// Writes the bytes into a new temporary file and gives it the target's name. error is set
// (ENOTSUP) when the unnamed way is not available here and nothing was written.
ReplaceResult writeTemporary(const QString& path, const QString& target, const QString& folder,
                             const QByteArray& bytes, const ReplaceOptions& options,
                             const std::optional<FileOwner>& owner, bool unnamed, int& error)
{
    Temporary temporary;
    error = openTemporary(temporary, folder, target, unnamed);
    if (error == ENOTSUP)
        return {false, false, {}};
    if (error != 0)
        return {false, false, writeError(path, systemReason(error))};
    const auto fail = [&](int reason) {
        return ReplaceResult{false, false, writeError(path, systemReason(reason))};
    };

    if (owner) {
        // Owner first: changing it may clear the set-id bits the mode then puts back.
        struct stat made
        {};
        if (::fstat(temporary.fd.get(), &made) == 0 &&
            (made.st_uid != owner->uid || made.st_gid != owner->gid) &&
            ::fchown(temporary.fd.get(), owner->uid, owner->gid) != 0 && errno != EPERM)
            return fail(errno);
        if (::fchmod(temporary.fd.get(), owner->mode) != 0)
            return fail(errno);
    }
    if (const int reason = writeAll(temporary.fd.get(), bytes))
        return fail(reason);
    if (options.sync) {
        if (::fsync(temporary.fd.get()) != 0)
            return fail(errno);
        observe(DiskStep::SyncFile, target);
    }
    // A named file is closed first: close can be the first to report a failed write. An unnamed
    // one needs its descriptor to get a name.
    if (!temporary.name.isEmpty() && temporary.fd.close() != 0)
        return fail(errno);

    observe(DiskStep::TakeName, target);
    if (options.keepExisting) {
        const int reason = takeNameUnlessTaken(temporary, target);
        if (reason == EEXIST)
            return {true, true, {}};
        if (reason == ENOTSUP && unnamed) {
            error = ENOTSUP;
            return {false, false, {}};
        }
        if (reason != 0)
            return fail(reason);
    } else if (const int reason = takeName(temporary, target)) {
        if (reason == ENOTSUP && unnamed) {
            error = ENOTSUP;
            return {false, false, {}};
        }
        return fail(reason);
    }
    if (temporary.fd.close() != 0)
        return fail(errno);
    return {};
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
    QString target = path;
    struct stat st
    {};
    bool exists = ::lstat(native(target).constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return {false, false, writeError(path, systemReason(errno))};
    if (exists && options.keepExisting) {
        // Kept only when it can serve as the file: a link must lead to a regular file.
        struct stat reached
        {};
        if (::stat(native(target).constData(), &reached) != 0)
            return {
                false, false,
                writeError(path, QStringLiteral("it is a link to nothing (%1)").arg(systemReason(errno)))};
        if (S_ISDIR(reached.st_mode))
            return {false, false, writeError(path, QStringLiteral("it is a folder"))};
        if (!S_ISREG(reached.st_mode))
            return {false, false, writeError(path, QStringLiteral("it is not a regular file"))};
        return {true, true, {}};
    }
    if (exists && S_ISLNK(st.st_mode)) {
        if (!options.followLink)
            return {false, false, writeError(path, QStringLiteral("it is a symbolic link"))};
        int error = 0;
        target = linkTarget(path, error);
        if (target.isEmpty())
            return {false, false, writeError(path, systemReason(error))};
        exists = ::lstat(native(target).constData(), &st) == 0;
        if (!exists && errno != ENOENT)
            return {false, false, writeError(path, systemReason(errno))};
    }
    if (exists && S_ISDIR(st.st_mode))
        return {false, false, writeError(path, QStringLiteral("it is a folder"))};
    if (exists && !S_ISREG(st.st_mode)) {
        if (options.allowDevice && !S_ISSOCK(st.st_mode))
            return writeDevice(path, target, bytes);
        return {false, false, writeError(path, QStringLiteral("it is not a regular file"))};
    }

    // A page its owner made read-only stays so, although the folder would let a new file take its name.
    if (exists && ::faccessat(AT_FDCWD, native(target).constData(), W_OK, AT_EACCESS) != 0)
        return {false, false,
                writeError(path, QStringLiteral("it is not writable (%1)").arg(systemReason(errno)))};

    const QString folder = folder_of(target);
    struct stat folderStat
    {};
    if (::stat(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), &folderStat) != 0 ||
        !S_ISDIR(folderStat.st_mode))
        return {false, false, writeError(path, QStringLiteral("the folder does not exist"))};

    std::optional<FileOwner> owner = options.owner;
    if (!owner && exists)
        owner = FileOwner{unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)};

    ReplaceResult result;
    bool unnamed = unnamed_temporaries();
    for (;;) {
        int error = 0;
        result = writeTemporary(path, target, folder, bytes, options, owner, unnamed, error);
        // A file system that cannot make or link an unnamed file gets a named one.
        if (unnamed && error == ENOTSUP) {
            unnamed = false;
            continue;
        }
        break;
    }
    if (!result.ok || result.kept || !options.sync)
        return result;
    Descriptor dir(::open(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
        observe(DiskStep::SyncFolder, target);
    }
    return result;
}

void set_disk_step_observer(DiskStepObserver observer)
{
    g_observer.store(observer);
}

void sync_folders(const QStringList& folders)
{
    QSet<dev_t> done;
    for (const QString& folder : folders) {
        Descriptor dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st
        {};
        if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || done.contains(st.st_dev))
            continue;
        done.insert(st.st_dev);
        ::syncfs(dir.get());
    }
}

} // namespace fileio
