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

// A path as a message shows it: the native separators, and each byte of the name that is
// not UTF-8 written as \xNN.
QString shown(const QString& path);

} // namespace fileio
