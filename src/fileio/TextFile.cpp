#include "fileio/TextFile.h"

#include "fileio/Encoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QString writeError(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write \"%1\": %2").arg(shown(path), reason);
}

// Follows a chain of symbolic links, so a write replaces the file a link points
// to and leaves the link itself in place.
QString resolvedTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// permissions: those the written file gets; none keeps an existing file's own.
WriteResult writeBytes(const QString& path, const QByteArray& bytes,
                       std::optional<QFileDevice::Permissions> permissions = std::nullopt)
{
    const QString target = resolvedTarget(path);
    const QFileInfo info(target);
    if (info.isDir())
        return {false, writeError(path, QStringLiteral("it is a folder"))};
    if (!QFileInfo(info.absolutePath()).isDir())
        return {false, writeError(path, QStringLiteral("the folder does not exist"))};

    if (info.exists() && !info.isFile()) {
        // A device or pipe has no content to keep safe, and a temporary file beside
        // it could not take its place: write to it directly.
        QFile device(target);
        if (!device.open(QIODevice::WriteOnly) || device.write(bytes) != bytes.size() || !device.flush())
            return {false, writeError(path, device.errorString())};
        return {};
    }

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return {false, writeError(path, file.errorString())};
    if (permissions && !file.setPermissions(*permissions))
        return {false, writeError(path, file.errorString())};
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {false, writeError(path, reason)};
    }
    if (!file.commit())
        return {false, writeError(path, file.errorString())};
    return {};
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

WriteResult write_text_file(const QString& path, const QString& content)
{
    QByteArray bytes = encode_text(content);
    bytes.append("\r\n", 2);
    return writeBytes(path, bytes);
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
    // A backup of a private page stays private; it stays writable so a later backup can replace it.
    return writeBytes(to, bytes, source.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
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
