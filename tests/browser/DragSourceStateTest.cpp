#include "browser/DragSourceState.h"

#include <gtest/gtest.h>

namespace {

using Payload = DragSourceState::Payload;

DragSourceState configured(bool click, bool modified)
{
    DragSourceState state;
    state.setConfig(DragSourceState::Config{click, modified});
    return state;
}

} // namespace

TEST(DragSourceState, ThresholdSeparatesClicksFromDrags)
{
    DragSourceState state = configured(true, false);
    state.press({10, 10});
    EXPECT_EQ(state.move({12.9, 10}, false), std::nullopt);
    EXPECT_EQ(state.move({10, 12.9}, false), std::nullopt);
    EXPECT_TRUE(state.release(true));
    EXPECT_FALSE(state.isPressed());

    state.press({10, 10});
    EXPECT_EQ(state.move({13, 10}, false), Payload::item);
    state.dragStarted();
    // The release that ends the drag clicks nothing.
    EXPECT_FALSE(state.release(true));

    // Diagonal distance counts: (2.4, 1.8) is exactly 3.
    state.press({0, 0});
    EXPECT_EQ(state.move({2.4, 1.8}, false), Payload::item);
}

TEST(DragSourceState, ReleaseClicksOnlyInsideWithAClick)
{
    DragSourceState withClick = configured(true, false);
    withClick.press({0, 0});
    EXPECT_FALSE(withClick.release(false));
    EXPECT_FALSE(withClick.release(true)); // no press pending any more

    DragSourceState withoutClick = configured(false, false);
    withoutClick.press({0, 0});
    EXPECT_FALSE(withoutClick.release(true));
}

TEST(DragSourceState, ModifierIsReadAtTheThreshold)
{
    DragSourceState state = configured(true, true);
    state.press({0, 0});
    EXPECT_EQ(state.move({1, 0}, false), std::nullopt);
    EXPECT_EQ(state.move({3, 0}, true), Payload::modifiedItem);
    EXPECT_EQ(state.move({3, 0}, false), Payload::item);

    // Without a modified item an Alt drag carries the item.
    DragSourceState plain = configured(true, false);
    plain.press({0, 0});
    EXPECT_EQ(plain.move({0, 5}, true), Payload::item);
}

TEST(DragSourceState, RightPressNeedsAModifiedItemAndNeverClicks)
{
    DragSourceState plain = configured(true, false);
    plain.rightPress({0, 0});
    EXPECT_FALSE(plain.isPressed());
    EXPECT_EQ(plain.move({10, 0}, true), std::nullopt);

    DragSourceState fusion = configured(true, true);
    fusion.rightPress({0, 0});
    EXPECT_EQ(fusion.move({0, 4}, true), Payload::modifiedItem);
    fusion.rightRelease();
    EXPECT_FALSE(fusion.isPressed());
    EXPECT_FALSE(fusion.release(true));
}

TEST(DragSourceState, UnconfiguredOrUnencodedPressStaysPending)
{
    DragSourceState state;
    state.press({0, 0});
    EXPECT_EQ(state.move({10, 0}, false), std::nullopt);
    EXPECT_TRUE(state.isPressed());
    // Configured later, the same press may still become a drag.
    state.setConfig(DragSourceState::Config{false, false});
    EXPECT_EQ(state.move({10, 0}, false), Payload::item);
    // A payload that failed to encode: no dragStarted, so the next move tries again.
    EXPECT_EQ(state.move({11, 0}, false), Payload::item);
}
