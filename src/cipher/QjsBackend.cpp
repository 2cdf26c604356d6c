// SPDX-License-Identifier: MIT
// The script host over QJSEngine (Qt's own ECMAScript engine).

#include "cipher/ScriptBackend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <QJSValue>

#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace cipher::detail {

namespace {

QString errorText(const QJSValue& thrown)
{
    const QJSValue line = thrown.isError() ? thrown.property(QStringLiteral("lineNumber")) : QJSValue();
    return errorMessage(thrown.isError(), line.isNumber() ? line.toInt() : 0, thrown.toString());
}

ScriptResult valueResult(const QJSValue& value)
{
    ScriptResult result = success();
    result.hasValue = !value.isUndefined() && !value.isNull();
    if (result.hasValue)
        result.value = value.toString();
    return result;
}

// An [ok, value] pair from the kernel's caller (or the interrupted engine's error).
ScriptResult pairResult(const QJSValue& outcome)
{
    if (outcome.isError()) // interrupted: the engine gives an error in place of the pair
        return failure(errorText(outcome));
    if (!outcome.property(0).toBool())
        return failure(errorText(outcome.property(1)));
    return valueResult(outcome.property(1));
}

// The engine maps a 4 MB script stack and a 2 MB collector stack at creation. The
// encoding script never recurses, so far smaller stacks serve; a value set in the
// environment still wins. Set once, before the first engine of any thread.
void limitStacks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!qEnvironmentVariableIsSet("QV4_JS_MAX_STACK_SIZE"))
            qputenv("QV4_JS_MAX_STACK_SIZE", "1048576");
        if (!qEnvironmentVariableIsSet("QV4_GC_MAX_STACK_SIZE"))
            qputenv("QV4_GC_MAX_STACK_SIZE", "262144");
    });
}

// Promise reactions are events that the engine posts to itself on its thread (types
// of Qt 6's promise implementation). A fresh engine is gone before its event loop
// could deliver them; a warm one drops them at reset, so they never run either.
void dropPromiseJobs()
{
    QCoreApplication::removePostedEvents(nullptr, QEvent::MaxUser);
    QCoreApplication::removePostedEvents(nullptr, QEvent::MaxUser - 1);
}

// Arrays and call helpers are made in the engine; no extension (console, print,
// translation) is ever installed, so a script can reach nothing outside it, let
// alone show a dialog.
class QjsBackend final : public ScriptBackend
{
public:
    explicit QjsBackend(bool warm) : m_warm(warm) {}

    ScriptResult start()
    {
        if (!m_warm) {
            m_caller = m_engine.evaluate(callerSource());
            return success();
        }
        const QJSValue made = m_engine.evaluate(kernelSource(), QStringLiteral("warm_kernel.js"));
        const QJSValue kernel = made.isCallable() ? made.call({m_engine.globalObject()}) : made;
        if (!kernel.isObject() || kernel.isError())
            return failure(QStringLiteral("Script engine failure: %1").arg(errorText(kernel)));
        m_kernel = kernel;
        m_caller = kernel.property(QStringLiteral("caller"));
        return success();
    }

    ScriptResult evaluate(const QString& code, const QString& fileName) override
    {
        QStringList stackTrace;
        const QJSValue value = m_engine.evaluate(code, fileName, 1, &stackTrace);
        if (!stackTrace.isEmpty() || value.isError())
            return failure(errorText(value));
        return valueResult(value);
    }

    ScriptResult call(const QString& function, QStringList arguments) override
    {
        const QJSValue target = m_engine.globalObject().property(function);
        if (!target.isCallable())
            return failure(QStringLiteral("%1 is not a function").arg(function));
        const qsizetype size = textSize(arguments);
        QJSValue args = m_engine.newArray(static_cast<quint32>(arguments.size()));
        for (qsizetype i = 0; i < arguments.size(); ++i)
            args.setProperty(static_cast<quint32>(i), QJSValue(arguments.at(i)));
        const QJSValue outcome = m_caller.call({target, args});
        args = QJSValue();
        arguments = QStringList();
        if (size >= kHugeCallChars)
            releaseMemory();
        else if (size >= kLargeCallChars)
            collectGarbage();
        return pairResult(outcome);
    }

    ScriptResult declaredNames(const QString& code, QStringList& names) override
    {
        // A scratch engine: the global object of this one is never reshaped (see warm_kernel.js).
        QJSEngine scratch;
        const QJSValue scan = scratch.evaluate(declaredNamesSource());
        const QJSValue outcome = scan.call({scratch.globalObject(), QJSValue(code)});
        if (outcome.isError())
            return failure(errorText(outcome));
        if (!outcome.property(0).toBool())
            return failure(errorText(outcome.property(1)));
        const QJSValue list = outcome.property(1);
        const int count = list.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i)
            names.append(list.property(quint32(i)).toString());
        return success();
    }

    ScriptResult bindFactory(const QString& source, const QStringList& names) override
    {
        QStringList stackTrace;
        const QJSValue factory = m_engine.evaluate(source, QStringLiteral("code"), 1, &stackTrace);
        if (!stackTrace.isEmpty() || factory.isError() || !factory.isCallable())
            return failure(errorText(factory));
        const QJSValue published =
            m_kernel.property(QStringLiteral("publish")).call({m_engine.toScriptValue(names)});
        if (published.isError())
            return failure(QStringLiteral("Script engine failure: %1").arg(errorText(published)));
        m_factory = factory;
        return success();
    }

    ScriptResult loadCopy() override
    {
        const QJSValue outcome = m_caller.call({m_factory, m_engine.newArray()});
        ScriptResult result = pairResult(outcome);
        if (result.ok) {
            m_kernel.property(QStringLiteral("bind")).call({outcome.property(1)});
            result.hasValue = false;
            result.value.clear();
        }
        return result;
    }

    bool restore() override
    {
        const QJSValue restored = m_kernel.property(QStringLiteral("restore")).call();
        dropPromiseJobs();
        return restored.isBool() && restored.toBool();
    }

    void collectGarbage() override { m_engine.collectGarbage(); }

    void releaseMemory() override
    {
        m_engine.collectGarbage();
#ifdef __GLIBC__
        malloc_trim(0); // the freed strings of a large page, back to the system
#endif
    }
    void interrupt() override
    {
        m_engine.setInterrupted(true);
    }
    void clearInterrupt() override
    {
        m_engine.setInterrupted(false);
    }

private:
    const bool m_warm;
    QJSEngine m_engine;
    QJSValue m_caller;
    QJSValue m_kernel;
    QJSValue m_factory;
};

} // namespace

std::unique_ptr<ScriptBackend> makeQjsBackend(bool warm, QString& error)
{
    // The engine aborts the process when it is made without an application object.
    if (!QCoreApplication::instance()) {
        error = QStringLiteral("Script engine unavailable: no application object");
        return nullptr;
    }
    limitStacks();
    return started(std::make_unique<QjsBackend>(warm), error);
}

} // namespace cipher::detail
