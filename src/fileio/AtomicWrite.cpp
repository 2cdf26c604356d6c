#include "fileio/AtomicWrite.h"

#include "fileio/Descriptor.h"
#include "fileio/Paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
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
        const QString next = QFile::decodeName(buffer.left(n));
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

// A name beside the target that no other writer picks: a hidden dot-name, so a folder
// listing taken meanwhile does not show it as a page.
QString temporaryName(const QString& target)
{
    return folder_of(target) + u'.' + file_name_of(target) + QStringLiteral(".qm") +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Gives the temporary file the target's name unless something has taken that name;
// returns 0, EEXIST, or another errno. The temporary file is gone either way.
int renameUnlessTaken(const QString& temporary, const QString& target)
{
    int error = 0;
    if (::renameat2(AT_FDCWD, native(temporary).constData(), AT_FDCWD, native(target).constData(),
                    RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the flag: a hard link fails just the same when the name is taken.
            error = ::link(native(temporary).constData(), native(target).constData()) == 0 ? 0 : errno;
        } else {
            ::unlink(native(temporary).constData());
            return error;
        }
        ::unlink(native(temporary).constData());
        return error;
    }
    return 0;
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
        return {false, false, writeError(path, QStringLiteral("it is not writable (%1)").arg(systemReason(errno)))};

    const QString folder = folder_of(target);
    struct stat folderStat
    {};
    if (::stat(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), &folderStat) != 0 ||
        !S_ISDIR(folderStat.st_mode))
        return {false, false, writeError(path, QStringLiteral("the folder does not exist"))};

    QString temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
        temporary = temporaryName(target);
        fd.reset(::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0666));
        if (fd.get() < 0 && errno != EEXIST)
            return {false, false, writeError(path, systemReason(errno))};
    }
    if (fd.get() < 0)
        return {false, false, writeError(path, systemReason(EEXIST))};

    const auto fail = [&](int error) {
        fd.close();
        ::unlink(native(temporary).constData());
        return ReplaceResult{false, false, writeError(path, systemReason(error))};
    };

    std::optional<FileOwner> owner = options.owner;
    if (!owner && exists)
        owner = FileOwner{unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)};
    if (owner) {
        // Owner first: changing it may clear the set-id bits the mode then puts back.
        struct stat made
        {};
        if (::fstat(fd.get(), &made) == 0 && (made.st_uid != owner->uid || made.st_gid != owner->gid) &&
            ::fchown(fd.get(), owner->uid, owner->gid) != 0 && errno != EPERM)
            return fail(errno);
        if (::fchmod(fd.get(), owner->mode) != 0)
            return fail(errno);
    }
    if (const int error = writeAll(fd.get(), bytes))
        return fail(error);
    if (options.sync && ::fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0) {
        const int error = errno;
        ::unlink(native(temporary).constData());
        return {false, false, writeError(path, systemReason(error))};
    }
    if (options.keepExisting) {
        const int error = renameUnlessTaken(temporary, target);
        if (error == EEXIST)
            return ReplaceResult{true, true, {}};
        if (error != 0)
            return {false, false, writeError(path, systemReason(error))};
    } else if (::rename(native(temporary).constData(), native(target).constData()) != 0) {
        const int error = errno;
        ::unlink(native(temporary).constData());
        return {false, false, writeError(path, systemReason(error))};
    }
    if (options.sync) {
        Descriptor dir(::open(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());
    }
    return {};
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
