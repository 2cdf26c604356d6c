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

} // namespace protect
