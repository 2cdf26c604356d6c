// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// What the script host and the engines behind it share.
namespace cipher {

// The engines a script host can stand on.
enum class ScriptEngine { Default, SpiderMonkey, QJSEngine };

// What one host operation gave back. Script failures (syntax errors, exceptions,
// time-outs) are values here, never exceptions.
struct ScriptResult
{
    bool ok = false;
    bool hasValue = false; // false when the script gave undefined or null
    QString value;         // the value as text, when hasValue
    QString error;         // the engine's message, when !ok
};

// One string argument of ScriptHost::callAppendingUtf8: a text, or Latin-1 bytes that stand for
// code units up to 255 each (half the memory of the same text in UTF-16).
struct ScriptText
{
    QString text;
    QByteArray latin1;
    bool isLatin1 = false;

    static ScriptText fromText(QString text) { return {std::move(text), {}, false}; }
    static ScriptText fromLatin1(QByteArray bytes) { return {{}, std::move(bytes), true}; }
    qsizetype size() const { return isLatin1 ? latin1.size() : text.size(); }
};

} // namespace cipher
