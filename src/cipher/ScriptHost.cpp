#include "cipher/ScriptHost.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cipher {

namespace {

// Interrupts the engine from a second thread once the limit has passed: the engine
// runs on the caller's thread and never yields to its event loop, so no timer
// on that thread could fire in time.
class Watchdog
{
public:
    Watchdog(QJSEngine* engine, int milliseconds)
    {
        if (milliseconds <= 0) {
            return;
        }
        m_thread = std::thread([this, engine, milliseconds] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return m_finished; })) {
                m_fired = true;
                engine->setInterrupted(true);
            }
        });
    }

    ~Watchdog() { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Returns true when the limit was reached before the script finished.
    bool stop()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_finished = true;
            }
            m_done.notify_one();
            m_thread.join();
        }
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

QString errorText(const QJSValue& thrown)
{
    const QString message = thrown.toString();
    if (thrown.isError()) {
        const QJSValue line = thrown.property(QStringLiteral("lineNumber"));
        if (line.isNumber() && line.toInt() > 0) {
            return QStringLiteral("Line %1: %2").arg(line.toInt()).arg(message);
        }
        return message;
    }
    return QStringLiteral("Uncaught exception: %1").arg(message);
}

ScriptResult valueResult(const QJSValue& value)
{
    ScriptResult result;
    result.ok = true;
    result.hasValue = !value.isUndefined() && !value.isNull();
    if (result.hasValue) {
        result.value = value.toString();
    }
    return result;
}

ScriptResult failure(const QString& error)
{
    ScriptResult result;
    result.error = error;
    return result;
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

QString kernelSource()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/cipher/warm_kernel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

// Promise reactions are events that the engine posts to itself on its thread (types
// of Qt 6's promise implementation). A fresh engine is gone before its event loop
// could deliver them; a warm one drops them at reset, so they never run either.
void dropPromiseJobs()
{
    QCoreApplication::removePostedEvents(nullptr, QEvent::MaxUser);
    QCoreApplication::removePostedEvents(nullptr, QEvent::MaxUser - 1);
}

// Pages whose text adds up to this many characters leave enough garbage behind to
// collect it at the next reset rather than whenever the engine next runs short.
constexpr qsizetype kCollectAfterChars = qsizetype(16) << 20;

struct DeclaredNames
{
    bool ok = false;
    QStringList names;
    QString error;
};

// The names that the top-level var and function declarations of code bind, found
// in a scratch engine: the code is evaluated there behind "throw 0", so only its
// declarations take effect, and the new properties of the global object name
// them. A syntax error of the code comes back as the error. Kept per process.
DeclaredNames declared_names(const QString& code)
{
    static std::mutex mutex;
    static QHash<QString, QStringList> known;
    {
        std::lock_guard lock(mutex);
        const auto found = known.constFind(code);
        if (found != known.cend())
            return {true, *found, {}};
    }
    DeclaredNames result;
    {
        QJSEngine scratch;
        const QJSValue scan = scratch.evaluate(QStringLiteral(
            "(function (global, code) {"
            " var before = Object.create(null), keys = Reflect.ownKeys(global), names = [], i;"
            " for (i = 0; i < keys.length; i++) before[keys[i]] = true;"
            " try { (0, eval)('throw 0;' + code); } catch (e) { if (e !== 0) return [false, e]; }"
            " keys = Reflect.ownKeys(global);"
            " for (i = 0; i < keys.length; i++)"
            "  if (before[keys[i]] !== true && typeof keys[i] === 'string') names.push(keys[i]);"
            " return [true, names]; })"));
        const QJSValue outcome = scan.call({scratch.globalObject(), QJSValue(code)});
        if (outcome.isError() || !outcome.property(0).toBool()) {
            result.error = errorText(outcome.isError() ? outcome : outcome.property(1));
            return result;
        }
        const QJSValue list = outcome.property(1);
        const int count = list.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i) {
            const QString name = list.property(quint32(i)).toString();
            // Names the generated dispatch function cannot bind, or uses itself.
            if (name != QLatin1String("arguments") && name != QLatin1String("eval") &&
                !name.startsWith(QLatin1String("__quillmoor_")))
                result.names.append(name);
        }
    }
    result.ok = true;
    std::lock_guard lock(mutex);
    if (known.size() >= 8)
        known.clear();
    known.insert(code, result.names);
    return result;
}

} // namespace

struct ScriptHost::Private
{
    explicit Private(Engine mode) : warm(mode == Engine::Warm) {}

    const bool warm;
    QString language = QStringLiteral("JScript");
    int timeout = -1;
    bool allowUI = false;
    int enginesMade = 0;

    // Created on first use. No extension (console, print, translation) is ever
    // installed: a script can reach nothing outside the engine, let alone show a dialog.
    std::unique_ptr<QJSEngine> engine;
    QJSValue caller;
    QJSValue kernel; // warm engines only (warm_kernel.js)

    // The one script a warm engine serves, compiled as a factory: every call makes a
    // new copy and returns its dispatch function. Set by the first load.
    QString boundCode;
    QJSValue make;
    bool codeAdded = false; // addCode ran since the last reset
    qsizetype charsSinceCollect = 0;

    void dropEngine()
    {
        boundCode.clear();
        make = QJSValue();
        kernel = QJSValue();
        caller = QJSValue();
        engine.reset();
    }

    ScriptResult ensureEngine()
    {
        if (engine)
            return {true, false, {}, {}};
        limitStacks();
        engine = std::make_unique<QJSEngine>();
        ++enginesMade;
        if (!warm) {
            caller = engine->evaluate(QStringLiteral("(function (f, args) {"
                                                     " try { return [true, f.apply(null, args)]; }"
                                                     " catch (e) { return [false, e]; } })"));
            return {true, false, {}, {}};
        }
        const QJSValue made = engine->evaluate(kernelSource(), QStringLiteral("warm_kernel.js"));
        const QJSValue kernelObject = made.isCallable() ? made.call({engine->globalObject()}) : made;
        if (!kernelObject.isObject() || kernelObject.isError()) {
            const QString reason = errorText(kernelObject);
            dropEngine();
            return failure(QStringLiteral("Script engine failure: %1").arg(reason));
        }
        kernel = kernelObject;
        caller = kernel.property(QStringLiteral("caller"));
        return {true, false, {}, {}};
    }

    template<typename Run> ScriptResult guarded(Run run)
    {
        // The engine aborts the process when it is made without an application object.
        if (!QCoreApplication::instance()) {
            return failure(QStringLiteral("Script engine unavailable: no application object"));
        }
        try {
            const ScriptResult made = ensureEngine();
            if (!made.ok)
                return made;
            QJSEngine& js = *engine;
            Watchdog watchdog(&js, timeout);
            ScriptResult result = run(js);
            if (watchdog.stop()) {
                js.setInterrupted(false);
                return failure(QStringLiteral("Script timed out after %1 ms").arg(timeout));
            }
            return result;
        } catch (const std::exception& e) {
            return failure(QStringLiteral("Script engine failure: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            return failure(QStringLiteral("Script engine failure"));
        }
    }

    // Calls f through the caller helper: [ok, value] tells a throw from a return.
    ScriptResult invoke(const QJSValue& f, const QJSValue& args)
    {
        const QJSValue outcome = caller.call({f, args});
        if (outcome.isError()) { // interrupted: the engine gives an error in place of the pair
            return failure(errorText(outcome));
        }
        if (!outcome.property(0).toBool()) {
            return failure(errorText(outcome.property(1)));
        }
        return valueResult(outcome.property(1));
    }

    ScriptResult evaluateGlobal(QJSEngine& js, const QString& code, const QString& fileName)
    {
        QStringList stackTrace;
        const QJSValue value = js.evaluate(code, fileName, 1, &stackTrace);
        if (!stackTrace.isEmpty() || value.isError()) {
            return failure(errorText(value));
        }
        return valueResult(value);
    }

    // Compiles code as the engine's factory and publishes its declarations: the code
    // is the body of an arrow function (no arguments object, `this` is the global
    // object, as at top level), followed by a dispatch function over its names.
    ScriptResult bindScript(QJSEngine& js, const QString& code)
    {
        const DeclaredNames names = declared_names(code);
        if (!names.ok)
            return failure(names.error);
        QString dispatch = QStringLiteral("\n;return function (__quillmoor_op, __quillmoor_index, "
                                          "__quillmoor_value) { switch (__quillmoor_index) {");
        for (qsizetype i = 0; i < names.names.size(); ++i) {
            dispatch += QStringLiteral(" case %1: if (__quillmoor_op) %2 = __quillmoor_value; return %2;")
                            .arg(i)
                            .arg(names.names.at(i));
        }
        dispatch += QStringLiteral(" } }; })");

        QStringList stackTrace;
        const QJSValue factory =
            js.evaluate(QStringLiteral("(() => {") + code + dispatch, QStringLiteral("code"), 1, &stackTrace);
        if (!stackTrace.isEmpty() || factory.isError() || !factory.isCallable())
            return failure(errorText(factory));
        const QJSValue published =
            kernel.property(QStringLiteral("publish")).call({js.toScriptValue(names.names)});
        if (published.isError())
            return failure(QStringLiteral("Script engine failure: %1").arg(errorText(published)));
        boundCode = code;
        make = factory;
        return {true, false, {}, {}};
    }

    // Loads a new copy of the engine's script.
    ScriptResult loadCopy(QJSEngine& js, const QString& code)
    {
        if (boundCode.isNull()) {
            const ScriptResult bound = bindScript(js, code);
            if (!bound.ok)
                return bound;
        }
        const QJSValue outcome = caller.call({make, js.newArray()});
        if (outcome.isError())
            return failure(errorText(outcome));
        if (!outcome.property(0).toBool())
            return failure(errorText(outcome.property(1)));
        kernel.property(QStringLiteral("bind")).call({outcome.property(1)});
        return {true, false, {}, {}};
    }

    // Puts the warm engine back as it was made; drops it when that cannot be done.
    void restoreEngine()
    {
        bool clean = false;
        try {
            const QJSValue restored = kernel.property(QStringLiteral("restore")).call();
            clean = restored.isBool() && restored.toBool();
        } catch (...) {
            clean = false;
        }
        dropPromiseJobs();
        if (!clean) {
            dropEngine();
            return;
        }
        if (charsSinceCollect >= kCollectAfterChars) {
            engine->collectGarbage();
            charsSinceCollect = 0;
        }
    }
};

namespace {

thread_local std::unique_ptr<ScriptHost> t_threadHost;

} // namespace

ScriptHost::ScriptHost(Engine engine) : d(std::make_unique<Private>(engine)) {}

ScriptHost::~ScriptHost() = default;

ScriptHost& ScriptHost::forThisThread()
{
    if (!t_threadHost) {
        t_threadHost = std::make_unique<ScriptHost>();
        // Thread-local objects of the main thread outlive the application object,
        // and an engine must not: release the main thread's host with it.
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            qAddPostRoutine(&ScriptHost::releaseForThisThread);
    }
    return *t_threadHost;
}

void ScriptHost::releaseForThisThread()
{
    t_threadHost.reset();
}

bool ScriptHost::setLanguage(const QString& language)
{
    if (language != QLatin1String("JScript") && language != QLatin1String("JavaScript")) {
        return false;
    }
    d->language = language;
    return true;
}

QString ScriptHost::language() const
{
    return d->language;
}

void ScriptHost::setTimeout(int milliseconds)
{
    d->timeout = milliseconds > 0 ? milliseconds : -1;
}

int ScriptHost::timeout() const
{
    return d->timeout;
}

void ScriptHost::setAllowUI(bool allow)
{
    d->allowUI = allow;
}

bool ScriptHost::allowUI() const
{
    return d->allowUI;
}

ScriptResult ScriptHost::addCode(const QString& code)
{
    // A warm engine serves one script: another one gets an engine of its own.
    if (d->warm && !d->codeAdded && d->engine && !d->boundCode.isNull() && d->boundCode != code)
        d->dropEngine();
    ScriptResult result = d->guarded([&](QJSEngine& js) {
        const bool first = !d->codeAdded;
        d->codeAdded = true;
        if (d->warm && first)
            return d->loadCopy(js, code);
        return d->evaluateGlobal(js, code, QStringLiteral("code"));
    });
    result.hasValue = false;
    result.value.clear();
    return result;
}

ScriptResult ScriptHost::eval(const QString& expression)
{
    return d->guarded(
        [&](QJSEngine& js) { return d->evaluateGlobal(js, expression, QStringLiteral("expression")); });
}

ScriptResult ScriptHost::call(const QString& function, const QStringList& arguments)
{
    return d->guarded([&](QJSEngine& js) {
        const QJSValue target = js.globalObject().property(function);
        if (!target.isCallable()) {
            return failure(QStringLiteral("%1 is not a function").arg(function));
        }
        QJSValue args = js.newArray(static_cast<quint32>(arguments.size()));
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            args.setProperty(static_cast<quint32>(i), QJSValue(arguments.at(i)));
            d->charsSinceCollect += arguments.at(i).size();
        }
        ScriptResult result = d->invoke(target, args);
        d->charsSinceCollect += result.value.size();
        return result;
    });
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
    d->restoreEngine();
}

int ScriptHost::enginesMade() const
{
    return d->enginesMade;
}

} // namespace cipher
