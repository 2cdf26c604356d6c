// SPDX-License-Identifier: MIT
#pragma once

// The code a warm engine is loaded with: a script's declared names, and the factory
// function that makes a new copy of the script on each load.

#include "cipher/ScriptResult.h"

#include <QString>
#include <QStringList>

namespace cipher::detail {

class ScriptBackend;

// The declared names of a script that a factory can bind, worked out once per process
// and engine kind.
ScriptResult declaredNames(ScriptBackend& engine, ScriptEngine kind, const QString& code, QStringList& names);

// The factory of a script: the code is the body of an arrow function (no arguments
// object, `this` is the global object, as at top level), followed by a dispatch
// function that reads (op 0) or assigns (op 1) the copy's binding number index.
QString factorySource(const QString& code, const QStringList& names);

} // namespace cipher::detail
