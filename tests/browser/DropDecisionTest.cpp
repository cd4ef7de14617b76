/*
 * Checks how a drag over a pane is turned into an allowed operation and a border, and how a drop
 * is then carried out. DropDecision::enter and DropDecision::perform get the same payloads and
 * functions; the Recorder supplies those functions and counts the series accepted and the panes
 * swapped. The counts show whether a drop reached the right function, or none at all.
 */
#include "browser/DropDecision.h"

#include <gtest/gtest.h>

namespace {

// The series and pane payloads below copy this session, so it must stay defined before them:
// globals in one source file are initialised in order of definition.
const QUuid session = QUuid::createUuid();
const BrowserSeries series{session, BrowserSeries::Volume{QUuid::createUuid()}, false};
const PaneDrag pane{session, 2};

// Functions that answer with the given mode and swap verdict, counting the performs.
struct Recorder {
    SeriesDropMode mode = SeriesDropMode::assign;
    bool swappable = true;
    int accepted = 0;
    int swapped = 0;

    // The lambdas capture this, so the recorder must outlive them. They read mode and swappable
    // when called, and a later change to either field shows through. The comma expressions count
    // the call and then report success.
    DropFunctions functions()
    {
        return {[this](const BrowserSeries &) { return ++accepted, true; },
                [this](const BrowserSeries &) { return mode; },
                [this](const PaneDrag &) { return swappable; },
                [this](const PaneDrag &) { return ++swapped, true; }};
    }
};

} // namespace

TEST(DropDecision, SeriesModesChooseOperationAndBorder)
{
    struct Case {
        SeriesDropMode mode;
        DragOperation operation;
        DropBorder border;
    };
    // All three usable modes allow a copy, but only fusion gets the accent border; reviewFusion
    // looks the same as assign.
    const Case cases[] = {
        {SeriesDropMode::fusion, DragOperation::copy, DropBorder::accent},
        {SeriesDropMode::assign, DragOperation::copy, DropBorder::grey},
        {SeriesDropMode::reviewFusion, DragOperation::copy, DropBorder::grey},
        {SeriesDropMode::unavailable, DragOperation::none, DropBorder::none},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        recorder.mode = c.mode;
        const DropDecision decision = DropDecision::enter(true, {std::nullopt, series}, recorder.functions());
        EXPECT_EQ(decision.allowed, c.operation) << int(c.mode);
        EXPECT_EQ(decision.border, c.border) << int(c.mode);
    }
}

TEST(DropDecision, PaneDragsSwapOrAreRefused)
{
    Recorder recorder;
    const DropDecision allowed = DropDecision::enter(true, {pane, std::nullopt}, recorder.functions());
    EXPECT_EQ(allowed.allowed, DragOperation::move);
    EXPECT_EQ(allowed.border, DropBorder::grey);
    // The count of 1 after both calls shows that enter only asks whether a swap is possible, while
    // perform does it.
    EXPECT_TRUE(DropDecision::perform(true, {pane, std::nullopt}, recorder.functions()));
    EXPECT_EQ(recorder.swapped, 1);
    EXPECT_EQ(recorder.accepted, 0);

    // Its own cell: the pane drag carries no series, so it is refused.
    recorder.swappable = false;
    EXPECT_EQ(DropDecision::enter(true, {pane, std::nullopt}, recorder.functions()).allowed, DragOperation::none);
}

TEST(DropDecision, ForeignDragsMissingPayloadsAndMissingFunctionsAreRefused)
{
    Recorder recorder;
    // The first argument is false here, which refuses the drag although both payloads and working
    // functions are present.
    EXPECT_EQ(DropDecision::enter(false, {pane, series}, recorder.functions()).border, DropBorder::none);
    EXPECT_FALSE(DropDecision::perform(false, {pane, series}, recorder.functions()));
    EXPECT_EQ(DropDecision::enter(true, {}, recorder.functions()).allowed, DragOperation::none);
    EXPECT_FALSE(DropDecision::perform(true, {}, recorder.functions()));
    // Empty functions must lead to a refusal: calling an empty std::function would throw.
    EXPECT_EQ(DropDecision::enter(true, {pane, series}, DropFunctions{}).allowed, DragOperation::none);
    EXPECT_FALSE(DropDecision::perform(true, {pane, series}, DropFunctions{}));
    EXPECT_EQ(recorder.accepted + recorder.swapped, 0);
}
