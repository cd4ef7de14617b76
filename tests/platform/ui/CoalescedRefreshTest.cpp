/*
 * Drives CoalescedRefresh through the event loop and counts how often its callback runs.
 * schedule() only queues a run, nextTurn() delivers what is queued, and pending() tells whether a
 * run is still owed. The other tests cover the ways a run is dropped, brought forward, held back
 * or lost with its context object.
 */
#include "platform/ui/CoalescedRefresh.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CoalescedRefreshTest : ::testing::Test {
    void SetUp() override { widgettest::ensureApplication(); }

    // Lets every call queued so far run.
    static void nextTurn()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(CoalescedRefreshTest, ABurstOfSchedulesRunsOnceOnTheNextTurn)
{
    QObject context;
    int runs = 0;
    CoalescedRefresh refresh(&context, [&] { ++runs; });
    refresh.schedule();
    refresh.schedule();
    refresh.schedule();
    EXPECT_EQ(runs, 0) << "not at once";
    EXPECT_TRUE(refresh.pending());
    nextTurn();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(refresh.pending());
    refresh.schedule();
    nextTurn();
    EXPECT_EQ(runs, 2) << "a later burst runs again";
}

TEST_F(CoalescedRefreshTest, ARefreshThatSchedulesAgainRunsOnTheTurnAfter)
{
    QObject context;
    int runs = 0;
    // Declared before the object is made, so that the callback can capture it by reference and
    // reach the refresh it belongs to.
    std::unique_ptr<CoalescedRefresh> refresh;
    refresh = std::make_unique<CoalescedRefresh>(&context, [&] {
        // Only the first run schedules another, so the count settles at 2 instead of growing with
        // each turn.
        if (++runs == 1)
            refresh->schedule();
    });
    refresh->schedule();
    nextTurn();
    // A run queued during delivery may still be delivered in the same turn, so 1 and 2 are both
    // right here; after the next turn it must be exactly 2.
    EXPECT_GE(runs, 1);
    nextTurn();
    EXPECT_EQ(runs, 2);
}

TEST_F(CoalescedRefreshTest, CancelAndRunNowDropTheQueuedRun)
{
    QObject context;
    int runs = 0;
    CoalescedRefresh refresh(&context, [&] { ++runs; });
    refresh.schedule();
    refresh.cancel();
    EXPECT_FALSE(refresh.pending());
    nextTurn();
    EXPECT_EQ(runs, 0) << "the view refreshed by itself";

    refresh.runNow();
    EXPECT_EQ(runs, 0) << "nothing pending, nothing run";
    refresh.schedule();
    refresh.runNow();
    EXPECT_EQ(runs, 1);
    nextTurn();
    EXPECT_EQ(runs, 1) << "not again on the next turn";
}

TEST_F(CoalescedRefreshTest, AHeldRefreshStaysPendingAndSchedulesAddNothing)
{
    QObject context;
    int runs = 0;
    bool held = true;
    // The third argument is the hold: while it returns true, a turn leaves the refresh pending
    // without running it.
    CoalescedRefresh refresh(&context, [&] { ++runs; }, [&] { return held; });
    refresh.schedule();
    nextTurn();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(refresh.pending());
    held = false;
    // The refresh is still pending, so this queues no new turn even though the hold has ended;
    // only runNow() below releases it.
    refresh.schedule();
    nextTurn();
    EXPECT_EQ(runs, 0) << "still waiting for the view to refresh by itself";
    refresh.runNow();
    EXPECT_EQ(runs, 1);
}

TEST_F(CoalescedRefreshTest, NothingRunsOnceTheContextIsGone)
{
    int runs = 0;
    auto context = std::make_unique<QObject>();
    CoalescedRefresh refresh(context.get(), [&] { ++runs; });
    refresh.schedule();
    context.reset();
    nextTurn();
    EXPECT_EQ(runs, 0);
}

} // namespace
