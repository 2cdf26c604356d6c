// SPDX-License-Identifier: MIT
#pragma once

#include "cipher/ScriptHost.h"

#include <QString>

#include <ostream>

// Runs the encoding script the way the protection driver does: a fresh host, the
// script added, one call, reset.
cipher::ScriptResult encryptInFreshHost(const QString& text, const QString& password);

// One host that serves many encryptions quickly: before each one the script's
// globals are put back to their loaded values, which is what loading a fresh copy
// gives, without paying for a new engine each time. With Route::Literal the
// step-by-step reference script replaces the functions of the fast one.
class ScriptCopies
{
public:
    enum class Route { Fast, Literal };
    explicit ScriptCopies(Route route = Route::Fast);

    // The ciphertext; fails the current test on a script error.
    QString encrypt(const QString& text, const QString& password);
    // decodeblowfish on a fresh copy: the plaintext with its padding NULs.
    QString decrypt(const QString& ciphertext, const QString& password);
    // Evaluates in the copy as it is now (no fresh start).
    cipher::ScriptResult eval(const QString& expression);
    cipher::ScriptResult call(const QString& function, const QStringList& arguments);

private:
    cipher::ScriptHost m_host;
};

QString latin1Hex(const QByteArray& bytes);

// Lets GoogleTest print QStrings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
