// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace cli {

// A password line longer than this is no password: a device such as /dev/zero, or the wrong file.
inline constexpr qsizetype kMaxPasswordBytes = 4096;

struct PasswordInput
{
    std::optional<QString> password; // none: error says why
    QString error;
};

// The first line of a password file, without its line break: a regular file, or a pipe such as
// --password-file=<(pass show site). Reading stops at the first line end, at the end of the file, after
// kMaxPasswordBytes (refused) or when nothing more arrived within wait (refused), so neither /dev/zero nor
// a FIFO nobody writes can hold the run or its memory. Decoded as a page is: a UTF-8 or UTF-16 byte-order
// mark is honoured.
PasswordInput read_password_file(const QString& path, std::chrono::milliseconds wait);

// The value of an environment variable, refused when it is not set or longer than kMaxPasswordBytes.
PasswordInput read_password_env(const QString& name);

// The first line of bytes already read (a whole file, standard input's line), decoded the same way.
QString first_password_line(const QByteArray& bytes);

// Position just past the first line end in bytes (a LF, or a LF code unit after a UTF-16 byte-order mark),
// or -1 when there is none yet.
qsizetype password_line_end(const QByteArray& bytes);

} // namespace cli
