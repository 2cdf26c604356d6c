// SPDX-License-Identifier: MIT
#include "cli/PasswordInput.h"

#include "cipher/Secret.h"
#include "fileio/Descriptor.h"
#include "fileio/TextFile.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

enum class Bom { None, Utf16Le, Utf16Be };

Bom bomOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe"))
        return Bom::Utf16Le;
    if (bytes.startsWith("\xfe\xff"))
        return Bom::Utf16Be;
    return Bom::None;
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

PasswordInput failure(const QString& path, const QString& reason)
{
    return {std::nullopt, QStringLiteral("password file %1: %2").arg(path, reason)};
}

} // namespace

qsizetype password_line_end(const QByteArray& bytes)
{
    const Bom bom = bomOf(bytes);
    if (bom == Bom::None) {
        const qsizetype at = bytes.indexOf('\n');
        return at < 0 ? -1 : at + 1;
    }
    // Code units after the mark: a LF byte inside another character is no line end.
    for (qsizetype at = 2; at + 1 < bytes.size(); at += 2) {
        const char low = bom == Bom::Utf16Le ? bytes.at(at) : bytes.at(at + 1);
        const char high = bom == Bom::Utf16Le ? bytes.at(at + 1) : bytes.at(at);
        if (low == '\n' && high == 0)
            return at + 2;
    }
    return -1;
}

QString first_password_line(const QByteArray& bytes)
{
    const qsizetype end = password_line_end(bytes);
    QByteArray line = end < 0 ? bytes : bytes.left(end);
    QString text = fileio::decode_text(line);
    cipher::wipe(line);
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

PasswordInput read_password_file(const QString& path, std::chrono::milliseconds wait)
{
    // Without blocking: a FIFO with no writer opens at once, and every wait below has its limit.
    const int fd = ::open(fileio::native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return failure(path, QStringLiteral("no such file"));
        return failure(path, systemReason());
    }
    const fileio::Descriptor closer(fd);
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        return failure(path, systemReason());
    if (S_ISDIR(st.st_mode))
        return failure(path, QStringLiteral("it is a folder"));

    const auto deadline = std::chrono::steady_clock::now() + wait;
    const QString tooLong = QStringLiteral("no line end within its first %1 bytes: a password file holds the "
                                           "password on its first line")
                                .arg(kMaxPasswordBytes);
    // One buffer, never moved, for all that is read: it holds the password and is wiped however the
    // reading ends.
    constexpr qsizetype chunk = 512;
    QByteArray bytes;
    bytes.reserve(kMaxPasswordBytes + chunk);
    const auto wiped = qScopeGuard([&bytes] { cipher::wipe(bytes); });
    for (;;) {
        // Waited for before each read: a FIFO whose writer has not come yet reads as ended, while poll
        // waits for the writer's line (or its leaving).
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, int(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return failure(path, systemReason());
        if (polled == 0)
            return failure(path, QStringLiteral("nothing ended the password within %1 seconds (a pipe "
                                                "that nobody writes?)")
                                     .arg(QString::number(double(wait.count()) / 1000.0)));
        const qsizetype had = bytes.size();
        bytes.resize(had + chunk);
        const ssize_t n = ::read(fd, bytes.data() + had, std::size_t(chunk));
        bytes.resize(had + std::max<qsizetype>(qsizetype(n), 0));
        if (n > 0) {
            const qsizetype end = password_line_end(bytes);
            if (end > kMaxPasswordBytes || (end < 0 && bytes.size() > kMaxPasswordBytes))
                return failure(path, tooLong);
            if (end >= 0)
                break;
            continue;
        }
        if (n == 0)
            break; // the end of the file, or of a pipe whose writers have all closed it
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return failure(path, systemReason());
    }
    return {first_password_line(bytes), {}};
}

PasswordInput read_password_env(const QString& name)
{
    const QByteArray variable = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(variable.constData()))
        return {std::nullopt, QStringLiteral("environment variable %1 is not set").arg(name)};
    const QString value = qEnvironmentVariable(variable.constData());
    QByteArray utf8 = value.toUtf8();
    const qsizetype size = utf8.size();
    cipher::wipe(utf8);
    if (size > kMaxPasswordBytes)
        return {std::nullopt,
                QStringLiteral("environment variable %1 holds more than %2 bytes, too many for a "
                               "password")
                    .arg(name)
                    .arg(kMaxPasswordBytes)};
    return {value, {}};
}

} // namespace cli
