#include "app/StatusBarRoom.h"

#include <gtest/gtest.h>

// The bar of the smallest window holds the strip and the notices whole:
// first "Study Database" shows its symbol alone, then the message and the
// activity line share what is left, and last the cursor readout makes way.
TEST(StatusBarRoom, WhatGivesWayAndInWhichOrder)
{
    using Fit = StatusBarRoom::Fit;
    const StatusBarRoom bar{120, 30, 700, 100, 60, 100};
    struct Case {
        int available;
        Fit fit;
    };
    const Case cases[] = {
        {1080, {false, 100, 60, true}}, // room for everything
        {1079, {true, 100, 60, true}},  // the symbol alone makes room
        {990, {true, 100, 60, true}},
        {950, {true, 60, 60, true}},    // 120 left: the activity needs no more than half
        {900, {true, 35, 35, true}},    // 70 left, shared
        {830, {true, 0, 0, true}},      // nothing left for either
        {829, {true, 0, 0, false}},     // the readout makes way last
        {500, {true, 0, 0, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bar.fit(c.available), c.fit) << c.available;

    // A short message stays whole while the activity line takes the rest.
    const StatusBarRoom shortMessage{120, 30, 700, 40, 200, 100};
    EXPECT_EQ(shortMessage.fit(950), (Fit{true, 40, 80, true}));
    // No message, no activity: only the database button can give way.
    const StatusBarRoom bare{120, 30, 700, 0, 0, 100};
    EXPECT_EQ(bare.fit(900), (Fit{true, 0, 0, true}));
    EXPECT_EQ(bare.fit(920), (Fit{false, 0, 0, true}));
}
