// SPDX-License-Identifier: MIT
// The script host over SpiderMonkey (libmozjs 102, 115 or 128), whose optimising JIT runs the
// encoding script several times faster than QJSEngine.
//
// SpiderMonkey allows one context per thread, so each thread has one, shared by
// the engines made on it; each engine is a global object (a realm) of its own in
// that context, and a fresh engine is a new realm.

#include "cipher/MozJsUtf8.h"
#include "cipher/MozJsVersion.h"
#include "cipher/ScriptBackend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/Conversions.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <jsapi.h>
#include <mutex>
#include <optional>
#include <pthread.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace cipher::detail {

namespace {

// Promise jobs are dropped as they are queued: in a fresh engine they would never
// run either, as it is gone before any event loop could run them.
class DroppedJobs final : public mozjs::JobQueueBase
{
public:
    bool enqueuePromiseJob(JSContext*, JS::HandleObject, JS::HandleObject, JS::HandleObject,
                           JS::HandleObject) override
    {
        return true;
    }
    void runJobs(JSContext*) override {}
    bool empty() const override { return true; }

private:
    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return js::MakeUnique<SavedJobQueue>(); }
};

std::atomic<int> g_liveContexts{0};

struct ThreadContext
{
    JSContext* cx = nullptr;
    DroppedJobs jobs;
    std::atomic<bool> stop{false};

    ThreadContext() = default;
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    ~ThreadContext()
    {
        if (cx) {
            JS_DestroyContext(cx);
            --g_liveContexts;
        }
    }
};

// At exit, after the main thread's thread-local hosts are gone: stops the engine's
// helper threads, which would otherwise still run while the library's own static
// objects are destroyed. A context still alive (a thread not yet ended) forbids it.
void shutDownAtExit()
{
    if (g_liveContexts.load() == 0)
        JS_ShutDown();
}

bool onInterrupt(JSContext* cx)
{
    const auto* context = static_cast<const ThreadContext*>(JS_GetContextPrivate(cx));
    return !(context && context->stop.load());
}

// The engine checks its own stack against a quota counted from the top of the
// thread's stack: leave room below it for the C++ frames around the script.
size_t stackQuota()
{
    constexpr size_t kib = 1024;
    size_t quota = 256 * kib;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* lowest = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 && size > 0) {
            constexpr size_t margin = 256 * kib;
            quota = size > 2 * margin ? std::min<size_t>(size - margin, 4 << 20) : size / 2;
        }
        pthread_attr_destroy(&attributes);
    }
    return quota;
}

// SpiderMonkey wants its start and its contexts made one at a time.
std::mutex g_startMutex;
bool g_started = false;
thread_local std::weak_ptr<ThreadContext> t_context;

std::shared_ptr<ThreadContext> threadContext(QString& error)
{
    if (auto existing = t_context.lock())
        return existing;
    std::lock_guard lock(g_startMutex);
    if (!g_started) {
        if (!JS_Init()) {
            error = QStringLiteral("Script engine unavailable: SpiderMonkey did not start");
            return nullptr;
        }
        g_started = true;
        // Should registering fail, the engine is only left for the process's end to reclaim.
        (void)std::atexit(shutDownAtExit);
    }
    auto context = std::make_shared<ThreadContext>();
    context->cx =
        JS_NewContext(0xFFFFFFFFu); // no heap limit of its own: a 10 MB page needs far more than 32 MB
    if (!context->cx) {
        error = QStringLiteral("Script engine unavailable: no SpiderMonkey context");
        return nullptr;
    }
    ++g_liveContexts;
    JS_SetNativeStackQuota(context->cx, stackQuota());
    if (!JS::InitSelfHostedCode(context->cx)) {
        error = QStringLiteral("Script engine unavailable: SpiderMonkey did not initialise");
        return nullptr;
    }
    JS_SetContextPrivate(context->cx, context.get());
    JS::SetJobQueue(context->cx, &context->jobs);
    JS_AddInterruptCallback(context->cx, onInterrupt);
    t_context = context;
    return context;
}

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr,
                              nullptr};

// Strings of this many characters or more go into the engine without a copy.
constexpr qsizetype kExternalFrom = 4096;

// Keeps the characters of a QString alive for as long as the engine's string uses them.
class SharedChars final : public mozjs::ExternalCharsBase
{
public:
    explicit SharedChars(const QString& text) : m_text(text) {}
    const char16_t* chars() const { return reinterpret_cast<const char16_t*>(m_text.constData()); }
    void finalize(char16_t*) const override { delete this; }
    size_t sizeOfBuffer(const char16_t*, mozilla::MallocSizeOf) const override
    {
        return size_t(m_text.size()) * sizeof(char16_t);
    }

private:
    const QString m_text;
};

class MozJsBackend final : public ScriptBackend
{
public:
    MozJsBackend(std::shared_ptr<ThreadContext> context, bool warm)
        : m_context(std::move(context)), m_cx(m_context->cx), m_warm(warm)
    {}

    ScriptResult start()
    {
        JS::RealmOptions options;
        // The host's own collection after a large page would otherwise throw away the
        // compiled cipher with the garbage, and the next page would compile it again.
        options.creationOptions().setPreserveJitCode(true);
        JS::RootedObject global(
            m_cx, JS_NewGlobalObject(m_cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (!global)
            return pendingFailure();
        JSAutoRealm realm(m_cx, global);
        // All standard classes now, not on first use: a page must not change the global object.
        if (!JS::InitRealmStandardClasses(m_cx))
            return pendingFailure();
        m_global.emplace(m_cx, global);

        if (!m_warm) {
            JS::RootedValue caller(m_cx);
            const ScriptResult made = evaluateTo(callerSource(), QStringLiteral("host"), &caller);
            if (!made.ok)
                return made;
            m_caller.emplace(m_cx, caller);
            return success();
        }
        JS::RootedValue maker(m_cx);
        const ScriptResult made = evaluateTo(kernelSource(), QStringLiteral("warm_kernel.js"), &maker);
        if (!made.ok)
            return made;
        JS::RootedValueArray<1> args(m_cx);
        args[0].setObject(*global);
        JS::RootedValue kernel(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, maker, args, &kernel) || !kernel.isObject())
            return pendingFailure();
        JS::RootedObject kernelObject(m_cx, &kernel.toObject());
        JS::RootedValue member(m_cx);
        for (auto [name, slot] : {std::pair{"caller", &m_caller}, std::pair{"restore", &m_restore},
                                  std::pair{"publish", &m_publish}, std::pair{"bind", &m_bind}}) {
            if (!JS_GetProperty(m_cx, kernelObject, name, &member))
                return pendingFailure();
            slot->emplace(m_cx, member);
        }
        return success();
    }

    ScriptResult evaluate(const QString& code, const QString& fileName) override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue value(m_cx);
        const ScriptResult evaluated = evaluateTo(code, fileName, &value);
        return evaluated.ok ? valueResult(value) : evaluated;
    }

    // The global function of that name, or why there is none.
    ScriptResult functionNamed(const QString& function, JS::MutableHandleValue target)
    {
        if (!JS_GetUCProperty(m_cx, *m_global, chars(function), size_t(function.size()), target))
            return pendingFailure();
        if (!target.isObject() || !JS::IsCallable(&target.toObject()))
            return failure(QStringLiteral("%1 is not a function").arg(function));
        return success();
    }

    ScriptResult call(const QString& function, QStringList arguments) override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue target(m_cx);
        if (const ScriptResult found = functionNamed(function, &target); !found.ok)
            return found;
        JS::RootedObject args(m_cx, newStringArray(arguments));
        if (!args)
            return pendingFailure();
        // The engine has its own copies (or shares): the caller's texts can go.
        const qsizetype size = textSize(arguments);
        arguments = QStringList();
        JS::RootedValue result(m_cx);
        const ScriptResult called = callThroughCaller(target, args, &result);
        args = nullptr;
        if (size >= kHugeCallChars)
            releaseMemory();
        else if (size >= kLargeCallChars)
            collectGarbage();
        return called.ok ? valueResult(result) : called;
    }

    ScriptResult callAppendingUtf8(const QString& function, QList<ScriptText> arguments,
                                   QByteArray& out) override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue target(m_cx);
        if (const ScriptResult found = functionNamed(function, &target); !found.ok)
            return found;
        JS::RootedObject args(m_cx, JS::NewArrayObject(m_cx, size_t(arguments.size())));
        if (!args)
            return pendingFailure();
        JS::RootedValue item(m_cx);
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const ScriptText& argument = arguments.at(i);
            JSString* text = argument.isLatin1 ? JS_NewStringCopyN(m_cx, argument.latin1.constData(),
                                                                   size_t(argument.size()))
                                               : newString(argument.text);
            if (!text)
                return pendingFailure();
            item.setString(text);
            if (!JS_SetElement(m_cx, args, uint32_t(i), item))
                return pendingFailure();
        }
        const qsizetype size = textSize(arguments);
        arguments = QList<ScriptText>();
        JS::RootedValue result(m_cx);
        const ScriptResult called = callThroughCaller(target, args, &result);
        args = nullptr;
        if (!called.ok)
            return called;
        ScriptResult appended = success();
        appended.hasValue = !result.isNullOrUndefined();
        if (appended.hasValue) {
            JS::RootedString string(m_cx, JS::ToString(m_cx, result));
            if (!string || !JS_EnsureLinearString(m_cx, string))
                return pendingFailure();
            result.setUndefined();
            append_utf8(m_cx, string, out);
        }
        // After the value is out: the engine's copy of a huge one is garbage by then too.
        if (size >= kHugeCallChars)
            releaseMemory();
        else if (size >= kLargeCallChars)
            collectGarbage();
        return appended;
    }

    ScriptResult declaredNames(const QString& code, QStringList& names) override
    {
        // A scratch realm: the global object of this engine is never reshaped.
        JS::RealmOptions options;
        JS::RootedObject scratch(
            m_cx, JS_NewGlobalObject(m_cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
        if (!scratch)
            return pendingFailure();
        JSAutoRealm realm(m_cx, scratch);
        if (!JS::InitRealmStandardClasses(m_cx))
            return pendingFailure();
        JS::RootedValue scan(m_cx);
        const ScriptResult made = evaluateTo(declaredNamesSource(), QStringLiteral("host"), &scan);
        if (!made.ok)
            return made;
        JS::RootedValueArray<2> args(m_cx);
        args[0].setObject(*scratch);
        JSString* text = newString(code);
        if (!text)
            return pendingFailure();
        args[1].setString(text);
        JS::RootedValue outcome(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, scan, args, &outcome))
            return pendingFailure();
        JS::RootedValue value(m_cx);
        const ScriptResult unpacked = unpackPair(outcome, &value);
        if (!unpacked.ok)
            return unpacked;
        JS::RootedObject list(m_cx, &value.toObject());
        uint32_t count = 0;
        if (!JS::GetArrayLength(m_cx, list, &count))
            return pendingFailure();
        JS::RootedValue name(m_cx);
        for (uint32_t i = 0; i < count; ++i) {
            if (!JS_GetElement(m_cx, list, i, &name) || !name.isString())
                return pendingFailure();
            names.append(toQString(name.toString()));
        }
        return success();
    }

    ScriptResult bindFactory(const QString& source, const QStringList& names) override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue factory(m_cx);
        const ScriptResult compiled = evaluateTo(source, QStringLiteral("code"), &factory);
        if (!compiled.ok)
            return compiled;
        JS::RootedObject list(m_cx, newStringArray(names));
        if (!list)
            return pendingFailure();
        JS::RootedValueArray<1> args(m_cx);
        args[0].setObject(*list);
        JS::RootedValue ignored(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, *m_publish, args, &ignored))
            return pendingFailure();
        m_factory.emplace(m_cx, factory);
        return success();
    }

    ScriptResult loadCopy() override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedObject none(m_cx, JS::NewArrayObject(m_cx, 0));
        if (!none)
            return pendingFailure();
        JS::RootedValue copy(m_cx);
        const ScriptResult made = callThroughCaller(*m_factory, none, &copy);
        if (!made.ok)
            return made;
        JS::RootedValueArray<1> args(m_cx);
        args[0].set(copy);
        JS::RootedValue ignored(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, *m_bind, args, &ignored))
            return pendingFailure();
        return success();
    }

    bool restore() override
    {
        JSAutoRealm realm(m_cx, *m_global);
        JS::RootedValue clean(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, *m_restore, JS::HandleValueArray::empty(), &clean)) {
            JS_ClearPendingException(m_cx);
            return false;
        }
        return clean.isBoolean() && clean.toBoolean();
    }

    void collectGarbage() override { JS_GC(m_cx); }

    void releaseMemory() override
    {
        JS_GC(m_cx);
#ifdef __GLIBC__
        // The engine's strings of a large page come in many pieces of a few kilobytes;
        // freed, they would stay with the process.
        malloc_trim(0);
#endif
    }

    void interrupt() override
    {
        m_context->stop.store(true);
        JS_RequestInterruptCallback(m_cx);
    }

    void clearInterrupt() override
    {
        m_context->stop.store(false);
    }

private:
    static const char16_t* chars(const QString& text)
    {
        static const char16_t empty[] = u"";
        return text.isEmpty() ? empty : reinterpret_cast<const char16_t*>(text.constData());
    }

    // Short texts are copied. A long text of code units up to 255 (the page text, as
    // the driver prepares it) becomes a one-byte string, half the size; others are
    // shared with the engine, not copied.
    JSString* newString(const QString& text)
    {
        const qsizetype size = text.size();
        if (size < kExternalFrom)
            return JS_NewUCStringCopyN(m_cx, chars(text), size_t(size));
        const char16_t* units = chars(text);
        JS::UniqueLatin1Chars bytes(static_cast<JS::Latin1Char*>(JS_string_malloc(m_cx, size_t(size))));
        if (!bytes)
            return nullptr;
        // Narrowed and checked in one pass, which the compiler vectorises; a text with a
        // unit above 255 (rare: the driver has made those references) is shared instead.
        char16_t combined = 0;
        for (qsizetype i = 0; i < size; ++i) {
            combined |= units[i];
            bytes.get()[i] = JS::Latin1Char(units[i]);
        }
        if (combined <= 0xFF)
            return JS_NewLatin1String(m_cx, std::move(bytes), size_t(size));
        bytes.reset();
        auto* shared = new SharedChars(text);
        JSString* string = mozjs::newExternalString(m_cx, shared->chars(), size_t(text.size()), shared);
        if (!string)
            delete shared;
        return string;
    }

    // A new array of the texts; null, with the engine's exception pending, when it cannot be made.
    JSObject* newStringArray(const QStringList& texts)
    {
        JS::RootedObject array(m_cx, JS::NewArrayObject(m_cx, size_t(texts.size())));
        if (!array)
            return nullptr;
        JS::RootedValue item(m_cx);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            JSString* text = newString(texts.at(i));
            if (!text)
                return nullptr;
            item.setString(text);
            if (!JS_SetElement(m_cx, array, uint32_t(i), item))
                return nullptr;
        }
        return array;
    }

    QString toQString(JSString* string)
    {
        const size_t length = JS_GetStringLength(string);
        QString text(qsizetype(length), Qt::Uninitialized);
        if (!JS_CopyStringChars(
                m_cx, mozilla::Range<char16_t>(reinterpret_cast<char16_t*>(text.data()), length), string))
            return {};
        return text;
    }

    QString errorText(JS::HandleValue thrown)
    {
        bool isError = false;
        int line = 0;
        if (thrown.isObject()) {
            JS::RootedObject object(m_cx, &thrown.toObject());
            js::ESClass kind = js::ESClass::Other;
            isError = JS::GetBuiltinClass(m_cx, object, &kind) && kind == js::ESClass::Error;
            JS::RootedValue lineNumber(m_cx);
            if (isError && JS_GetProperty(m_cx, object, "lineNumber", &lineNumber) && lineNumber.isNumber())
                line = int(lineNumber.toNumber());
        }
        QString text = QStringLiteral("exception");
        JS::RootedString string(m_cx, JS::ToString(m_cx, thrown));
        if (string)
            text = toQString(string);
        JS_ClearPendingException(m_cx);
        return errorMessage(isError, line, text);
    }

    // The exception the engine holds, or a failure without one (interrupted, out of memory).
    ScriptResult pendingFailure()
    {
        if (!JS_IsExceptionPending(m_cx))
            return failure(QStringLiteral("Script engine failure"));
        JS::RootedValue thrown(m_cx);
        const bool got = JS_GetPendingException(m_cx, &thrown);
        JS_ClearPendingException(m_cx);
        return failure(got ? errorText(thrown) : QStringLiteral("Script engine failure"));
    }

    ScriptResult valueResult(JS::HandleValue value)
    {
        ScriptResult result = success();
        result.hasValue = !value.isNullOrUndefined();
        if (result.hasValue) {
            JS::RootedString string(m_cx, JS::ToString(m_cx, value));
            if (!string)
                return pendingFailure();
            result.value = toQString(string);
        }
        return result;
    }

    ScriptResult evaluateTo(const QString& code, const QString& fileName, JS::MutableHandleValue value)
    {
        const QByteArray file = fileName.toUtf8();
        JS::CompileOptions options(m_cx);
        options.setFileAndLine(file.constData(), 1);
        JS::SourceText<char16_t> source;
        if (!source.init(m_cx, chars(code), size_t(code.size()), JS::SourceOwnership::Borrowed))
            return pendingFailure();
        if (!JS::Evaluate(m_cx, options, source, value))
            return pendingFailure();
        return success();
    }

    // [ok, value] from the caller helper: a thrown value is told apart from a returned one.
    ScriptResult unpackPair(JS::HandleValue pair, JS::MutableHandleValue value)
    {
        if (!pair.isObject())
            return failure(QStringLiteral("Script engine failure"));
        JS::RootedObject object(m_cx, &pair.toObject());
        JS::RootedValue ok(m_cx);
        if (!JS_GetElement(m_cx, object, 0, &ok) || !JS_GetElement(m_cx, object, 1, value))
            return pendingFailure();
        if (!ok.toBoolean())
            return failure(errorText(value));
        return success();
    }

    ScriptResult callThroughCaller(JS::HandleValue function, JS::HandleObject args,
                                   JS::MutableHandleValue result)
    {
        JS::RootedValueArray<2> callerArgs(m_cx);
        callerArgs[0].set(function);
        callerArgs[1].setObject(*args);
        JS::RootedValue pair(m_cx);
        if (!JS::Call(m_cx, JS::UndefinedHandleValue, *m_caller, callerArgs, &pair))
            return pendingFailure();
        return unpackPair(pair, result);
    }

    // Declared first: the roots below must go before the context.
    std::shared_ptr<ThreadContext> m_context;
    JSContext* const m_cx;
    const bool m_warm;
    std::optional<JS::PersistentRootedObject> m_global;
    std::optional<JS::PersistentRootedValue> m_caller;
    std::optional<JS::PersistentRootedValue> m_restore;
    std::optional<JS::PersistentRootedValue> m_publish;
    std::optional<JS::PersistentRootedValue> m_bind;
    std::optional<JS::PersistentRootedValue> m_factory;
};

} // namespace

std::unique_ptr<ScriptBackend> makeMozJsBackend(bool warm, QString& error)
{
    std::shared_ptr<ThreadContext> context = threadContext(error);
    if (!context)
        return nullptr;
    return started(std::make_unique<MozJsBackend>(std::move(context), warm), error);
}

} // namespace cipher::detail
