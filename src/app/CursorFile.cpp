// SPDX-License-Identifier: MIT
#include "app/CursorFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace app {

namespace {
constexpr qint64 MaxCursorFileSize = 1 << 20; // cursors are a few kilobytes; refuse anything absurd
// The standard directory header (reserved, type, count) is 6 bytes, and each entry is 16 bytes.
constexpr int DirectorySize = 6;
constexpr int EntrySize = 16;
constexpr quint16 CursorType = 2;

// Reads a little-endian 16-bit value. The length check in read_cursor_file ensures every offset
// used, up to byte 13 of the first entry, is present.
quint16 u16At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

CursorFile failure(const QString& path, const QString& reason)
{
    CursorFile result;
    result.error = QStringLiteral("%1: %2").arg(path, reason);
    return result;
}
} // namespace

CursorFile read_cursor_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(path, file.errorString());
    // Checked before readAll, so an oversized file is never loaded.
    if (file.size() > MaxCursorFileSize)
        return failure(path, QStringLiteral("too large for a cursor file"));
    QByteArray bytes = file.readAll();
    if (bytes.size() < DirectorySize + EntrySize)
        return failure(path, QStringLiteral("too short for a cursor file"));
    // A cursor's header has reserved 0, type 2 and at least one entry.
    if (u16At(bytes, 0) != 0 || u16At(bytes, 2) != CursorType || u16At(bytes, 4) == 0)
        return failure(path, QStringLiteral("not a cursor file"));

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Decodes from the bytes in memory with the format forced to "cur", so the name's extension is
    // not needed.
    QImageReader reader(&buffer, "cur");
    CursorFile result;
    result.image = reader.read();
    if (result.image.isNull())
        return failure(path, reader.errorString());

    // The decoder reads the first image, so the first entry holds its hotspot.
    const QPoint hotspot(u16At(bytes, DirectorySize + 4), u16At(bytes, DirectorySize + 6));
    // The hotspot must lie on the image: a 32x32 image accepts 0 to 31 on each axis.
    if (!result.image.rect().contains(hotspot))
        return failure(path, QStringLiteral("hotspot outside the image"));
    result.hotspot = hotspot;
    return result;
}

std::optional<QCursor> load_cursor(const QString& path)
{
    const CursorFile file = read_cursor_file(path);
    if (!file.ok())
        return std::nullopt;
    // The error text is dropped; a caller that wants it uses read_cursor_file.
    return QCursor(QPixmap::fromImage(file.image), file.hotspot.x(), file.hotspot.y());
}

} // namespace app
