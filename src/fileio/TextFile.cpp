#include "fileio/TextFile.h"

#include "fileio/AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
