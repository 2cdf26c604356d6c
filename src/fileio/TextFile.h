// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

namespace fileio {

// A file's text as read; a failure names the path and the system's reason.
struct TextRead
{
    QString text;
    QString warning; // names the path and says which bytes did not decode (else empty)
};
using ReadResult = base::Result<TextRead>;

// A failure names the path and the system's reason.
using WriteResult = base::Status;

// Whole-file text. Read: decoded as browsers decode a page (decode_page in
// Encoding.h: byte-order mark, then a <meta> charset, then UTF-8 when valid, else
// windows-1252); bytes that do not decode become U+FFFD and set the warning. A
// missing file in an existing folder reads as empty text. Write: UTF-8 without
// BOM, the text followed by CR LF, replacing the file atomically.
[[nodiscard]] ReadResult read_text_file(const QString& path);
[[nodiscard]] WriteResult write_text_file(const QString& path, const QString& content);

// The bytes write_text_file puts on disk for a text: UTF-8, then CR LF.
QByteArray text_file_bytes(const QString& content);

QString decode_text(const QByteArray& bytes); // decode_page(bytes).text
QByteArray encode_text(const QString& text);

// Copies a file over another name, replacing an existing one.
[[nodiscard]] WriteResult copy_file(const QString& from, const QString& to);
// Creates one folder level (its parent must exist); an existing folder is fine.
[[nodiscard]] WriteResult ensure_folder(const QString& folder);

} // namespace fileio
