// SPDX-License-Identifier: MIT
#pragma once

// Inside the script host: what one engine behind ScriptHost provides. Not part of
// the core's interface.

#include "cipher/ScriptResult.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace cipher::detail {

inline ScriptResult failure(const QString& error)
{
    ScriptResult result;
    result.error = error;
    return result;
}

inline ScriptResult success()
{
    ScriptResult result;
    result.ok = true;
    return result;
}

class ScriptBackend
{
public:
    virtual ~ScriptBackend() = default;

    // Global code; its value as text.
    virtual ScriptResult evaluate(const QString& code, const QString& fileName) = 0;
    // Calls the global function `function` with string arguments passed as values.
    // The arguments are let go, and the garbage of a large call collected, before
    // the result is turned into text.
    virtual ScriptResult call(const QString& function, QStringList arguments) = 0;
    // The same with Latin-1 arguments allowed and the value appended to out as UTF-8. This one goes
    // through call(); an engine that can read its strings' bytes does better.
    virtual ScriptResult callAppendingUtf8(const QString& function, QList<ScriptText> arguments,
                                           QByteArray& out)
    {
        QStringList texts;
        texts.reserve(arguments.size());
        for (ScriptText& argument : arguments)
            texts.append(argument.isLatin1 ? QString::fromLatin1(std::exchange(argument.latin1, {}))
                                           : std::move(argument.text));
        arguments.clear();
        ScriptResult result = call(function, std::move(texts));
        if (result.ok && result.hasValue)
            out.append(std::exchange(result.value, {}).toUtf8());
        return result;
    }
    // The names that the top-level var and function declarations of code bind, found
    // apart from this engine's global object (see declaredNamesSource()); a syntax
    // error of the code is the error.
    virtual ScriptResult declaredNames(const QString& code, QStringList& names) = 0;

    // Warm engines only (their kernel is installed when they are made).
    // Compiles source, an expression that gives the factory function, and publishes
    // names on the global object.
    virtual ScriptResult bindFactory(const QString& source, const QStringList& names) = 0;
    // Calls the factory; the new copy becomes the one the published names reach.
    virtual ScriptResult loadCopy() = 0;
    // Puts back what pages share; false when the engine cannot go on.
    virtual bool restore() = 0;

    virtual void collectGarbage() = 0;
    // Collects, and gives freed memory back to the system (costlier; after large pages).
    virtual void releaseMemory() { collectGarbage(); }
    // From any thread: the running script stops and its operation fails.
    virtual void interrupt() = 0;
    // On the engine's thread, once the operation that was interrupted has ended.
    virtual void clearInterrupt() = 0;
};

// The backend, started; null with the reason when it cannot start.
template<typename Engine>
std::unique_ptr<ScriptBackend> started(std::unique_ptr<Engine> backend, QString& error)
{
    const ScriptResult result = backend->start();
    if (!result.ok) {
        error = result.error;
        return nullptr;
    }
    return backend;
}

// Both give null and an error text when no engine can be made.
std::unique_ptr<ScriptBackend> makeQjsBackend(bool warm, QString& error);
#ifdef QUILLMOOR_HAVE_SPIDERMONKEY
std::unique_ptr<ScriptBackend> makeMozJsBackend(bool warm, QString& error);
#endif

// The text of warm_kernel.js.
QString kernelSource();

// The call helper of a fresh engine (a warm one has the kernel's): a function (f, args) that gives
// [true, value] or [false, thrown], so that whatever a call throws comes back as a value.
QString callerSource();

// A function expression (global, code) that evaluates code behind "throw 0" in the
// global scope, so only its declarations take effect, and gives [true, names] (the
// new string-keyed properties of the global object) or [false, thrown].
QString declaredNamesSource();

// A call whose text adds up to this many characters is followed by a collection
// before its result is taken out: its garbage is about as large as the result.
constexpr qsizetype kLargeCallChars = qsizetype(1) << 20;
// From this size on, the memory freed is also given back to the system at once; a
// smaller page's would cost more time to give back than it keeps.
constexpr qsizetype kHugeCallChars = qsizetype(4) << 20;

qsizetype textSize(const QStringList& texts);
qsizetype textSize(const QList<ScriptText>& texts);

// "Line N: message" for an Error with a line, "Uncaught exception: ..." for a thrown
// value that is not an Error.
QString errorMessage(bool isError, int lineNumber, const QString& text);

} // namespace cipher::detail
