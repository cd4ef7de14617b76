/*
 * Checks the menu that LinkMenuState::menu derives from a Links value. The tests fill in a few
 * plain fields, call the function and compare the titles and flags it returns; fields they leave
 * alone keep their defaults, and those defaults are part of what is tested.
 */
#include "app/LinkMenuState.h"

#include <gtest/gtest.h>

using LinkMenuState::Links;

TEST(LinkMenuState, SyncWindowsNeedsSynchronizeOffAndTwoMarkedPanes)
{
    struct Case {
        bool synchronized;
        int marked;
        bool enabled;
    };
    // Two marked panes are the threshold: with synchronize off, 1 is refused and 2 accepted, while
    // with it on even 5 are refused. The -1 row keeps a negative count from passing as enough.
    const Case cases[] = {
        {true, 0, false}, {true, 2, false}, {true, 5, false}, {false, 0, false},
        {false, 1, false}, {false, 2, true}, {false, 4, true}, {false, -1, false},
    };
    for (const Case &c : cases) {
        Links links;
        links.synchronized = c.synchronized;
        links.markedPanes = c.marked;
        EXPECT_EQ(LinkMenuState::menu(links).syncWindowsEnabled, c.enabled)
            << "synchronized " << c.synchronized << ", " << c.marked << " marked";
    }
}

TEST(LinkMenuState, UnlinkWindowsOnlyWhilePanesAreLinked)
{
    Links links;
    EXPECT_FALSE(LinkMenuState::menu(links).showsUnlinkWindows);
    links.hasLinkedSelection = true;
    EXPECT_TRUE(LinkMenuState::menu(links).showsUnlinkWindows);
}

TEST(LinkMenuState, LinkedScansOfferUnlinkingAndNoLandmarks)
{
    Links links;
    links.hasComparisonScans = true;
    const LinkMenuState::Menu apart = LinkMenuState::menu(links);
    EXPECT_EQ(apart.scanButtonTitle, "Sync Current & Prior Scans");
    EXPECT_TRUE(apart.scanButtonEnabled);
    EXPECT_TRUE(apart.showsLandmarks);
    EXPECT_TRUE(apart.landmarksEnabled);

    links.hasScanOffset = true;
    const LinkMenuState::Menu linked = LinkMenuState::menu(links);
    EXPECT_EQ(linked.scanButtonTitle, "Unlink Current & Prior Scans");
    EXPECT_FALSE(linked.showsLandmarks);

    // Assigning {} resets the comparison scans along with the offset. Landmarks are then shown but
    // disabled, unlike the linked case, which hides them.
    links = {};
    const LinkMenuState::Menu single = LinkMenuState::menu(links);
    EXPECT_FALSE(single.scanButtonEnabled) << "no prior study to link with";
    EXPECT_TRUE(single.showsLandmarks);
    EXPECT_FALSE(single.landmarksEnabled);
}
