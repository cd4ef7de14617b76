/*
 * Exercises how a CT window or an emission range set in one pane reaches other panes. An owning
 * workspace holds numbered slots, and addRow gives a slot a workspace of its own with its own
 * volumes and panes. Some tests set a value on a row and look at its neighbours; others call the
 * steps directly: propagateToLinkedPanes, which hands each linked workspace and pane to a
 * callback, and the two appliers, which decide by volume and modality whether a target takes the
 * value. The outcome depends on the synchronized flag, the linked selection and the scan offset.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class LinkedPanes : public WorkspaceTest
{
};

AnatomicalWindow windowOf(const Workspace &workspace, Pane pane)
{
    return workspace.intensity(pane).anatomicalSetting;
}

// What a pane reports as long as nothing was applied to it, used below to show that a change did
// not arrive.
const AnatomicalWindow defaultWindow = PaneIntensity().anatomicalSetting;
// Holds the two numbers in the order applyCTWindow takes them, so applying "Brain", 80, 40 must
// give exactly this value.
const AnatomicalWindow brain{Vec2{80, 40}, QStringLiteral("Brain")};

// A 2 × 2 comparison: slots 0 and 1 are the current row, 2 and 3 the prior
// one; each row workspace shows its CT in the "CT Only" pane.
struct Comparison {
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> rows;
    // Two separate volumes, so slots of the same row share one object while slots of different
    // rows do not.
    std::shared_ptr<Volume> current = ct();
    std::shared_ptr<Volume> prior = ct();

    explicit Comparison(bool synchronized = true)
    {
        // Sets the flag of the owner only. Each row has views of its own, so a test that needs
        // unsynchronized rows must clear the flag there as well.
        primary->views().synchronized.set(synchronized);
        primary->rows().comparing.set(true);
        for (int slot = 0; slot < 4; ++slot) {
            auto row = addRow(*primary, slot);
            row->anatomy.set(slot < 2 ? current : prior);
            row->focusedPane.set(Pane::anatomy);
            rows.push_back(row);
        }
        // Cleared last, so no slot is active when a test starts.
        primary->rows().activeAssignment.set(std::nullopt);
    }
};

TEST_F(LinkedPanes, SlotOfAPane)
{
    Workspace primary;
    // The default layout holds anatomy, emission, fused and mip in slots 0 to 3. A pane outside
    // the current layout, such as axial here, has no slot.
    EXPECT_EQ(primary.rows().slot(Pane::anatomy), 0);
    EXPECT_EQ(primary.rows().slot(Pane::mip), 3);
    EXPECT_EQ(primary.rows().slot(Pane::axial), std::nullopt);
    primary.rows().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(primary.rows().slot(Pane::coronal), 2);
    // An oblique session has an order of its own: sagittal moves to slot 0, and mip is not part of
    // it.
    primary.tabs().isObliqueSession = true;
    EXPECT_EQ(primary.rows().slot(Pane::sagittal), 0);
    EXPECT_EQ(primary.rows().slot(Pane::mip), std::nullopt);

    auto maker = std::make_shared<Workspace>();
    auto row = addRow(*maker, 9);
    // A row fills one slot of its owner as a whole, so whichever pane is asked for, the answer is
    // the row's slot.
    EXPECT_EQ(row->rows().slot(Pane::axial), 9);
    EXPECT_EQ(row->rows().slot(Pane::fused), 9);
    maker->rows().assignedPanes.set({});
    EXPECT_EQ(row->rows().slot(Pane::axial), std::nullopt);
    // The row does not keep its owner alive. While the owner exists, a row removed from its slots
    // has no slot at all; once the owner is gone, the row answers from its own layout, where fused
    // is slot 2.
    maker.reset();
    EXPECT_EQ(row->rows().slot(Pane::fused), 2);
}

TEST_F(LinkedPanes, ACTWindowInAComparisonRowStaysInItsRowUntilScanLinked)
{
    Comparison family;
    family.rows[0]->applyCTWindow(std::nullopt, QStringLiteral("Brain"), 80, 40);
    EXPECT_EQ(windowOf(*family.rows[0], Pane::fused), brain); // synchronized: every pane
    EXPECT_EQ(windowOf(*family.rows[1], Pane::anatomy), brain);
    EXPECT_EQ(windowOf(*family.rows[2], Pane::anatomy), defaultWindow);
    EXPECT_EQ(windowOf(*family.rows[3], Pane::anatomy), defaultWindow);

    // A set offset links the scans whatever its value: 0 means linked without a shift, unlike an
    // offset that is not set.
    family.primary->rows().scanOffset.set(0.0f);
    family.rows[1]->applyCTWindow(Pane::anatomy, std::nullopt, 1500, -600);
    for (const auto &row : family.rows)
        EXPECT_EQ(windowOf(*row, Pane::anatomy), (AnatomicalWindow{Vec2{1500, -600}, std::nullopt}));
}

TEST_F(LinkedPanes, UnsynchronizedPanesFollowOnlyWhenBothAreLinked)
{
    Comparison family(false);
    for (const auto &row : family.rows)
        row->views().synchronized.set(false);
    // Links slots 0 and 3, which show different volumes. Slot 1 shows the same CT as slot 0 but is
    // not selected, so it must stay as it was.
    family.primary->rows().linkedSelection.set({0, 3});
    family.rows[0]->applyCTWindow(Pane::anatomy, QStringLiteral("Brain"), 80, 40);
    EXPECT_EQ(windowOf(*family.rows[0], Pane::anatomy), brain);
    EXPECT_EQ(windowOf(*family.rows[0], Pane::fused), defaultWindow);
    EXPECT_EQ(windowOf(*family.rows[1], Pane::anatomy), defaultWindow);
    EXPECT_EQ(windowOf(*family.rows[2], Pane::anatomy), defaultWindow);
    EXPECT_EQ(windowOf(*family.rows[3], Pane::anatomy), brain);
    // A change in a slot off screen (the grid shows one pane) still reaches
    // the linked slot on screen.
    family.primary->rows().preset.set(PaneGridPreset::single());
    family.rows[3]->applyCTWindow(Pane::anatomy, std::nullopt, 350, 50);
    EXPECT_EQ(windowOf(*family.rows[0], Pane::anatomy), (AnatomicalWindow{Vec2{350, 50}, std::nullopt}));
}

TEST_F(LinkedPanes, SlotsShowingAReferenceSeriesOrNothingAreSkipped)
{
    Comparison family;
    // A series without frames still counts as one being shown, so slot 1 must be skipped.
    family.rows[1]->referenceSeries.set(ReferenceSeries{});
    std::vector<int> reached;
    family.rows[3]->anatomy.set(nullptr);
    family.primary->rows().scanOffset.set(1.0f);
    // The callback also gets the slot the change started from, so slot 0 is in the expected list.
    // The offset set above links both rows, which leaves the contents of slots 1 and 3 as the
    // reason they are missing.
    family.primary->rows().propagateToLinkedPanes(0, [&](Workspace &workspace, Pane pane) {
        for (int slot = 0; slot < 4; ++slot)
            if (&workspace == family.rows[std::size_t(slot)].get())
                reached.push_back(slot);
        EXPECT_EQ(pane, Pane::anatomy);
    });
    EXPECT_EQ(reached, (std::vector<int>{0, 2}));
}

TEST_F(LinkedPanes, TheOwnersOwnPanesAreResolvedByLayoutPosition)
{
    Workspace primary;
    primary.anatomy.set(ct());
    primary.nuclear.set(petSUV());
    // Twelve slots without any assigned row: the first four resolve to the owner's own panes and
    // the other eight are passed over.
    primary.rows().preset.set(PaneGridPreset{2, 6, false});
    std::vector<Pane> reached;
    primary.rows().propagateToLinkedPanes(0, [&](Workspace &workspace, Pane pane) {
        EXPECT_EQ(&workspace, &primary);
        reached.push_back(pane);
    });
    // Slots beyond the four layout panes show nothing.
    EXPECT_EQ(reached, (std::vector<Pane>{Pane::anatomy, Pane::emission, Pane::fused, Pane::mip}));
}

TEST_F(LinkedPanes, LinkedCTWindowApplier)
{
    // In this table a shared volume takes the window. Another CT takes it only when the scans are
    // linked or the source is unsynchronized, and a target with another modality or without
    // anatomy does not take it.
    struct Case {
        const char *name;
        bool sameVolume;
        const char *targetModality; // nullptr: no anatomy
        bool sourceSynchronized;
        bool scanLinked;
        bool applied;
    };
    const Case cases[] = {
        {"same anatomy", true, "CT", true, false, true},
        {"another CT, synchronized rows", false, "CT", true, false, false},
        {"another CT, scan-linked rows", false, "CT", true, true, true},
        {"another CT, unsynchronized", false, "CT", false, false, true},
        {"an MR", false, "MR", false, true, false},
        {"no anatomy", false, nullptr, false, false, false},
    };
    for (const Case &c : cases) {
        Workspace primary;
        auto source = addRow(primary, 0);
        auto target = addRow(primary, 4);
        source->anatomy.set(ct());
        if (c.sameVolume)
            target->anatomy.set(source->anatomy());
        else if (c.targetModality)
            target->anatomy.set(makeVolume({.modality = QString::fromLatin1(c.targetModality)}));
        source->views().synchronized.set(c.sourceSynchronized);
        // Keeps the write to the one pane named in the call; the check on the coronal pane depends
        // on it.
        target->views().synchronized.set(false);
        if (c.scanLinked)
            primary.rows().scanOffset.set(3.0f);
        source->applyLinkedCTWindow(*target, Pane::axial, QStringLiteral("Brain"), 80, 40);
        EXPECT_EQ(windowOf(*target, Pane::axial) == brain, c.applied) << c.name;
        EXPECT_EQ(windowOf(*target, Pane::coronal), defaultWindow) << c.name;
    }
    // A source without anatomy applies nothing.
    Workspace source;
    Workspace target;
    target.anatomy.set(ct());
    source.applyLinkedCTWindow(target, Pane::axial, std::nullopt, 80, 40);
    // Stronger than comparing with the default: no entry may be stored at all.
    EXPECT_TRUE(target.windows->empty());
}

TEST_F(LinkedPanes, LinkedEmissionRangeApplier)
{
    const auto volumeOf = [](const char *modality, const char *unit) {
        return makeVolume({.modality = QString::fromLatin1(modality), .unit = QString::fromLatin1(unit)});
    };
    struct Case {
        const char *name;
        std::shared_ptr<Volume> source;
        std::shared_ptr<Volume> target; // null: the source's own volume
        // Separates the two cases that have no target volume of their own: true means that the
        // target shares the source's volume, false that it has none.
        bool targetHasVolume;
        bool sourceSynchronized;
        bool scanLinked;
        bool applied;
    };
    // Modalities that differ are accepted only where both volumes are in SUV: a PET range reaches
    // NM in SUV, but counts do not pass between PET and NM in either direction.
    const Case cases[] = {
        {"same volume", volumeOf("PT", "SUVbw"), nullptr, true, true, false, true},
        {"another PET, synchronized rows", volumeOf("PT", "SUVbw"), volumeOf("PT", "SUVbw"), true, true, false, false},
        {"another PET, scan-linked", volumeOf("PT", "SUVbw"), volumeOf("PT", "SUVbw"), true, true, true, true},
        {"NM counts under a PET SUV range", volumeOf("PT", "SUVbw"), volumeOf("NM", "counts"), true, false, false,
         false},
        {"NM in SUV under a PET SUV range", volumeOf("PT", "SUVbw"), volumeOf("NM", "SUVbw"), true, false, false,
         true},
        {"PET counts under NM counts", volumeOf("NM", "counts"), volumeOf("PT", "counts"), true, false, false,
         false},
        {"NM counts under NM counts", volumeOf("NM", "counts"), volumeOf("NM", "counts"), true, false, false,
         true},
        {"no emission volume there", volumeOf("PT", "SUVbw"), nullptr, false, false, false, false},
    };
    for (const Case &c : cases) {
        Workspace primary;
        auto source = addRow(primary, 0);
        auto target = addRow(primary, 4);
        source->nuclear.set(c.source);
        if (c.targetHasVolume)
            target->nuclear.set(c.target ? c.target : c.source);
        source->views().synchronized.set(c.sourceSynchronized);
        target->views().synchronized.set(false);
        if (c.scanLinked)
            primary.rows().scanOffset.set(3.0f);
        source->applyLinkedEmissionRange(*target, Pane::emission, ClosedRange{1, 4});
        EXPECT_EQ(target->intensity(Pane::emission).emission == (ClosedRange{1, 4}), c.applied) << c.name;
        // The unsynchronized target stores one entry for the emission pane when it takes the
        // range, and none when it refuses.
        EXPECT_EQ(target->windows->size(), c.applied ? 1u : 0u) << c.name;
    }
}

TEST_F(LinkedPanes, AnEmissionRangeSpreadsToTheLinkedRows)
{
    Workspace primary;
    primary.rows().comparing.set(true);
    primary.rows().scanOffset.set(0.0f);
    auto pet = addRow(primary, 0);
    auto spect = addRow(primary, 2);
    auto otherPet = addRow(primary, 3);
    pet->nuclear.set(petSUV());
    spect->nuclear.set(makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts")}));
    otherPet->nuclear.set(petSUV());
    // The range is applied below without naming a pane, so the focus decides: emission is what
    // gets recorded as the last emission pane.
    for (Workspace *row : {pet.get(), spect.get(), otherPet.get()})
        row->focusedPane.set(Pane::emission);
    pet->applyEmissionRange(ClosedRange{2, 6});
    EXPECT_EQ(pet->lastEmissionPane, Pane::emission);
    EXPECT_EQ(pet->intensity(Pane::fused).emission, (ClosedRange{2, 6}));
    EXPECT_EQ(otherPet->intensity(Pane::emission).emission, (ClosedRange{2, 6}));
    // The NM counts volume refuses the SUV range although the offset links its slot, so it keeps
    // the range it started with.
    EXPECT_EQ(spect->intensity(Pane::emission).emission, (ClosedRange{0, 10}));
}

} // namespace
