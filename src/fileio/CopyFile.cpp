// SPDX-License-Identifier: MIT
#include "fileio/CopyFile.h"

#include "fileio/Descriptor.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

QString readError(const QString& source, const QString& reason)
{
    return QStringLiteral("Cannot read \"%1\": %2").arg(shown(source), reason);
}

QString writeError(const QString& target, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(shown(target), reason);
}

// A failed copy and whose side failed, so that the message names the file at fault.
struct CopyFailure
{
    int error = 0;
    bool reading = false;
};

// Plain reads and writes of [offset, end), at the same offsets on both sides. reached: where the
// source ended, earlier than end when it shrank meanwhile.
CopyFailure copyByReading(int from, int to, off_t offset, off_t end, off_t& reached)
{
    constexpr qsizetype kBuffer = qsizetype{256} * 1024;
    static thread_local QByteArray buffer(kBuffer, Qt::Uninitialized);
    while (offset < end) {
        const ssize_t got =
            ::pread(from, buffer.data(), size_t(std::min<off_t>(kBuffer, end - offset)), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, true};
        }
        if (got == 0)
            break;
        if (const int error = pwrite_all(to, buffer.constData(), got, offset))
            return {error, false};
        offset += got;
    }
    reached = offset;
    return {};
}

// One data segment: copy_file_range as far as it goes, then reading and writing. Whatever stopped
// copy_file_range (a pair of files that cannot do it, a full disk, a bad sector), reading and writing
// the rest finds the side at fault.
CopyFailure copySegment(int from, int to, off_t start, off_t end, off_t& reached)
{
    loff_t in = start;
    loff_t out = start;
    while (in < end) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(end - in), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
    }
    return copyByReading(from, to, in, end, reached);
}

// Copies the data of a file of size bytes; its holes stay holes in the copy (the size is set last).
CopyFailure copyBytes(int from, int to, off_t size)
{
    // A reflink shares every block at once where the file system allows it.
    if (size > 0 && ::ioctl(to, FICLONE, from) == 0)
        return {};
    off_t end = size;
    bool seeksData = true;
    for (off_t at = 0; at < size;) {
        off_t data = seeksData ? ::lseek(from, at, SEEK_DATA) : at;
        if (data < 0) {
            if (errno == ENXIO)
                break;         // a hole up to the end
            seeksData = false; // a file system that cannot tell: the rest is data
            data = at;
        }
        if (data >= size)
            break;
        const off_t hole = seeksData ? ::lseek(from, data, SEEK_HOLE) : size;
        const off_t segmentEnd = hole < 0 ? size : std::min(hole, size);
        off_t reached = data;
        if (const CopyFailure failed = copySegment(from, to, data, segmentEnd, reached); failed.error)
            return failed;
        if (reached < segmentEnd) {
            end = reached; // shorter than it was
            break;
        }
        at = segmentEnd;
    }
    if (::ftruncate(to, end) != 0)
        return {errno, false};
    return {};
}

} // namespace

namespace {

// A copy made by an earlier version may carry set-user-ID or set-group-ID bits: it differs then.
bool sameCopy(const struct stat& there, const struct stat& st)
{
    return S_ISREG(there.st_mode) && S_ISREG(st.st_mode) && there.st_size == st.st_size &&
           there.st_mtim.tv_sec == st.st_mtim.tv_sec && there.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
           (there.st_mode & 07777) == (st.st_mode & 0777);
}

} // namespace

OpenedFile open_regular_file(const QString& source, SourceLink sourceLink)
{
    OpenedFile file;
    const int noFollow = sourceLink == SourceLink::Refuse ? O_NOFOLLOW : 0;
    file.fd.reset(
        ::open(native(source).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow));
    if (file.fd.get() < 0) {
        const bool link = errno == ELOOP && noFollow != 0;
        file.error = readError(
            source, link ? QStringLiteral("it has become a link since the folder was read; not followed")
                         : qt_error_string(errno));
        return file;
    }
    struct stat st
    {};
    if (::fstat(file.fd.get(), &st) != 0)
        file.error = readError(source, qt_error_string(errno));
    else if (!S_ISREG(st.st_mode))
        file.error = readError(source, QStringLiteral("it is not a regular file"));
    if (!file.error.isEmpty()) {
        file.fd.close();
        return file;
    }
    file.size = qint64(st.st_size);
    file.mode = unsigned(st.st_mode & 0777);
    return file;
}

CloneResult clone_file(const QString& source, const QString& target, SourceLink sourceLink)
{
    // Most files of a re-run are there already: two look-ups decide, without opening anything.
    struct stat before
    {};
    struct stat there
    {};
    const bool targetFound = ::lstat(native(target).constData(), &there) == 0;
    const auto look = sourceLink == SourceLink::Refuse ? ::lstat : ::stat;
    if (targetFound && look(native(source).constData(), &before) == 0 && sameCopy(there, before))
        return Cloned{true};

    const OpenedFile from = open_regular_file(source, sourceLink);
    if (!from.error.isEmpty())
        return base::failure(from.error);
    struct stat st
    {};
    if (::fstat(from.fd.get(), &st) != 0)
        return base::failure(readError(source, qt_error_string(errno)));

    // Permission bits only: the copy belongs to whoever runs the program, so a set-user-ID bit would
    // make another's program run as them.
    return write_new_file(target, [&](int to) {
        if (const CopyFailure failed = copyBytes(from.fd.get(), to, st.st_size); failed.error)
            return failed.reading ? readError(source, qt_error_string(failed.error))
                                  : writeError(target, qt_error_string(failed.error));
        const timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(to, st.st_mode & 0777) != 0 || ::futimens(to, times) != 0)
            return writeError(target, qt_error_string(errno));
        return QString();
    });
}

CloneResult write_new_file(const QString& target, const std::function<QString(int fd)>& fill)
{
    struct stat there
    {};
    if (::lstat(native(target).constData(), &there) == 0 && S_ISDIR(there.st_mode))
        return base::failure(writeError(target, QStringLiteral("it is a folder")));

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
                return base::failure(writeError(target, qt_error_string(error)));
        }
    }
    if (to.get() < 0)
        return base::failure(writeError(target, qt_error_string(EEXIST)));
    const TemporaryLock held = lock_temporary(to.get()); // until after the rename, also past close
    end_if_removed(native(temporary));

    const auto fail = [&](const QString& message) {
        to.close();
        ::unlink(native(temporary).constData());
        forget_temporary(slot);
        return CloneResult(base::failure(message));
    };
    if (const QString failed = fill(to.get()); !failed.isEmpty())
        return fail(failed);
    if (to.close() != 0)
        return fail(writeError(target, qt_error_string(errno)));
    // rename replaces whatever has the name, a link included, and never follows it.
    if (::rename(native(temporary).constData(), native(target).constData()) != 0)
        return fail(writeError(target, qt_error_string(errno)));
    forget_temporary(slot);
    return Cloned{};
}

CloneResult place_link(const QString& linkText, const QString& target)
{
    const QByteArray text = native(linkText);
    struct stat there
    {};
    if (::lstat(native(target).constData(), &there) == 0) {
        if (S_ISDIR(there.st_mode))
            return base::failure(writeError(target, QStringLiteral("it is a folder")));
        if (S_ISLNK(there.st_mode)) {
            QByteArray held(qsizetype(text.size()) + 1, Qt::Uninitialized);
            const ssize_t n = ::readlink(native(target).constData(), held.data(), size_t(held.size()));
            if (n == text.size() && held.left(n) == text)
                return Cloned{true};
        }
    }
    // Made under a temporary name and renamed: whatever stands at target is replaced, never followed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString temporary = temporary_name(target);
        const int slot = register_temporary(native(temporary));
        if (::symlink(text.constData(), native(temporary).constData()) != 0) {
            const int error = errno;
            forget_temporary(slot);
            if (error == EEXIST)
                continue;
            return base::failure(writeError(target, qt_error_string(error)));
        }
        end_if_removed(native(temporary));
        const bool renamed = ::rename(native(temporary).constData(), native(target).constData()) == 0;
        const int error = errno;
        if (!renamed)
            ::unlink(native(temporary).constData());
        forget_temporary(slot);
        if (!renamed)
            return base::failure(writeError(target, qt_error_string(error)));
        return Cloned{};
    }
    return base::failure(writeError(target, qt_error_string(EEXIST)));
}

} // namespace fileio
