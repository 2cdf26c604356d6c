// SPDX-License-Identifier: MIT
// The per-thread hosts: one warm host for each thread that asks, gone when the
// thread (or the application, or a ThreadScope) ends.

#include "cipher/ScriptHost.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace cipher {

namespace {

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

} // namespace cipher
