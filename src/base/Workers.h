// SPDX-License-Identifier: MIT
#pragma once

#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Work over a list of items on a few threads, results in the order of the items. Every loop of the program
// that spreads items over threads goes through here, so the thread count rule and the order of results are
// the same everywhere.
namespace base {

// How many threads work on items: jobs when positive, else perCore for each core (more than one where the
// work mostly waits on a device); never more than there are items, and at least one.
inline int worker_count(int jobs, qsizetype items, int perCore = 1)
{
    const qsizetype wanted = jobs > 0 ? jobs : qsizetype(std::max(1, QThread::idealThreadCount())) * perCore;
    return int(std::clamp<qsizetype>(items, 1, wanted));
}

// What a worker thread holds while it works, when it needs nothing.
struct NoThreadScope
{};

// Runs work(i) for every i in [0, count) on `threads` worker threads started at once. The items are taken
// one at a time in increasing order, so when item i is being worked on, every earlier item is being worked
// on or done: the work of item i may wait() for an earlier one. Each worker holds a Scope (default-made) for
// as long as it runs. Going out of scope starts no further item and waits for those running. An exception
// of the work is thrown again by wait() for its item.
template<typename Result, typename Scope = NoThreadScope> class InOrder
{
public:
    using Work = std::function<Result(qsizetype)>;

    explicit InOrder(qsizetype count) : m_slots(size_t(std::max<qsizetype>(count, 0))) {}
    ~InOrder() { finish(); }
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    // Starts the workers; once only.
    void start(int threads, Work work)
    {
        m_work = std::move(work);
        const qsizetype count = qsizetype(m_slots.size());
        for (qsizetype t = 0; t < std::min<qsizetype>(threads, count); ++t)
            m_workers.emplace_back([this] {
                [[maybe_unused]] const Scope scope;
                runItems();
            });
    }

    // Blocks until item i is done; its result, which stays where it is until this object goes.
    Result& wait(qsizetype i)
    {
        Slot& slot = m_slots[size_t(i)];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return slot.done; });
        }
        if (slot.thrown)
            std::rethrow_exception(slot.thrown);
        return *slot.result;
    }

    // Starts no further item and waits for the workers to end (and their scopes to go).
    void finish()
    {
        m_next = qsizetype(m_slots.size());
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }

    // Works on items on the calling thread too, until none is left (no Scope is made for it).
    void help() { runItems(); }

private:
    struct Slot
    {
        std::optional<Result> result; // a result type need not have an empty value
        std::exception_ptr thrown;
        bool done = false;
    };

    void runItems()
    {
        const qsizetype count = qsizetype(m_slots.size());
        for (qsizetype i = m_next++; i < count; i = m_next++) {
            Slot& slot = m_slots[size_t(i)];
            try {
                slot.result.emplace(m_work(i));
            } catch (...) {
                slot.thrown = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                slot.done = true;
            }
            m_changed.notify_all();
        }
    }

    std::vector<Slot> m_slots;
    Work m_work;
    std::atomic<qsizetype> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
};

// work(i) for every i in [0, count) on `threads` threads (the calling one among them); the results in the
// order of i.
template<typename Work> auto map_in_order(qsizetype count, int threads, Work work)
{
    using Result = std::invoke_result_t<Work&, qsizetype>;
    InOrder<Result> pool(count);
    pool.start(threads - 1, std::move(work));
    pool.help();
    std::vector<Result> results;
    results.reserve(size_t(std::max<qsizetype>(count, 0)));
    for (qsizetype i = 0; i < count; ++i)
        results.push_back(std::move(pool.wait(i)));
    return results;
}

// work(i) on `threads` worker threads, and done(result) on the calling thread for every i in order, each as
// soon as its item and those before it are done.
template<typename Work, typename Done, typename Scope = NoThreadScope>
void run_in_order(qsizetype count, int threads, Work work, Done done)
{
    using Result = std::invoke_result_t<Work&, qsizetype>;
    InOrder<Result, Scope> pool(count);
    pool.start(threads, std::move(work));
    for (qsizetype i = 0; i < count; ++i)
        done(pool.wait(i));
}

} // namespace base
