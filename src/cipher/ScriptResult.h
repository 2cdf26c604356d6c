// SPDX-License-Identifier: MIT
#pragma once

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

} // namespace cipher
