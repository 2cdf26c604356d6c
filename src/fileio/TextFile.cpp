// SPDX-License-Identifier: MIT
#include "fileio/TextFile.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Descriptor.h"
#include "fileio/Encoding.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

// Reads a whole regular file from an open descriptor; returns why not, or empty text.
QString readRegular(int fd, QByteArray& bytes)
{
    // fstat comes before any read, so a folder or device is refused without reading it; the loop
    // then reads from the descriptor's current offset until read returns 0.
    struct stat st
    {};
    if (::fstat(fd, &st) != 0)
        return qt_error_string(errno);
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a regular file");
    bytes.clear();
    // The size from fstat is only a reservation hint: the loop reads to end of file, so a file
    // that grows or shrinks meanwhile is still read as it stands.
    if (st.st_size > 0)
        bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being reported as a failure.
            if (errno == EINTR)
                continue;
            return qt_error_string(errno);
        }
        if (n == 0)
            return {};
        bytes.append(buffer, n);
    }
}

QString readError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot read \"%1\": %2").arg(shown(path), reason);
}

// Devices and pipes are written to directly: standard output, or /dev/null, as a caller
// names them. Everything else is replaced atomically.
WriteResult writeBytes(const QString& path, const QByteArray& bytes,
                       std::optional<FileOwner> owner = std::nullopt)
{
    // allowDevice lets a device or pipe path be written directly; without an owner the choice is
    // left to replace_file.
    ReplaceOptions options;
    options.allowDevice = true;
    options.owner = owner;
    const ReplaceResult result = replace_file(path, bytes, options);
    if (!result.ok())
        return base::failure(result.error());
    return {};
}

} // namespace

QString decode_text(const QByteArray& bytes)
{
    // Only the text is kept; the warning that decode_page gives is dropped here, while
    // read_text_file passes it on.
    return decode_page(bytes).text;
}

QByteArray encode_text(const QString& text)
{
    return text.toUtf8();
}

ReadResult read_text_file(const QString& path)
{
    // Non-blocking: a pipe or device named like a page would block or never end.
    Descriptor fd(::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        // A missing file in an existing folder reads as empty text, but a missing folder is an
        // error. For "site/a.html", a missing a.html gives TextRead{}, while a missing site/
        // fails. ENOTDIR under an existing folder falls through to the system's message.
        if (error == ENOENT || error == ENOTDIR) {
            struct stat folder
            {};
            const QString parent = folder_of(path);
            // An empty folder part means a bare name, so the current folder "." is checked.
            if (::stat(native(parent.isEmpty() ? QStringLiteral(".") : parent).constData(), &folder) != 0 ||
                !S_ISDIR(folder.st_mode))
                return base::failure(readError(path, QStringLiteral("the folder does not exist")));
            if (error == ENOENT)
                return TextRead{};
        }
        return base::failure(readError(path, qt_error_string(error)));
    }
    QByteArray bytes;
    const QString refusal = readRegular(fd.get(), bytes);
    if (!refusal.isEmpty())
        return base::failure(readError(path, refusal));
    DecodedPage page = decode_page(bytes);
    return TextRead{std::move(page.text), page.warning(shown(path))};
}

QByteArray text_file_bytes(const QString& content)
{
    QByteArray bytes = encode_text(content);
    // The content is followed by a CRLF: "abc" becomes the bytes "abc\r\n".
    bytes.append("\r\n", 2);
    return bytes;
}

WriteResult write_text_file(const QString& path, const QString& content)
{
    return writeBytes(path, text_file_bytes(content));
}

WriteResult copy_file(const QString& from, const QString& to)
{
    Descriptor fd(::open(native(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return base::failure(
            QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), qt_error_string(errno)));
    QByteArray bytes;
    // The whole source is read into memory before anything is written to the destination.
    const QString refusal = readRegular(fd.get(), bytes);
    if (!refusal.isEmpty())
        return base::failure(QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), refusal));
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        return base::failure(
            QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), qt_error_string(errno)));
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    return writeBytes(to, bytes,
                      backup_owner({unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)}));
}

WriteResult ensure_folder(const QString& folder)
{
    struct stat st
    {};
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(native(folder).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return base::failure(
            QStringLiteral("Cannot create the folder \"%1\": a file of that name exists").arg(shown(folder)));
    }
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir. Only the last level is created, and 0777 is narrowed by the umask.
    if (::mkdir(native(folder).constData(), 0777) != 0 && errno != EEXIST)
        return base::failure(
            QStringLiteral("Cannot create the folder \"%1\": %2").arg(shown(folder), qt_error_string(errno)));
    return {};
}

} // namespace fileio
