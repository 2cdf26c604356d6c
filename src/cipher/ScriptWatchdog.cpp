// SPDX-License-Identifier: MIT
#include "cipher/ScriptWatchdog.h"

#include "cipher/ScriptBackend.h"

#include <chrono>

namespace cipher::detail {

// No thread is started when the limit is zero or negative; stop() then finds nothing joinable and
// reports false.
Watchdog::Watchdog(ScriptBackend* engine, int milliseconds)
{
    if (milliseconds <= 0)
        return;
    m_thread = std::thread([this, engine, milliseconds] {
        std::unique_lock lock(m_mutex);
        // The predicate is checked under the mutex, so a stop() that sets m_finished before the
        // wait begins, or a spurious wakeup, never counts as a time-out; only a real time-out sets
        // m_fired and interrupts.
        if (!m_done.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; })) {
            m_fired = true;
            engine->interrupt();
        }
    });
}

bool Watchdog::stop()
{
    // After the first join the thread is no longer joinable, so the destructor's second call only
    // returns m_fired.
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

} // namespace cipher::detail
