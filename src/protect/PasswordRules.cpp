#include "protect/PasswordRules.h"

namespace protect {

PasswordVerdict check_password(const QString& password)
{
    if (password.size() < 6)
        return {PasswordVerdict::TooShort, QStringLiteral("Quillmoor"),
                QStringLiteral("Password must be at least 6 characters")};

    // Only the ASCII letters count: accented letters and other scripts mark nothing.
    bool upper = false;
    bool lower = false;
    for (const QChar ch : password) {
        const char16_t code = ch.unicode();
        upper = upper || (code >= u'A' && code <= u'Z');
        lower = lower || (code >= u'a' && code <= u'z');
    }
    if (!upper || !lower)
        return {PasswordVerdict::NoMixedCase, QStringLiteral("Password not accepted"),
                QStringLiteral("Password not accepted!\r\n\r\nEach password must contain at least one lower "
                               "case letter and at least one UPPER CASE letter")};
    return {};
}

} // namespace protect
