// SPDX-License-Identifier: MIT
#include "base/Result.h"
#include "base/Workers.h"

#include <QThread>

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct WorkerCountCase
{
    int jobs;
    qsizetype items;
    int perCore;
    int expected; // -1: perCore for each of the machine's cores, capped by the items
};

int ideal()
{
    return std::max(1, QThread::idealThreadCount());
}

class WorkerCount : public ::testing::TestWithParam<WorkerCountCase>
{};

TEST_P(WorkerCount, jobsOrCoresNeverMoreThanItemsAtLeastOne)
{
    const WorkerCountCase& c = GetParam();
    const int expected =
        c.expected >= 0 ? c.expected : int(std::min<qsizetype>(c.items, qsizetype(ideal()) * c.perCore));
    EXPECT_EQ(base::worker_count(c.jobs, c.items, c.perCore), expected);
}

INSTANTIATE_TEST_SUITE_P(Workers, WorkerCount,
                         ::testing::Values(WorkerCountCase{3, 10, 1, 3}, WorkerCountCase{8, 2, 1, 2},
                                           WorkerCountCase{8, 2, 2, 2}, WorkerCountCase{5, 0, 1, 1},
                                           WorkerCountCase{0, 0, 1, 1}, WorkerCountCase{0, 1, 2, 1},
                                           WorkerCountCase{0, 100000, 1, -1},
                                           WorkerCountCase{0, 100000, 2, -1},
                                           WorkerCountCase{-4, 100000, 1, -1}));

// The results come back in the order of the items even when a later item finishes first, and the
// callback runs on the calling thread.
TEST(InOrder, resultsInItemOrderWhenLaterItemsFinishFirst)
{
    constexpr qsizetype kItems = 4;
    std::promise<void> lastDone;
    std::shared_future<void> lastDoneSeen = lastDone.get_future().share();
    std::mutex mutex;
    std::vector<qsizetype> finished;
    std::vector<qsizetype> delivered;
    std::vector<std::thread::id> deliveredOn;
    base::run_in_order(
        kItems, int(kItems),
        [&](qsizetype i) {
            if (i == 0)
                lastDoneSeen.wait(); // the first item ends only after the last one
            {
                const std::lock_guard lock(mutex);
                finished.push_back(i);
            }
            if (i == kItems - 1)
                lastDone.set_value();
            return i * 10;
        },
        [&](qsizetype result) {
            delivered.push_back(result);
            deliveredOn.push_back(std::this_thread::get_id());
        });
    ASSERT_EQ(finished.size(), size_t(kItems));
    EXPECT_NE(finished.front(), 0); // the order really was turned round
    EXPECT_EQ(finished.back(), 0);
    EXPECT_EQ(delivered, (std::vector<qsizetype>{0, 10, 20, 30}));
    for (const std::thread::id& thread : deliveredOn)
        EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(InOrder, everyItemDoneOnceWithTheCallingThreadHelping)
{
    constexpr qsizetype kItems = 2000;
    std::vector<std::atomic<int>> runs(kItems);
    std::atomic<int> onCaller{0};
    const std::thread::id caller = std::this_thread::get_id();
    const std::vector<qsizetype> results = base::map_in_order(kItems, 3, [&](qsizetype i) {
        ++runs[size_t(i)];
        if (std::this_thread::get_id() == caller)
            ++onCaller;
        return i;
    });
    ASSERT_EQ(results.size(), size_t(kItems));
    for (qsizetype i = 0; i < kItems; ++i) {
        EXPECT_EQ(results[size_t(i)], i);
        EXPECT_EQ(runs[size_t(i)].load(), 1) << i;
    }
    // With one thread in all, the calling thread does every item.
    onCaller = 0;
    const std::vector<qsizetype> alone = base::map_in_order(10, 1, [&](qsizetype i) {
        if (std::this_thread::get_id() == caller)
            ++onCaller;
        return i;
    });
    EXPECT_EQ(alone.size(), 10U);
    EXPECT_EQ(onCaller.load(), 10);
    EXPECT_TRUE(base::map_in_order(0, 4, [](qsizetype i) { return i; }).empty());
}

// An item may wait for an earlier one (items are taken in order), as a page waits for another name of
// the same file: a chain of such waits ends, each item seeing the one before it finished.
TEST(InOrder, itemWaitsForAnEarlierItem)
{
    constexpr qsizetype kItems = 300;
    base::InOrder<qsizetype> pool(kItems);
    pool.start(4, [&](qsizetype i) { return i == 0 ? qsizetype(0) : pool.wait(i - 1) + i; });
    EXPECT_EQ(pool.wait(kItems - 1), kItems * (kItems - 1) / 2);
}

struct CountedScope
{
    static std::atomic<int> made;
    static std::atomic<int> gone;
    static thread_local int held;
    CountedScope()
    {
        ++made;
        ++held;
    }
    ~CountedScope()
    {
        --held;
        ++gone;
    }
    CountedScope(const CountedScope&) = delete;
    CountedScope& operator=(const CountedScope&) = delete;
};
std::atomic<int> CountedScope::made{0};
std::atomic<int> CountedScope::gone{0};
thread_local int CountedScope::held = 0;

// Each worker holds one scope while it works (as a worker holds its script engine), and the pool waits for
// the workers, so every scope is gone when it returns.
TEST(InOrder, eachWorkerHoldsOneScopeUntilThePoolEnds)
{
    CountedScope::made = 0;
    CountedScope::gone = 0;
    std::atomic<int> unscoped{0};
    base::run_in_order<std::function<int(qsizetype)>, std::function<void(int)>, CountedScope>(
        50, 3,
        [&](qsizetype) {
            if (CountedScope::held != 1)
                ++unscoped;
            return 0;
        },
        [](int) {});
    EXPECT_EQ(unscoped.load(), 0);
    EXPECT_EQ(CountedScope::made.load(), 3);
    EXPECT_EQ(CountedScope::gone.load(), 3);
}

// A work that throws is not the end of the program: its item's wait throws it on the calling thread, the
// other items are still done.
TEST(InOrder, anExceptionComesBackFromItsItemsWait)
{
    base::InOrder<int> pool(5);
    pool.start(2, [](qsizetype i) {
        if (i == 2)
            throw std::runtime_error("item two failed");
        return int(i);
    });
    EXPECT_EQ(pool.wait(1), 1);
    EXPECT_THROW(pool.wait(2), std::runtime_error);
    EXPECT_EQ(pool.wait(4), 4);
}

TEST(Result, failureStaysAFailureAndHoldsAnEmptyValue)
{
    const base::Result<QString> done(QStringLiteral("text"));
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(done.error().isEmpty());
    EXPECT_EQ(*done, QStringLiteral("text"));

    const base::Result<QString> failed = base::failure(QStringLiteral("Cannot read \"a\": gone"));
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(bool(failed));
    EXPECT_EQ(failed.error(), QStringLiteral("Cannot read \"a\": gone"));
    EXPECT_TRUE(failed->isEmpty());

    // No message is no success.
    const base::Result<int> silent = base::failure({});
    EXPECT_FALSE(silent.ok());
    EXPECT_EQ(*silent, 0);
    const base::Status silentStatus = base::failure({});
    EXPECT_FALSE(silentStatus.ok());
    EXPECT_TRUE(base::Status().ok());
}

} // namespace
