#include "cipher/ScriptHost.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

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

} // namespace

struct ScriptHost::Private
{
    QString language = QStringLiteral("JScript");
    int timeout = -1;
    bool allowUI = false;
    // Created on first use, so a reset host costs nothing until it is used again.
    // No extension (console, print, translation) is ever installed: a script can
    // reach nothing outside the engine, let alone show a dialog.
    std::unique_ptr<QJSEngine> engine;
    // Calls a function and hands back [true, value] or [false, thrown], so that a
    // thrown non-Error value is still told apart from a returned one.
    QJSValue caller;

    // The engine maps a 4 MB script stack and a 2 MB collector stack at creation,
    // which is most of a fresh engine's cost. The encoding script never recurses, so
    // far smaller stacks serve; a value set in the environment still wins.
    static void limitStacks()
    {
        if (!qEnvironmentVariableIsSet("QV4_JS_MAX_STACK_SIZE"))
            qputenv("QV4_JS_MAX_STACK_SIZE", "1048576");
        if (!qEnvironmentVariableIsSet("QV4_GC_MAX_STACK_SIZE"))
            qputenv("QV4_GC_MAX_STACK_SIZE", "262144");
    }

    QJSEngine& ensureEngine()
    {
        if (!engine) {
            limitStacks();
            engine = std::make_unique<QJSEngine>();
            caller = engine->evaluate(QStringLiteral("(function (f, args) {"
                                                     " try { return [true, f.apply(null, args)]; }"
                                                     " catch (e) { return [false, e]; } })"));
        }
        return *engine;
    }

    template<typename Run> ScriptResult guarded(Run run)
    {
        // The engine aborts the process when it is made without an application object.
        if (!QCoreApplication::instance()) {
            return failure(QStringLiteral("Script engine unavailable: no application object"));
        }
        try {
            QJSEngine& js = ensureEngine();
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

    ScriptResult evaluate(const QString& code, const QString& fileName)
    {
        return guarded([&](QJSEngine& js) {
            QStringList stackTrace;
            const QJSValue value = js.evaluate(code, fileName, 1, &stackTrace);
            if (!stackTrace.isEmpty() || value.isError()) {
                return failure(errorText(value));
            }
            return valueResult(value);
        });
    }
};

ScriptHost::ScriptHost() : d(std::make_unique<Private>()) {}

ScriptHost::~ScriptHost() = default;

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
    ScriptResult result = d->evaluate(code, QStringLiteral("code"));
    result.hasValue = false;
    result.value.clear();
    return result;
}

ScriptResult ScriptHost::eval(const QString& expression)
{
    return d->evaluate(expression, QStringLiteral("expression"));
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
        }
        const QJSValue outcome = d->caller.call({target, args});
        if (outcome.isError()) { // interrupted: the engine gives an error in place of the pair
            return failure(errorText(outcome));
        }
        if (!outcome.property(0).toBool()) {
            return failure(errorText(outcome.property(1)));
        }
        return valueResult(outcome.property(1));
    });
}

void ScriptHost::reset()
{
    d->caller = QJSValue();
    d->engine.reset();
}

} // namespace cipher
