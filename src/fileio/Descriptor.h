// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/Names.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace fileio {

// The bytes of a path for a system call (see Names.h: also names that are not UTF-8).
inline QByteArray native(const QString& path)
{
    return encode_name(path);
}

// Writes every byte through write(at, size), going on after a signal; 0, or the errno of the first failure.
template<typename Write> int write_every_byte(const char* at, qsizetype left, Write write)
{
    while (left > 0) {
        const ssize_t n = write(at, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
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

// Reads until size bytes are in or the file ends: the count read, or -1 when a read fails (errno says why).
inline qsizetype read_up_to(int fd, char* at, qsizetype size)
{
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, at + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

inline int write_all(int fd, const char* at, qsizetype left)
{
    return write_every_byte(at, left,
                            [fd](const char* from, size_t size) { return ::write(fd, from, size); });
}

// The same at an offset, for a file written in pieces out of order.
inline int pwrite_all(int fd, const char* at, qsizetype left, off_t offset)
{
    return write_every_byte(at, left, [fd, &offset](const char* from, size_t size) {
        const ssize_t n = ::pwrite(fd, from, size, offset);
        if (n > 0)
            offset += n;
        return n;
    });
}

// Owns a file descriptor and closes it on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            close();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }

    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // Hands the descriptor over to the caller, who closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // The result of close(2), which can be the first to report a failed write.
    int close()
    {
        const int result = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

} // namespace fileio
