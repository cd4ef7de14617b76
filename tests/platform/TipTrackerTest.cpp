#include "platform/TipTracker.h"

#include <gtest/gtest.h>

namespace {

// A tracker over a clock, a pointer and an eligibility the test sets.
struct TipFixture {
    qint64 now = 0;
    QPoint pointer{100, 100};
    bool eligible = true;
    TipTracker tracker{{[this] { return now; }, [this] { return pointer; }, [this] { return eligible; }}};

    void restAt(QPoint point, qint64 at)
    {
        now = at;
        pointer = point;
        tracker.refresh();
    }
    void advanceTo(qint64 at)
    {
        now = at;
        tracker.showIfDue();
    }
};

using State = TipTracker::State;

} // namespace

TEST(TipTracker, ShowsOnlyAfterTheFullSecondAtOnePoint)
{
    TipFixture tip;
    tip.restAt({100, 100}, 0);
    EXPECT_EQ(tip.tracker.state(), State::pending);
    tip.advanceTo(900);
    EXPECT_EQ(tip.tracker.state(), State::pending) << "no tip after 0.9 s";
    EXPECT_EQ(tip.tracker.remainingDelay(), 100);

    // Moving on at 0.9 s starts the second again.
    tip.restAt({101, 100}, 900);
    tip.advanceTo(1000);
    EXPECT_EQ(tip.tracker.state(), State::pending);
    tip.advanceTo(1899);
    EXPECT_EQ(tip.tracker.state(), State::pending);
    tip.advanceTo(1900);
    EXPECT_EQ(tip.tracker.state(), State::shown);
    EXPECT_EQ(tip.tracker.anchor(), QPoint(101, 100));
    EXPECT_EQ(tip.tracker.remainingDelay(), -1);
}

TEST(TipTracker, StaysWhileThePointerStaysExactlyAtTheAnchor)
{
    TipFixture tip;
    tip.restAt({100, 100}, 0);
    tip.advanceTo(1000);
    ASSERT_EQ(tip.tracker.state(), State::shown);

    tip.restAt({100, 100}, 1500); // a move event reporting the same point
    EXPECT_EQ(tip.tracker.state(), State::shown);

    tip.restAt({100, 101}, 1600); // one point further: hidden, pending again
    EXPECT_EQ(tip.tracker.state(), State::pending);
    tip.advanceTo(2600);
    EXPECT_EQ(tip.tracker.state(), State::shown);
    EXPECT_EQ(tip.tracker.anchor(), QPoint(100, 101));
}

TEST(TipTracker, ARestAtTheSamePointDoesNotRestartThePendingDelay)
{
    TipFixture tip;
    tip.restAt({100, 100}, 0);
    tip.restAt({100, 100}, 600);
    tip.advanceTo(1000);
    EXPECT_EQ(tip.tracker.state(), State::shown);
}

TEST(TipTracker, StoppingForgetsTheAnchorUntilTheNextRest)
{
    TipFixture tip;
    tip.restAt({100, 100}, 0);
    tip.advanceTo(1000);
    tip.tracker.stop(); // a click or a key press
    EXPECT_EQ(tip.tracker.state(), State::idle);
    EXPECT_FALSE(tip.tracker.anchor().has_value());
    tip.advanceTo(5000);
    EXPECT_EQ(tip.tracker.state(), State::idle) << "no tip comes back by itself";

    tip.restAt({100, 100}, 5000); // the same point counts as a new rest
    tip.advanceTo(6000);
    EXPECT_EQ(tip.tracker.state(), State::shown);
}

TEST(TipTracker, DisablingHidesAndKeepsTipsAway)
{
    TipFixture tip;
    tip.restAt({100, 100}, 0);
    tip.advanceTo(1000);
    tip.tracker.setEnabled(false);
    EXPECT_EQ(tip.tracker.state(), State::idle);
    tip.restAt({120, 100}, 1100);
    EXPECT_EQ(tip.tracker.state(), State::idle);

    tip.tracker.setEnabled(true);
    tip.restAt({120, 100}, 1200);
    tip.advanceTo(2200);
    EXPECT_EQ(tip.tracker.state(), State::shown);
}

TEST(TipTracker, NoTipWithoutEligibility)
{
    // A held button or an inactive window at the rest starts nothing.
    TipFixture held;
    held.eligible = false;
    held.restAt({100, 100}, 0);
    held.advanceTo(1000);
    EXPECT_EQ(held.tracker.state(), State::idle);

    // Eligibility lost during the delay (another window on top, the window
    // inactive) stops at the due time.
    TipFixture covered;
    covered.restAt({100, 100}, 0);
    covered.eligible = false;
    covered.advanceTo(1000);
    EXPECT_EQ(covered.tracker.state(), State::idle);

    // A pointer that left the anchor without a move being seen.
    TipFixture moved;
    moved.restAt({100, 100}, 0);
    moved.pointer = {140, 100};
    moved.advanceTo(1000);
    EXPECT_EQ(moved.tracker.state(), State::idle);

    // Without an eligibility function nothing is ever eligible.
    TipTracker bare({[] { return qint64(0); }, [] { return QPoint(); }, {}});
    bare.refresh();
    EXPECT_EQ(bare.state(), State::idle);
}

TEST(TipTracker, PanelFrameSitsBelowTheControlInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize text(80, 14);
    struct Case {
        const char *what;
        QRect control;
        QRect visible;
        QRect expected;
    };
    const Case cases[] = {
        {"left-aligned, 4 below the bottom edge", {100, 50, 39, 35}, screen, {100, 89, 94, 22}},
        {"right edge of the screen: moved left", {1900, 50, 39, 35}, screen, {1826, 89, 94, 22}},
        {"left of the visible frame: starts at its edge", {-20, 50, 39, 35}, screen, {0, 89, 94, 22}},
        {"second screen to the right", {1930, 10, 39, 35}, {1920, 0, 1280, 1024}, {1930, 49, 94, 22}},
        {"wider than the screen: the right edge wins", {10, 10, 39, 35}, {0, 0, 50, 50}, {-44, 49, 94, 22}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tipPanelFrame(c.control, text, c.visible), c.expected) << c.what;
}
