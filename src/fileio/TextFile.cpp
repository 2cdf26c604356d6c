#include "fileio/TextFile.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace fileio {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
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
    ReplaceOptions options;
    options.allowDevice = true;
    options.owner = owner;
    const ReplaceResult result = replace_file(path, bytes, options);
    return {result.ok, result.error};
}

} // namespace

QString decode_text(const QByteArray& bytes)
{
    return decode_page(bytes).text;
}

QByteArray encode_text(const QString& text)
{
    return text.toUtf8();
}

ReadResult read_text_file(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {false, {}, readError(path, QStringLiteral("it is a folder")), {}};
    if (!info.exists()) {
        if (!QFileInfo(info.absolutePath()).isDir())
            return {false, {}, readError(path, QStringLiteral("the folder does not exist")), {}};
        return {};
    }
    // A pipe or device named like a page would block or never end.
    if (!info.isFile())
        return {false, {}, readError(path, QStringLiteral("it is not a regular file")), {}};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, readError(path, file.errorString()), {}};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, readError(path, file.errorString()), {}};
    DecodedPage page = decode_page(bytes);
    return {true, std::move(page.text), {}, page.warning(shown(path))};
}

QByteArray text_file_bytes(const QString& content)
{
    QByteArray bytes = encode_text(content);
    bytes.append("\r\n", 2);
    return bytes;
}

WriteResult write_text_file(const QString& path, const QString& content)
{
    return writeBytes(path, text_file_bytes(content));
}

WriteResult copy_file(const QString& from, const QString& to)
{
    QFile source(from);
    if (QFileInfo(from).isDir())
        return {false, QStringLiteral("Cannot copy \"%1\": it is a folder").arg(shown(from))};
    if (!QFileInfo(from).isFile())
        return {false, QStringLiteral("Cannot copy \"%1\": it is not a regular file").arg(shown(from))};
    if (!source.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), source.errorString())};
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return {false, QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), source.errorString())};
    struct stat st
    {};
    if (::fstat(source.handle(), &st) != 0)
        return {false, QStringLiteral("Cannot copy \"%1\": %2").arg(shown(from), qt_error_string(errno))};
    return writeBytes(to, bytes,
                      backup_owner({unsigned(st.st_mode & 07777), unsigned(st.st_uid), unsigned(st.st_gid)}));
}

WriteResult ensure_folder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    if (info.exists())
        return {
            false,
            QStringLiteral("Cannot create the folder \"%1\": a file of that name exists").arg(shown(folder))};
#ifdef Q_OS_UNIX
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0 && errno != EEXIST)
        return {
            false,
            QStringLiteral("Cannot create the folder \"%1\": %2").arg(shown(folder), qt_error_string(errno))};
#else
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
        return {false,
                QStringLiteral("Cannot create the folder \"%1\": %2").arg(shown(folder), qt_error_string())};
#endif
    return {};
}

} // namespace fileio
