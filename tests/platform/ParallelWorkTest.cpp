#include "platform/ParallelWork.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Work started from the only thread of a pool has no helper that can start:
// it must still run every item exactly once, on the calling thread.
TEST(ParallelWork, FinishesWhenCalledFromAPoolWithNoThreadToSpare)
{
    // Left alive if the work hangs, so a failure is reported instead of
    // blocking in the pool's destructor.
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(1);
    std::vector<std::atomic<int>> runs(1000);
    std::promise<void> finished;
    pool->start([&] {
        parallelFor(pool, runs.size(), [&runs](std::size_t i) { ++runs[i]; });
        finished.set_value();
    });
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready) << "the work waited on itself";
    for (const std::atomic<int> &count : runs)
        ASSERT_EQ(count.load(), 1);
    delete pool;
}

TEST(ParallelWork, EveryItemRunsOnceAcrossThePoolsThreads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::vector<int> values(10000, 1);
    parallelForEach(&pool, values, [](int &value) { value *= 3; });
    for (int value : values)
        ASSERT_EQ(value, 3);
}

TEST(ParallelWork, AFailureReachesTheCallerAndNoThreadTakesAnotherItem)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<int> begun{0};
    EXPECT_THROW(parallelFor(&pool, 100000,
                             [&begun](std::size_t) {
                                 ++begun;
                                 throw std::runtime_error("unreadable");
                             }),
                 std::runtime_error);
    // Every thread fails on its first item: four helpers and the caller.
    EXPECT_LE(begun.load(), 5);
    // Without a pool the failure comes straight through too.
    EXPECT_THROW(parallelFor(nullptr, 3, [](std::size_t) { throw std::runtime_error("x"); }), std::runtime_error);
}

// Helpers still queued when the work is given up must not run it later: it
// may refer to what was destroyed with it.
TEST(ParallelWork, HelpersThatStartLateDoNotTouchWorkGivenUp)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.start([released] { released.wait(); }); // keeps the only thread busy

    std::atomic<int> ranLate{0};
    {
        std::atomic<bool> given{false};
        ParallelWork work(&pool, 8, [&](std::size_t) {
            if (given)
                ++ranLate;
        }, 4);
        work.join(); // all eight on this thread: the helpers are still queued
        given = true;
    }
    release.set_value();
    pool.waitForDone();
    EXPECT_EQ(ranLate.load(), 0);
}

} // namespace
