// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fileio {

// File names are bytes, and not every name is valid UTF-8. A name is decoded as UTF-8 where it is
// valid; every other byte becomes a lone surrogate U+DC80..U+DCFF (as Python's "surrogateescape"
// does), and encoding gives back exactly the bytes read, so such a file can still be opened.
// Qt's own decoding of names loses those bytes: every path that reaches a system call goes
// through these two.
QString decode_name(const QByteArray& bytes);
QByteArray encode_name(const QString& name);

// A path as a message shows it: the native separators, each byte of the name that is not UTF-8
// written as \xNN, and every character a terminal would act on instead of showing escaped (controls
// as \x1B, C1 controls and bidirectional overrides as \u202E), so that a file's name can neither
// colour, move nor forge a line of output.
QString shown(const QString& path);

// A whole message for a terminal: escaped as shown() escapes a path, but its line feeds kept.
QString shown_text(const QString& message);

} // namespace fileio
