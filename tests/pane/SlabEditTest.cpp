/*
 * Checks the edits behind a slab control: switching it on or off, entering a thickness and
 * choosing a mode. SlabEdit reads the current slab through one callback and hands the changed one
 * to another, so the owner's slab is the one that counts. A thickness of 0 means a single plane,
 * and entered values are held to 1 to 50 mm.
 */
#include "pane/SlabEdit.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The pane's slab as its owner keeps it, with a count of writes.
struct StoredSlab {
    SlabSettings slab = SlabSettings::single();
    int writes = 0;
    // Both callbacks capture this, so a StoredSlab must stay where it was built: the edit in a
    // copy would still write to the original.
    SlabEdit edit{[this] { return slab; },
                  [this](const SlabSettings &written) {
                      slab = written;
                      ++writes;
                  }};
};

} // namespace

TEST(SlabEdit, SwitchSetsOneMillimetreOrASinglePlaneAndKeepsTheMode)
{
    StoredSlab stored;
    stored.slab = {0, SlabMode::average};
    EXPECT_FALSE(stored.edit.isOn());
    stored.edit.setOn(true);
    EXPECT_EQ(stored.slab, (SlabSettings{1, SlabMode::average}));
    EXPECT_TRUE(stored.edit.isOn());

    // Switching off drops the 12 mm but keeps the mode.
    stored.slab = {12, SlabMode::minimum};
    stored.edit.setOn(false);
    EXPECT_EQ(stored.slab, (SlabSettings{0, SlabMode::minimum}));
}

TEST(SlabEdit, EntriesAreClampedToOneToFiftyAndNonFiniteOnesIgnored)
{
    struct Case {
        double entered;
        float stored;
    };
    // 0 and -5 rise to 1 instead of switching the slab off, and 12.5 shows that fractions are
    // kept.
    const Case cases[] = {{0, 1}, {80, 50}, {-5, 1}, {12.5, 12.5f}, {1, 1}, {50, 50}, {0.95, 1}};
    for (const Case &c : cases) {
        StoredSlab stored;
        stored.slab = {0, SlabMode::maximum};
        stored.edit.enterThickness(c.entered);
        EXPECT_EQ(stored.slab.thickness, c.stored) << c.entered;
        EXPECT_TRUE(stored.edit.isOn()) << "the switch shows on after entering " << c.entered;
    }

    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        StoredSlab stored;
        stored.slab = {7, SlabMode::average};
        stored.edit.enterThickness(bad);
        // An unchanged slab could also come from writing the same value back; the count shows that
        // nothing was written.
        EXPECT_EQ(stored.writes, 0);
        EXPECT_EQ(stored.slab, (SlabSettings{7, SlabMode::average}));
    }
}

TEST(SlabEdit, ChoosingAModeRaisesTheThicknessToAtLeastOne)
{
    StoredSlab single;
    single.edit.chooseMode(SlabMode::average);
    EXPECT_EQ(single.slab, (SlabSettings{1, SlabMode::average})) << "Average on a single plane: 1 mm";

    StoredSlab thick;
    thick.slab = {12, SlabMode::maximum};
    thick.edit.chooseMode(SlabMode::minimum);
    EXPECT_EQ(thick.slab, (SlabSettings{12, SlabMode::minimum}));

    // NaN compares false with every number, so raising to a minimum needs care to end at 1 here.
    StoredSlab broken;
    broken.slab = {std::numeric_limits<float>::quiet_NaN(), SlabMode::maximum};
    broken.edit.chooseMode(SlabMode::maximum);
    EXPECT_EQ(broken.slab, (SlabSettings{1, SlabMode::maximum}));
}

TEST(SlabEdit, ShownThicknessStaysWithinTheControlsRange)
{
    // The stored thickness may lie outside the control's range: 120 is shown as 50, and 0 or NaN
    // as 1.
    const std::pair<float, double> cases[] = {
        {0, 1}, {0.5f, 1}, {5, 5}, {120, 50}, {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const auto &[stored, shown] : cases) {
        StoredSlab slab;
        slab.slab.thickness = stored;
        EXPECT_EQ(slab.edit.shownThickness(), shown) << stored;
    }
}
