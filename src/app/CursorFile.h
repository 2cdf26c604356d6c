// SPDX-License-Identifier: MIT
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

#include <optional>

namespace app {

// One image of a Windows cursor file (.cur) and its hotspot. The image decoder
// knows nothing of hotspots, so they are taken from the file's directory entry.
struct CursorFile
{
    QImage image;
    QPoint hotspot;
    QString error; // names the file and the reason; empty when the file was read

    bool ok() const { return error.isEmpty(); }
};

[[nodiscard]] CursorFile read_cursor_file(const QString& path);

// The cursor in the file, or nothing when it cannot be read.
[[nodiscard]] std::optional<QCursor> load_cursor(const QString& path);

} // namespace app
