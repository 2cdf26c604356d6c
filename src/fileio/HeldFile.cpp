// SPDX-License-Identifier: MIT
#include "fileio/HeldFile.h"

#include "fileio/Descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

// Reads from the start of the file to its end; returns 0 or the errno.
int readAll(int fd, QByteArray& into)
{
    into.clear();
    struct stat st
    {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        into.reserve(qsizetype(st.st_size));
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        into.append(buffer, n);
        offset += n;
    }
}

} // namespace

HeldFile::HeldFile(QString path) : m_path(std::move(path)) {}

HeldFile::~HeldFile()
{
    if (m_fd >= 0)
        ::close(m_fd); // also releases the lock
}

HeldFile::Status HeldFile::fail(Status status, const QString& reason)
{
    m_status = status;
    m_error = QStringLiteral("Cannot read \"%1\": %2").arg(shown(m_path), reason);
    return status;
}

HeldFile::Status HeldFile::open(bool refuseLink, bool exclusive)
{
    // Non-blocking, so a pipe named like a page cannot hold the program up.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (refuseLink)
        flags |= O_NOFOLLOW;
    Descriptor fd(::open(native(m_path).constData(), flags));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return fail(Status::NotFound, QStringLiteral("not found"));
        if (error == ELOOP && refuseLink)
            return fail(Status::Failed, QStringLiteral("it is a symbolic link"));
        return fail(Status::Failed, qt_error_string(error));
    }
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(Status::Failed, qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        return fail(Status::Failed, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        return fail(Status::Failed, QStringLiteral("it is not a regular file"));

    // Runs that only read the page share it, so a page reached by two names (a link and its target)
    // is read for both.
    if (::flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            m_status = Status::Busy;
            m_error =
                QStringLiteral("\"%1\" is being protected by another run; left unchanged").arg(shown(m_path));
            return m_status;
        }
        return fail(Status::Failed, qt_error_string(errno));
    }
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_fd = fd.release();
    m_refuseLink = refuseLink;
    m_owner = FileOwner{unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)};

    // The other run may have replaced the page between our open and our lock: then we hold
    // a file that is no longer the page.
    if (!unchangedName()) {
        m_status = Status::Changed;
        m_error = QStringLiteral("\"%1\" changed while protecting; left unchanged").arg(shown(m_path));
        return m_status;
    }
    if (const int error = readAll(m_fd, m_bytes))
        return fail(Status::Failed, qt_error_string(error));
    m_status = Status::Held;
    return m_status;
}

bool HeldFile::unchangedName() const
{
    struct stat st
    {};
    const int found =
        m_refuseLink ? ::lstat(native(m_path).constData(), &st) : ::stat(native(m_path).constData(), &st);
    return found == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

bool HeldFile::unchanged() const
{
    if (m_status != Status::Held || !unchangedName())
        return false;
    QByteArray now;
    return readAll(m_fd, now) == 0 && now == m_bytes;
}

} // namespace fileio
