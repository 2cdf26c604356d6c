#include "cipher/ScriptHost.h"

#include "cipher/ScriptBackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace cipher {

namespace detail {

QString kernelSource()
{
    static const QString source = [] {
        QFile file(QStringLiteral(":/cipher/warm_kernel.js"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return source;
}

QString declaredNamesSource()
{
    return QStringLiteral(
        "(function (global, code) {"
        " var before = Object.create(null), keys = Reflect.ownKeys(global), names = [], i;"
        " for (i = 0; i < keys.length; i++) before[keys[i]] = true;"
        " try { (0, eval)('throw 0;' + code); } catch (e) { if (e !== 0) return [false, e]; }"
        " keys = Reflect.ownKeys(global);"
        " for (i = 0; i < keys.length; i++)"
        "  if (before[keys[i]] !== true && typeof keys[i] === 'string') names.push(keys[i]);"
        " return [true, names]; })");
}

qsizetype textSize(const QStringList& texts)
{
    qsizetype size = 0;
    for (const QString& text : texts)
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

// Interrupts the engine from a second thread once the limit has passed: the engine
// runs on the caller's thread and never yields to its event loop, so no timer
// on that thread could fire in time.
class Watchdog
{
public:
    Watchdog(ScriptBackend* engine, int milliseconds)
    {
        if (milliseconds <= 0)
            return;
        m_thread = std::thread([this, engine, milliseconds] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [this] { return m_finished; })) {
                m_fired = true;
                engine->interrupt();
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

// Pages whose text adds up to this many characters leave enough garbage behind to
// collect it at the next reset rather than whenever the engine next runs short.
constexpr qsizetype kCollectAfterChars = qsizetype(16) << 20;

// The names the dispatch function of a factory can bind: not the ones it cannot
// assign, nor its own parameters.
bool bindable(const QString& name)
{
    return name != QLatin1String("arguments") && name != QLatin1String("eval") &&
           !name.startsWith(QLatin1String("__quillmoor_"));
}

// The declared names of a script, worked out once per process and engine kind.
ScriptResult declaredNames(ScriptBackend& engine, ScriptHost::Backend kind, const QString& code,
                           QStringList& names)
{
    static std::mutex mutex;
    static QHash<QString, QStringList> known[2];
    QHash<QString, QStringList>& forKind = known[kind == ScriptHost::Backend::QJSEngine ? 0 : 1];
    {
        std::lock_guard lock(mutex);
        const auto found = forKind.constFind(code);
        if (found != forKind.cend()) {
            names = *found;
            return {true, false, {}, {}};
        }
    }
    QStringList all;
    const ScriptResult scanned = engine.declaredNames(code, all);
    if (!scanned.ok)
        return scanned;
    for (const QString& name : std::as_const(all)) {
        if (bindable(name))
            names.append(name);
    }
    std::lock_guard lock(mutex);
    if (forKind.size() >= 8)
        forKind.clear();
    forKind.insert(code, names);
    return scanned;
}

// The factory of a script: the code is the body of an arrow function (no arguments
// object, `this` is the global object, as at top level), followed by a dispatch
// function that reads (op 0) or assigns (op 1) the copy's binding number index.
QString factorySource(const QString& code, const QStringList& names)
{
    QString source =
        QStringLiteral("(() => {") + code +
        QStringLiteral("\n;return function (__quillmoor_op, __quillmoor_index, __quillmoor_value) {"
                       " switch (__quillmoor_index) {");
    for (qsizetype i = 0; i < names.size(); ++i) {
        source += QStringLiteral(" case %1: if (__quillmoor_op) %2 = __quillmoor_value; return %2;")
                      .arg(i)
                      .arg(names.at(i));
    }
    source += QStringLiteral(" } }; })");
    return source;
}

// The thread's host. A plain pointer: it stays readable while the thread ends,
// whatever order its thread-local objects go in.
thread_local ScriptHost* t_threadHost = nullptr;
thread_local bool t_releaseHooked = false;
thread_local bool t_inThreadScope = false;

// Releases the thread's host when its thread-local objects are destroyed.
struct ThreadHostReleaser
{
    ThreadHostReleaser() = default;
    ThreadHostReleaser(const ThreadHostReleaser&) = delete;
    ThreadHostReleaser& operator=(const ThreadHostReleaser&) = delete;
    ~ThreadHostReleaser() { ScriptHost::releaseForThisThread(); }
};
thread_local ThreadHostReleaser t_releaser;

} // namespace

struct ScriptHost::Private
{
    Private(Engine mode, Backend kind) : warm(mode == Engine::Warm), kind(kind) {}

    const bool warm;
    const Backend kind;
    QString language = QStringLiteral("JScript");
    int timeout = -1;
    bool allowUI = false;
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
            const ScriptResult scanned = declaredNames(js, kind, code, names);
            if (!scanned.ok)
                return scanned;
            const ScriptResult bound = js.bindFactory(factorySource(code, names), names);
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

ScriptHost& ScriptHost::forThisThread()
{
    if (!t_threadHost) {
        (void)&t_releaser; // made with the first host, so it runs when the thread ends
        t_threadHost = new ScriptHost();
        // The host goes before anything could wait on its thread: on the main thread
        // with the application object, on a QThread as it finishes (QThread::wait()
        // returns before the thread's own thread-local objects are destroyed).
        const QCoreApplication* app = QCoreApplication::instance();
        QThread* thread = t_inThreadScope ? nullptr : QThread::currentThread();
        if (app && app->thread() == thread) {
            qAddPostRoutine(&ScriptHost::releaseForThisThread);
        } else if (thread && !t_releaseHooked) {
            t_releaseHooked = true;
            QObject::connect(thread, &QThread::finished, &ScriptHost::releaseForThisThread);
        }
    }
    return *t_threadHost;
}

void ScriptHost::releaseForThisThread()
{
    delete std::exchange(t_threadHost, nullptr);
}

ScriptHost::ThreadScope::ThreadScope()
{
    t_inThreadScope = true;
}

ScriptHost::ThreadScope::~ThreadScope()
{
    releaseForThisThread();
    t_inThreadScope = false;
}

bool ScriptHost::setLanguage(const QString& language)
{
    if (language != QLatin1String("JScript") && language != QLatin1String("JavaScript"))
        return false;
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
            d->engine->releaseMemory();
            d->charsSinceCollect = 0;
        }
    } catch (...) {
        clean = false;
    }
    if (!clean)
        d->dropEngine();
}

int ScriptHost::enginesMade() const
{
    return d->enginesMade;
}

} // namespace cipher
