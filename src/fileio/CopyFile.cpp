// SPDX-License-Identifier: MIT
#include "fileio/CopyFile.h"

#include "fileio/Descriptor.h"
#include "fileio/Temporary.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

QString copyError(const QString& source, const QString& reason)
{
    return QStringLiteral("Cannot copy \"%1\": %2").arg(QDir::toNativeSeparators(source), reason);
}

QString writeError(const QString& target, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(target), reason);
}

// Plain reads and writes, from where the cheaper ways stopped. Returns 0 or an errno.
int copyByReading(int from, int to)
{
    constexpr size_t kBuffer = size_t{256} * 1024;
    static thread_local QByteArray buffer(kBuffer, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), kBuffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int error = write_all(to, buffer.constData(), got))
            return error;
    }
}

// Returns 0 or an errno; readFailed tells whose side failed.
int copyBytes(int from, int to, off_t size, bool& readFailed)
{
    readFailed = false;
    // A reflink shares every block at once where the file system allows it.
    if (size > 0 && ::ioctl(to, FICLONE, from) == 0)
        return 0;
    off_t done = 0;
    while (done < size) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(size - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF || errno == EPERM)
                break; // this pair of files cannot do it: read and write the rest
            return errno;
        }
        if (n == 0)
            break; // shorter than it was (or a file system that reports nothing): read the rest
        done += n;
    }
    // copy_file_range moves both offsets; reading on from there finishes the copy.
    const int error = copyByReading(from, to);
    readFailed = error != 0;
    return error;
}

} // namespace

namespace {

bool sameCopy(const struct stat& there, const struct stat& st)
{
    return S_ISREG(there.st_mode) && S_ISREG(st.st_mode) && there.st_size == st.st_size &&
           there.st_mtim.tv_sec == st.st_mtim.tv_sec && there.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
           (there.st_mode & 07777) == (st.st_mode & 07777);
}

} // namespace

CloneResult clone_file(const QString& source, const QString& target)
{
    // Most files of a re-run are there already: two look-ups decide, without opening anything.
    struct stat before
    {};
    struct stat there
    {};
    const bool targetFound = ::lstat(native(target).constData(), &there) == 0;
    if (targetFound && ::stat(native(source).constData(), &before) == 0 && sameCopy(there, before))
        return {true, true, {}};

    Descriptor from(::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (from.get() < 0)
        return {false, false, copyError(source, qt_error_string(errno))};
    struct stat st
    {};
    if (::fstat(from.get(), &st) != 0)
        return {false, false, copyError(source, qt_error_string(errno))};
    if (!S_ISREG(st.st_mode))
        return {false, false, copyError(source, QStringLiteral("it is not a regular file"))};

    if (targetFound && S_ISDIR(there.st_mode))
        return {false, false, writeError(target, QStringLiteral("it is a folder"))};

    // Registered while it has its name, so that an interrupted run removes it; locked, so that
    // another run's sweep for leftovers passes over it.
    QString temporary;
    Descriptor to;
    int slot = -1;
    for (int attempt = 0; attempt < 16 && to.get() < 0; ++attempt) {
        temporary = temporary_name(target);
        slot = register_temporary(native(temporary));
        to.reset(::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0600));
        if (to.get() < 0) {
            const int error = errno;
            forget_temporary(slot);
            if (error != EEXIST)
                return {false, false, writeError(target, qt_error_string(error))};
        }
    }
    if (to.get() < 0)
        return {false, false, writeError(target, qt_error_string(EEXIST))};
    const TemporaryLock held = lock_temporary(to.get()); // until after the rename, also past close
    end_if_removed(native(temporary));

    const auto fail = [&](const QString& message) {
        to.close();
        ::unlink(native(temporary).constData());
        forget_temporary(slot);
        return CloneResult{false, false, message};
    };
    bool readFailed = false;
    if (const int error = copyBytes(from.get(), to.get(), st.st_size, readFailed))
        return fail(readFailed ? copyError(source, qt_error_string(error))
                               : writeError(target, qt_error_string(error)));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(to.get(), st.st_mode & 07777) != 0 || ::futimens(to.get(), times) != 0)
        return fail(writeError(target, qt_error_string(errno)));
    if (to.close() != 0)
        return fail(writeError(target, qt_error_string(errno)));
    // rename replaces whatever has the name, a link included, and never follows it.
    if (::rename(native(temporary).constData(), native(target).constData()) != 0)
        return fail(writeError(target, qt_error_string(errno)));
    forget_temporary(slot);
    return {true, false, {}};
}

} // namespace fileio
