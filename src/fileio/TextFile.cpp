#include "fileio/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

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

#ifndef Q_OS_WIN
// Windows-1252 for 0x80-0x9F; the five bytes the code page leaves undefined keep
// their own code point, like every byte outside this range.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString decodeCp1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}
#endif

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
#ifdef Q_OS_WIN
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    QStringDecoder ansi(QStringDecoder::System);
    return ansi.decode(bytes);
#else
    // The default decoder drops a leading byte-order mark.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeCp1252(bytes);
#endif
}

QByteArray encode_text(const QString& text)
{
    return text.toUtf8();
}

ReadResult read_text_file(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return {false, {}, readError(path, QStringLiteral("it is a folder"))};
    if (!info.exists()) {
        if (!QFileInfo(info.absolutePath()).isDir())
            return {false, {}, readError(path, QStringLiteral("the folder does not exist"))};
        return {};
    }
    // A pipe or device named like a page would block or never end.
    if (!info.isFile())
        return {false, {}, readError(path, QStringLiteral("it is not a regular file"))};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, {}, readError(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {false, {}, readError(path, file.errorString())};
    return {true, decode_text(bytes), {}};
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
