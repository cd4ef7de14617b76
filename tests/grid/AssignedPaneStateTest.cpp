/*
 * Checks the value that AssignedPaneState::of computes from an optional series, a requested frame
 * and three flags: text visible, pane selected, swap handle present. The tests build their series
 * with captures() and compare the returned fields. The last test calls the static text and size
 * helpers directly.
 */
#include "grid/AssignedPaneState.h"

#include "volume/Volume.h"

#include <gtest/gtest.h>

namespace {

using Content = AssignedPaneState::Content;

// planarFrame must be below frames, because the index into series.frames is unchecked; the default
// -1 leaves every frame without a planar volume.
ReferenceSeries captures(int frames, int planarFrame = -1)
{
    ReferenceSeries series;
    series.id = QStringLiteral("1.2.3");
    series.frames.resize(std::size_t(frames));
    if (planarFrame >= 0) {
        Volume::Parameters p;
        p.modality = QStringLiteral("NM");
        p.size = {1, 1, 1};
        p.voxels = {0};
        series.frames[std::size_t(planarFrame)].planarVolume = Volume::create(std::move(p));
    }
    return series;
}

} // namespace

TEST(AssignedPaneState, ContentFollowsTheShownFrame)
{
    // No series and a series without frames both fall back to the viewport. Otherwise the shown
    // frame alone decides: with a planar volume only on frame 1, frame 0 stays a capture.
    EXPECT_EQ(AssignedPaneState::of(std::nullopt, 0, true, false, true).content, Content::viewport);
    EXPECT_EQ(AssignedPaneState::of(captures(0), 0, true, false, true).content, Content::viewport);
    EXPECT_EQ(AssignedPaneState::of(captures(3), 1, true, false, true).content, Content::capture);
    EXPECT_EQ(AssignedPaneState::of(captures(3, 1), 1, true, false, true).content, Content::planar);
    EXPECT_EQ(AssignedPaneState::of(captures(3, 1), 0, true, false, true).content, Content::capture);
}

TEST(AssignedPaneState, FrameStepsStopAtTheEnds)
{
    struct Case {
        int frames;
        int referenceFrame;
        int shown;
        bool previous;
        bool next;
    };
    // The step flags follow the clamped frame, not the requested one: 9 of 5 frames shows 4, so
    // only the previous step is enabled.
    const Case cases[] = {
        {5, 0, 0, false, true},
        {5, 2, 2, true, true},
        {5, 4, 4, true, false},
        {5, 9, 4, true, false}, // beyond the last frame: the last
        {5, -3, 0, false, true},
        {1, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        const AssignedPaneState state = AssignedPaneState::of(captures(c.frames), c.referenceFrame, true, false, true);
        EXPECT_EQ(state.frame, c.shown) << c.frames << " " << c.referenceFrame;
        EXPECT_EQ(state.previousEnabled, c.previous) << c.frames << " " << c.referenceFrame;
        EXPECT_EQ(state.nextEnabled, c.next) << c.frames << " " << c.referenceFrame;
    }
}

TEST(AssignedPaneState, ControlsNeedTextVisibility)
{
    const AssignedPaneState shown = AssignedPaneState::of(captures(2), 0, true, true, true);
    EXPECT_TRUE(shown.assignButton);
    EXPECT_TRUE(shown.cornerTexts);
    EXPECT_TRUE(shown.frameStepper);
    EXPECT_TRUE(shown.selectionBorder);
    // The border also needs the selection flag; visible text alone doesn't draw it.
    EXPECT_FALSE(AssignedPaneState::of(captures(2), 0, true, false, true).selectionBorder);

    const AssignedPaneState hidden = AssignedPaneState::of(captures(2), 0, false, true, true);
    EXPECT_FALSE(hidden.assignButton);
    EXPECT_FALSE(hidden.cornerTexts);
    EXPECT_FALSE(hidden.frameStepper);
    EXPECT_FALSE(hidden.selectionBorder);

    // The assign button stands left of the grid's swap handle when there is one.
    EXPECT_EQ(AssignedPaneState::of(std::nullopt, 0, true, false, true).assignTrailingPadding, 68);
    EXPECT_EQ(AssignedPaneState::of(std::nullopt, 0, true, false, false).assignTrailingPadding, 40);
}

TEST(AssignedPaneState, PopoverTexts)
{
    // The height is 64 plus 30 per entry, capped at 320: 8 entries give 304, while 9 would give
    // 334.
    EXPECT_EQ(AssignedPaneState::popoverHeight(0), 64);
    EXPECT_EQ(AssignedPaneState::popoverHeight(2), 124);
    EXPECT_EQ(AssignedPaneState::popoverHeight(8), 304);
    EXPECT_EQ(AssignedPaneState::popoverHeight(9), 320);
    // The largest size_t must hit the cap too; a plain 64 + 30 * count would wrap round to 34.
    EXPECT_EQ(AssignedPaneState::popoverHeight(std::size_t(-1)), 320);
    EXPECT_EQ(AssignedPaneState::heading(2), QStringLiteral("Series for pane 2"));
    Volume::Parameters p;
    p.modality = QStringLiteral("CT");
    p.name = QStringLiteral("Chest");
    p.size = {1, 1, 1};
    p.voxels = {0};
    EXPECT_EQ(AssignedPaneState::volumeTitle(*Volume::create(std::move(p))), QString::fromUtf8("CT \u00b7 Chest"));
}
