// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cipher::detail {

class ScriptBackend;

// Interrupts the engine from a second thread once the limit has passed: the engine
// runs on the caller's thread and never yields to its event loop, so no timer
// on that thread could fire in time.
class Watchdog
{
public:
    // No limit, and no thread, when milliseconds is not positive.
    Watchdog(ScriptBackend* engine, int milliseconds);
    ~Watchdog() { stop(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Returns true when the limit was reached before the script finished.
    bool stop();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace cipher::detail
