// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <ostream>

// Readable texts in failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& text)
{
    return os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << text;
}
