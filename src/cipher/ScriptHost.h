// SPDX-License-Identifier: MIT
#pragma once

#include "cipher/ScriptResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace cipher {

// A small script host over an embedded ECMAScript engine: a time limit, add code,
// evaluate, reset. Nothing that could show a dialog is exposed to scripts, nor any
// host object. Nothing outside this class sees the engine. Two engines can stand behind it:
// SpiderMonkey (the default where the build has it; its optimising JIT runs the
// cipher several times faster) and QJSEngine, which needs a QCoreApplication
// (without one every operation gives an error).
//
// Threads: a host belongs to the thread that first uses it and must be used and
// destroyed on that thread only. forThisThread() gives each thread a host of its own.
//
// Warm engine (the default): the engine is made once and kept across reset(), yet
// every load of a script starts from exactly the state a freshly loaded copy has.
//  - A warm engine serves one script: the first addCode after the host is made or
//    reset loads a new copy of it. The code is compiled once, as the body of a
//    factory function, and every load calls that anew, so its top-level statements
//    run again and make new tables, closures and values. Its top-level var and
//    function declarations are published on the global object as accessors onto the
//    loaded copy, so call(), eval(), later addCode and this[name] reach them as
//    globals. A first addCode with another script gets a new engine.
//  - Later addCode and every eval run as global code in the same engine.
//  - The built-in objects are sealed when the engine is made: a script cannot add,
//    remove or reconfigure their properties (sloppy code fails silently, strict code
//    throws). reset() puts back the values scripts gave their writable properties,
//    and those of the global object's own properties, clears the RegExp last-match
//    state and drops the copy; promise jobs are never run, as a fresh engine is gone
//    before any event loop could run them. A page that changed the global object's
//    shape (added, removed or redefined a property, changed its prototype or made it
//    non-extensible) makes reset() discard the engine: the next operation makes a
//    new one.
//  - What a script can tell apart from a fresh engine: the sealed built-ins; its
//    declarations are accessor properties of the global object, which between two
//    loads read as undefined, as they do when its top-level code threw; its
//    top-level let, const and class bindings are not visible to later code; a var
//    that declares a built-in global's name again (var escape) starts undefined in
//    the copy and leaves the global one as it is.
// Fresh engine (Engine::FreshPerReset): reset() destroys the engine and every
// addCode runs as global code; the reference the warm engine is checked against.
class ScriptHost
{
public:
    enum class Engine { Warm, FreshPerReset };
    using Backend = ScriptEngine;

    explicit ScriptHost(Engine engine = Engine::Warm, Backend backend = Backend::Default);
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // The calling thread's warm host, made on first use. It is destroyed when the
    // thread ends, by releaseForThisThread(), or (on the application's main thread)
    // when the application object is destroyed, whichever comes first. A worker
    // that ends after the application object should release it before.
    static ScriptHost& forThisThread();
    // Destroys the calling thread's host and its engine, if it has one.
    static void releaseForThisThread();

    // Held by a plain worker thread (std::thread, not QThread) for as long as it uses
    // forThisThread(): the host goes when the scope ends, and no QThread object is
    // adopted for the thread (Qt never finishes an adopted one, so a hook on it leaks).
    class ThreadScope
    {
    public:
        ThreadScope();
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;
    };

    // Milliseconds; -1 (the default) means no limit. A script still running when
    // the limit passes is interrupted and its operation gives a time-out error.
    void setTimeout(int milliseconds);
    int timeout() const;

    [[nodiscard]] ScriptResult addCode(const QString& code);
    [[nodiscard]] ScriptResult eval(const QString& expression);
    // Calls a global function with string arguments passed as values, so no
    // argument can change what code runs. Arguments handed over with std::move are
    // let go before the result is taken out of the engine, so a large page's text
    // and its ciphertext need not be held at once.
    [[nodiscard]] ScriptResult call(const QString& function, QStringList arguments);
    // The same call, its value appended to out as UTF-8 instead of given as text (value stays empty):
    // a large page's ciphertext is then never held in UTF-16, nor twice. Arguments handed over with
    // std::move are let go as above. Nothing is appended when the call fails or gives no value.
    [[nodiscard]] ScriptResult callAppendingUtf8(const QString& function, QList<ScriptText> arguments,
                                                 QByteArray& out);

    // Collects the engine's garbage and gives the memory freed back to the system (costly: between the
    // pieces of a huge page, so they do not add up).
    void releaseMemory();

    // Discards all code and globals (see above). The time limit stays as set.
    void reset();

    // How many engines this host has made so far (for tests and benchmarks).
    int enginesMade() const;

    // SpiderMonkey where the build has it, unless the environment variable
    // QUILLMOOR_SCRIPT_ENGINE is "qjsengine".
    static Backend defaultBackend();
    static QList<Backend> backends(); // those this build has, the default first
    static QString backendName(Backend backend);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace cipher
