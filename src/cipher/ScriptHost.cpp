// SPDX-License-Identifier: MIT
#include "cipher/ScriptHost.h"

#include "cipher/ScriptBackend.h"
#include "cipher/ScriptWatchdog.h"
#include "cipher/WarmLoad.h"

#include <exception>
#include <utility>

namespace cipher {

namespace detail {

qsizetype textSize(const QStringList& texts)
{
    qsizetype size = 0;
    for (const QString& text : texts)
        size += text.size();
    return size;
}

qsizetype textSize(const QList<ScriptText>& texts)
{
    qsizetype size = 0;
    for (const ScriptText& text : texts)
        size += text.size();
    return size;
}

QString errorMessage(bool isError, int lineNumber, const QString& text)
{
    if (!isError)
        return QStringLiteral("Uncaught exception: %1").arg(text);
    if (lineNumber > 0)
        return QStringLiteral("Line %1: %2").arg(lineNumber).arg(text);
    return text;
}

} // namespace detail

namespace {

using detail::failure;
using detail::ScriptBackend;
using detail::Watchdog;

// Pages whose text adds up to this many characters leave enough garbage behind to
// collect it at the next reset rather than whenever the engine next runs short.
constexpr qsizetype kCollectAfterChars = qsizetype(16) << 20;

} // namespace

struct ScriptHost::Private
{
    Private(Engine mode, Backend kind) : warm(mode == Engine::Warm), kind(kind) {}

    const bool warm;
    const Backend kind;
    int timeout = -1;
    int enginesMade = 0;

    // Made on first use.
    std::unique_ptr<ScriptBackend> engine;
    // The one script a warm engine serves, set by its first load.
    QString boundCode;
    bool codeAdded = false; // addCode ran since the last reset
    qsizetype charsSinceCollect = 0;

    void dropEngine()
    {
        boundCode = QString();
        engine.reset();
    }

    ScriptResult ensureEngine()
    {
        if (engine)
            return {true, false, {}, {}};
        QString error;
        switch (kind) {
#ifdef QUILLMOOR_HAVE_SPIDERMONKEY
        case Backend::SpiderMonkey:
            engine = detail::makeMozJsBackend(warm, error);
            break;
#endif
        default:
            engine = detail::makeQjsBackend(warm, error);
        }
        if (!engine)
            return failure(error);
        ++enginesMade;
        return {true, false, {}, {}};
    }

    template<typename Run> ScriptResult guarded(Run run)
    {
        try {
            const ScriptResult made = ensureEngine();
            if (!made.ok)
                return made;
            Watchdog watchdog(engine.get(), timeout);
            ScriptResult result = run(*engine);
            if (watchdog.stop()) {
                engine->clearInterrupt();
                return failure(QStringLiteral("Script timed out after %1 ms").arg(timeout));
            }
            return result;
        } catch (const std::exception& e) {
            return failure(QStringLiteral("Script engine failure: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            return failure(QStringLiteral("Script engine failure"));
        }
    }

    // A new copy of the engine's script; the script is compiled on the first load.
    ScriptResult loadCopy(ScriptBackend& js, const QString& code)
    {
        if (boundCode.isNull()) {
            QStringList names;
            const ScriptResult scanned = detail::declaredNames(js, kind, code, names);
            if (!scanned.ok)
                return scanned;
            const ScriptResult bound = js.bindFactory(detail::factorySource(code, names), names);
            if (!bound.ok)
                return bound;
            boundCode = code;
        }
        return js.loadCopy();
    }
};

ScriptHost::ScriptHost(Engine engine, Backend backend)
    : d(std::make_unique<Private>(engine, backend == Backend::Default ? defaultBackend() : backend))
{}

ScriptHost::~ScriptHost() = default;

ScriptHost::Backend ScriptHost::defaultBackend()
{
    // QUILLMOOR_SCRIPT_ENGINE=qjsengine picks Qt's engine where both are built in.
    static const Backend chosen = [] {
        const QByteArray wanted = qgetenv("QUILLMOOR_SCRIPT_ENGINE").toLower();
#ifdef QUILLMOOR_HAVE_SPIDERMONKEY
        return wanted == "qjsengine" ? Backend::QJSEngine : Backend::SpiderMonkey;
#else
        return Backend::QJSEngine;
#endif
    }();
    return chosen;
}

QList<ScriptHost::Backend> ScriptHost::backends()
{
#ifdef QUILLMOOR_HAVE_SPIDERMONKEY
    if (defaultBackend() == Backend::QJSEngine)
        return {Backend::QJSEngine, Backend::SpiderMonkey};
    return {Backend::SpiderMonkey, Backend::QJSEngine};
#else
    return {Backend::QJSEngine};
#endif
}

QString ScriptHost::backendName(Backend backend)
{
    switch (backend == Backend::Default ? defaultBackend() : backend) {
    case Backend::SpiderMonkey:
        return QStringLiteral("SpiderMonkey");
    default:
        return QStringLiteral("QJSEngine");
    }
}

void ScriptHost::setTimeout(int milliseconds)
{
    d->timeout = milliseconds > 0 ? milliseconds : -1;
}

int ScriptHost::timeout() const
{
    return d->timeout;
}

ScriptResult ScriptHost::addCode(const QString& code)
{
    // A warm engine serves one script: another one gets an engine of its own.
    if (d->warm && !d->codeAdded && !d->boundCode.isNull() && d->boundCode != code)
        d->dropEngine();
    const bool first = !d->codeAdded;
    d->codeAdded = true;
    ScriptResult result = d->guarded([&](ScriptBackend& js) {
        if (d->warm && first)
            return d->loadCopy(js, code);
        return js.evaluate(code, QStringLiteral("code"));
    });
    result.hasValue = false;
    result.value.clear();
    return result;
}

ScriptResult ScriptHost::eval(const QString& expression)
{
    return d->guarded(
        [&](ScriptBackend& js) { return js.evaluate(expression, QStringLiteral("expression")); });
}

ScriptResult ScriptHost::call(const QString& function, QStringList arguments)
{
    return d->guarded([&](ScriptBackend& js) {
        d->charsSinceCollect += detail::textSize(arguments);
        ScriptResult result = js.call(function, std::move(arguments));
        d->charsSinceCollect += result.value.size();
        return result;
    });
}

ScriptResult ScriptHost::callAppendingUtf8(const QString& function, QList<ScriptText> arguments,
                                           QByteArray& out)
{
    const qsizetype before = out.size();
    ScriptResult result = d->guarded([&](ScriptBackend& js) {
        d->charsSinceCollect += detail::textSize(arguments);
        return js.callAppendingUtf8(function, std::move(arguments), out);
    });
    if (!result.ok)
        out.truncate(before); // a time-out found after the value was taken
    d->charsSinceCollect += out.size() - before;
    return result;
}

void ScriptHost::reset()
{
    d->codeAdded = false;
    if (!d->engine)
        return;
    if (!d->warm) {
        d->dropEngine();
        return;
    }
    bool clean = false;
    try {
        clean = d->engine->restore();
        if (clean && d->charsSinceCollect >= kCollectAfterChars) {
            // Only the engine's garbage: the memory it frees is what the next pages
            // reuse, and giving it back to the system now would cost a page fault for
            // every page of it later. A huge page's memory goes back after its call.
            d->engine->collectGarbage();
            d->charsSinceCollect = 0;
        }
    } catch (...) {
        clean = false;
    }
    if (!clean)
        d->dropEngine();
}

void ScriptHost::releaseMemory()
{
    if (!d->engine)
        return;
    try {
        d->engine->releaseMemory();
        d->charsSinceCollect = 0;
    } catch (...) {
        d->dropEngine();
    }
}

int ScriptHost::enginesMade() const
{
    return d->enginesMade;
}

} // namespace cipher
