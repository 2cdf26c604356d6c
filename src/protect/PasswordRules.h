// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace protect {

struct PasswordVerdict
{
    enum Kind { Accepted, TooShort, NoMixedCase } kind = Accepted;
    QString caption; // the message box caption
    QString message; // the message box text
    bool accepted() const { return kind == Accepted; }
};

PasswordVerdict check_password(const QString& password);

// No browser's prompt or password box can take a line break or another control character,
// so a page protected with such a password could never be opened. The reason, or empty text.
QString untypable_password_reason(const QString& password);

// The Blowfish format keys the cipher with the password's first 56 characters (UTF-16 code units, as
// the scripts count them); the rest changes nothing.
inline constexpr qsizetype kBlowfishKeyCharacters = 56;

// Said when a Blowfish password is longer than that, so that nobody relies on its end; empty otherwise.
QString long_password_warning(const QString& password);

} // namespace protect
