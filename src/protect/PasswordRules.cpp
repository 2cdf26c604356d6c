// SPDX-License-Identifier: MIT
#include "protect/PasswordRules.h"

namespace protect {

PasswordVerdict check_password(const QString& password)
{
    // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts
    // as two toward the six.
    if (password.size() < 6)
        return {PasswordVerdict::TooShort, QStringLiteral("Quillmoor"),
                QStringLiteral("Password must be at least 6 characters")};

    // Only the ASCII letters count: accented letters and other scripts mark nothing.
    bool upper = false;
    bool lower = false;
    // The flags only ever rise, so one pass settles both: "abcdef" leaves upper false and is
    // refused, while "Abcdef" passes.
    for (const QChar ch : password) {
        const char16_t code = ch.unicode();
        upper = upper || (code >= u'A' && code <= u'Z');
        lower = lower || (code >= u'a' && code <= u'z');
    }
    // Missing either flag refuses the password; the message breaks its lines with CR LF.
    if (!upper || !lower)
        return {PasswordVerdict::NoMixedCase, QStringLiteral("Password not accepted"),
                QStringLiteral("Password not accepted!\r\n\r\nEach password must contain at least one lower "
                               "case letter and at least one UPPER CASE letter")};
    return {};
}

QString untypable_password_reason(const QString& password)
{
    for (const QChar ch : password) {
        // Only the first control character found is named; printable characters, spaces included,
        // pass through.
        if (ch.category() != QChar::Other_Control)
            continue;
        // Any other control character is shown as four uppercase hex digits: code 27 becomes
        // "U+001B".
        const QString name = ch == u'\r'   ? QStringLiteral("a carriage return")
                             : ch == u'\n' ? QStringLiteral("a line feed")
                             : ch == u'\t'
                                 ? QStringLiteral("a tab")
                                 : QStringLiteral("the control character U+") +
                                       QString::number(ch.unicode(), 16).toUpper().rightJustified(4, u'0');
        return QStringLiteral("the password holds %1, which no browser's password box or prompt can "
                              "take: a page protected with it could never be opened")
            .arg(name);
    }
    return {};
}

QString long_password_warning(const QString& password)
{
    // Exactly 56 code units gives no warning; 57 does, because only the first 56 key the cipher.
    if (password.size() <= kBlowfishKeyCharacters)
        return {};
    return QStringLiteral("the password has %1 characters, but only its first %2 count in this page format: "
                          "any password that begins with the same %2 characters opens the pages too")
        .arg(password.size())
        .arg(kBlowfishKeyCharacters);
}

} // namespace protect
