/*
 * Checks how a primary Workspace fills the slots of a comparison grid with further Workspace
 * objects, and how those slots stay tied to it. The row tests wrap fixture volumes or series in a
 * ScanChoice with choiceOf, switch the comparison on with compare and call loadComparisonRow. They
 * then read the result from assignedPanes, keyed by slot number, and rowSources, indexed by row.
 * Slot numbers run on across rows, so row r starts at r times panesPerRow. The later tests make
 * single slots with makeAssignedPane, or call showReferenceSeries on a workspace directly.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class SlotWorkspaces : public WorkspaceTest
{
};

// A workspace comparing with the given grid; its browser holds one study
// with one acquisition of the volumes.
ScanChoice choiceOf(const std::vector<std::shared_ptr<Volume>> &volumes,
                               const std::vector<ReferenceSeries> &references = {},
                               const QString &study = QStringLiteral("1.2.840.10"))
{
    // Volumes and references must be in place before group(), which sorts them into the
    // acquisitions read on the next line. front() needs at least one acquisition, so callers pass
    // at least one volume or series.
    BrowserStudy entry;
    entry.id = study;
    entry.volumes = volumes;
    entry.references = references;
    entry.group();
    return {entry, entry.acquisitions.front()};
}

void compare(Workspace &workspace, PaneGridPreset grid)
{
    // Both settings are needed: with the preset alone, loadComparisonRow assigns no slots, as
    // RowsAreRefusedOutsideComparisonOrRange checks.
    workspace.rows().preset.set(grid);
    workspace.rows().comparing.set(true);
}

std::vector<Pane> rowRoles(Workspace &workspace, int first, int count)
{
    std::vector<Pane> roles;
    // at() expects each slot in the range to be assigned, so a missing slot fails the test instead
    // of being skipped. For example, first 6 and count 6 read slots 6 to 11.
    for (int slot = first; slot < first + count; ++slot)
        roles.push_back(workspace.rows().assignedPanes().at(slot)->focusedPane());
    return roles;
}

TEST_F(SlotWorkspaces, PanesPerRowIsHalfTheGridButAtLeastOne)
{
    // The 2 by 4 grid has 8 cells and gives 4, 2 by 6 has 12 and gives 6, and 1 by 2 gives 1. The
    // 2 by 2 case with its flag set gives 1 and not 2, so the cell count alone does not decide the
    // result.
    const std::pair<PaneGridPreset, std::int64_t> cases[] = {
        {{2, 4, false}, 4}, {{1, 2, false}, 1}, {{2, 6, false}, 6}, {PaneGridPreset::single(), 1}, {{2, 2, true}, 1},
    };
    for (const auto &[grid, expected] : cases) {
        Workspace workspace;
        workspace.rows().preset.set(grid);
        EXPECT_EQ(workspace.rows().panesPerRow(), expected) << grid.label().toStdString();
    }
}

TEST_F(SlotWorkspaces, ScanChoicesNameStudyAndAcquisitionAndSkipEmptyOnes)
{
    Workspace workspace;
    ScanChoice choice = choiceOf({scan({})});
    // This acquisition has an id and a title but no content. The single choice expected below
    // shows that a name is not enough to be offered.
    choice.study.acquisitions.push_back(BrowserAcquisition{QStringLiteral("empty"), QStringLiteral("Nothing"), {}, {}, {}});
    workspace.studies().browserStudies.set({choice.study});
    const auto choices = workspace.rows().scanChoices();
    ASSERT_EQ(choices.size(), 1u);
    // The id is the study id, a bar and the acquisition id, so it stays distinct when two studies
    // use the same acquisition id.
    EXPECT_EQ(choices.front().id(), QStringLiteral("1.2.840.10|") + choice.acquisition.id);

    ScanChoice labelled = choice;
    labelled.acquisition.title = QStringLiteral("PET/CT");
    // The time is given in minutes after midnight: 605 is 10 * 60 + 5, shown as 10:05.
    labelled.acquisition.info = AcquisitionInfo(QStringLiteral("20240105"), 605, QString());
    EXPECT_EQ(labelled.label(), QStringLiteral("PET/CT \u00B7 2024-01-05 \u00B7 10:05"));
    // With neither title nor acquisition info the label is empty, with no separators left over.
    labelled.acquisition.title.clear();
    labelled.acquisition.info = AcquisitionInfo();
    EXPECT_EQ(labelled.label(), QString());
}

TEST_F(SlotWorkspaces, ClinicalRowShowsEachRoleAndAProjectionOnOneFrame)
{
    Workspace workspace;
    compare(workspace, {2, 4, false});
    // Both scans keep the default frame of ScanSpec, which is what lets the row offer a fused
    // pane.
    const auto anatomy = scan({});
    const auto emission = scan({.modality = QStringLiteral("PT")});
    const auto choice = choiceOf({anatomy, emission});
    workspace.rows().loadComparisonRow(choice, 0);

    EXPECT_EQ(workspace.rows().rowSources()[0], choice.id());
    EXPECT_EQ(rowRoles(workspace, 0, 4), (std::vector<Pane>{Pane::anatomy, Pane::fused, Pane::emission, Pane::mip}));
    // All four slots hold the same two volume objects, whatever their role. What tells them apart
    // is the focused pane and, in slot 3, the projection.
    for (int slot = 0; slot < 4; ++slot) {
        const auto &row = workspace.rows().assignedPanes().at(slot);
        EXPECT_EQ(row->anatomy(), anatomy) << slot;
        EXPECT_EQ(row->nuclear(), emission) << slot;
        EXPECT_FALSE(row->views().rotating());
        EXPECT_EQ(row->primaryOwner.data(), &workspace);
        EXPECT_EQ(row->marks().patientNotes, workspace.marks().patientNotes);
    }
    // The projection role needs more than focus: slot 3 also carries an explicit override that
    // switches the projection on for its pane.
    EXPECT_TRUE(workspace.rows().assignedPanes().at(3)->views().showsProjection(Pane::mip));
    EXPECT_EQ(workspace.rows().assignedPanes().at(3)->views().projectionOverrides().at(Pane::mip), true);
    EXPECT_FALSE(workspace.rows().assignedPanes().count(4)) << "the prior row is not touched";
}

TEST_F(SlotWorkspaces, WideRowRepeatsTheRolesOnCoronalPlanes)
{
    Workspace workspace;
    compare(workspace, {2, 6, false});
    // Row 1 of a grid with 6 panes per row covers slots 6 to 11.
    workspace.rows().loadComparisonRow(choiceOf({scan({}), scan({.modality = QStringLiteral("PT")})}), 1);
    EXPECT_EQ(rowRoles(workspace, 6, 6), (std::vector<Pane>{Pane::anatomy, Pane::fused, Pane::emission, Pane::mip,
                                                            Pane::anatomy, Pane::fused}));
    // Slots 6 to 9 take the four roles on axial planes. Slots 10 and 11 start the roles again,
    // this time on coronal planes.
    for (int slot = 6; slot < 12; ++slot)
        EXPECT_EQ(workspace.rows().assignedPanes().at(slot)->views().clinicalPlane(), slot >= 10 ? Pane::coronal : Pane::axial) << slot;
}

TEST_F(SlotWorkspaces, RowRolesFollowWhatTheScanHolds)
{
    {
        // Different frames: no fusion, so the fused slot stays empty.
        Workspace workspace;
        compare(workspace, {2, 4, false});
        workspace.rows().loadComparisonRow(
            choiceOf({scan({}), scan({.modality = QStringLiteral("PT"), .frame = QStringLiteral("7.7")})}), 0);
        // The slot is still assigned and keeps its fused role, so at(1) succeeds although both of
        // its volumes are null.
        const auto &fused = workspace.rows().assignedPanes().at(1);
        EXPECT_EQ(fused->focusedPane(), Pane::fused);
        EXPECT_FALSE(fused->anatomy());
        EXPECT_FALSE(fused->nuclear());
        EXPECT_TRUE(workspace.rows().assignedPanes().at(0)->anatomy());
        EXPECT_TRUE(workspace.rows().assignedPanes().at(2)->nuclear()) << "the ranked emission volume";
    }
    {
        Workspace workspace;
        compare(workspace, {2, 4, false});
        workspace.rows().loadComparisonRow(choiceOf({scan({})}), 0);
        // Without an emission volume there is nothing to fuse or project, so each of the four
        // slots falls back to anatomy. The next block checks the same for emission alone.
        EXPECT_EQ(rowRoles(workspace, 0, 4), std::vector<Pane>(4, Pane::anatomy));
    }
    {
        Workspace workspace;
        compare(workspace, {2, 4, false});
        workspace.rows().loadComparisonRow(choiceOf({scan({.modality = QStringLiteral("PT")})}), 0);
        EXPECT_EQ(rowRoles(workspace, 0, 4), std::vector<Pane>(4, Pane::emission));
    }
    {
        // One pane per row: the single role.
        Workspace workspace;
        compare(workspace, {1, 2, false});
        workspace.rows().loadComparisonRow(choiceOf({scan({}), scan({.modality = QStringLiteral("PT")})}), 1);
        // Row 1 starts at slot 1 here because each row has one pane. With both volumes on one
        // frame, that pane is the fused one and not the first role of a wider row.
        EXPECT_EQ(rowRoles(workspace, 1, 1), std::vector<Pane>{Pane::fused});
    }
}

TEST_F(SlotWorkspaces, PlanarOnlyScanCyclesItsSeriesThroughTheSlots)
{
    Workspace workspace;
    compare(workspace, {2, 4, false});
    // The two series share study and acquisition time. The test relies on group() keeping them in
    // one acquisition, since choiceOf passes on just the first.
    const ReferenceSeries first = planarSeries(2, false, QStringLiteral("1.2.840.10"), QStringLiteral("5.1"));
    const ReferenceSeries second = planarSeries(1, false, QStringLiteral("1.2.840.10"), QStringLiteral("5.2"));
    workspace.rows().loadComparisonRow(choiceOf({}, {first, second}), 0);
    for (int slot = 0; slot < 4; ++slot) {
        const auto &row = workspace.rows().assignedPanes().at(slot);
        // Two series over four slots: slots 0 and 2 show the first, slots 1 and 3 the second. Each
        // slot opens on frame 0 of its series.
        const ReferenceSeries &expected = slot % 2 == 0 ? first : second;
        ASSERT_TRUE(row->planarSeries) << slot;
        EXPECT_EQ(row->planarSeries->id, expected.id) << slot;
        EXPECT_EQ(row->nuclear(), expected.frames[0].planarVolume) << slot;
    }
}

TEST_F(SlotWorkspaces, RowsAreRefusedOutsideComparisonOrRange)
{
    Workspace workspace;
    workspace.rows().preset.set({2, 4, false});
    workspace.rows().loadComparisonRow(choiceOf({scan({})}), 0);
    EXPECT_TRUE(workspace.rows().assignedPanes().empty());
    workspace.rows().comparing.set(true);
    // The grid has rows 0 and 1, so row 2 is out of range and must change neither the slots nor
    // the two empty sources.
    workspace.rows().loadComparisonRow(choiceOf({scan({})}), 2);
    EXPECT_TRUE(workspace.rows().assignedPanes().empty());
    EXPECT_EQ(workspace.rows().rowSources(), (QStringList{QString(), QString()}));

    // Without a choice the row is cleared to empty slots.
    workspace.rows().scanOffset.set(4.0f);
    // Clearing still assigns the row's slots, only without volumes, so at(0) below succeeds. The
    // offset set just before must go too, as it belonged to the scans that were being compared.
    workspace.rows().loadComparisonRow(std::nullopt, 0);
    EXPECT_EQ(workspace.rows().rowSources()[0], QString());
    EXPECT_FALSE(workspace.rows().scanOffset());
    EXPECT_FALSE(workspace.rows().assignedPanes().at(0)->anatomy());
}

TEST_F(SlotWorkspaces, ComparisonScansNeedTwoRowsWithDifferentScansAndSources)
{
    Workspace workspace;
    compare(workspace, {2, 4, false});
    // The two scans have equal geometry but are separate volume objects from different studies, so
    // both the sources and the volumes differ.
    const auto current = choiceOf({scan({})}, {}, QStringLiteral("1.1"));
    const auto prior = choiceOf({scan({})}, {}, QStringLiteral("2.2"));
    workspace.rows().loadComparisonRow(current, 0);
    EXPECT_FALSE(workspace.rows().hasComparisonScans()) << "no prior row yet";
    workspace.rows().loadComparisonRow(prior, 1);
    EXPECT_TRUE(workspace.rows().hasComparisonScans());

    // Only the source is emptied and the volumes stay loaded, so this result depends on rowSources
    // alone. The next line puts the sources back for the volume check.
    workspace.rows().rowSources.set({current.id(), QString()});
    EXPECT_FALSE(workspace.rows().hasComparisonScans()) << "an empty source";
    workspace.rows().rowSources.set({current.id(), prior.id()});

    // Both rows showing one volume object.
    workspace.rows().assignedPanes().at(4)->studies().loadVolumes(workspace.rows().assignedPanes().at(0)->anatomy(), nullptr, {});
    EXPECT_FALSE(workspace.rows().hasComparisonScans());

    workspace.rows().comparing.set(false);
    EXPECT_FALSE(workspace.rows().hasComparisonScans());
}

TEST_F(SlotWorkspaces, EndingComparisonDropsTheRowsOnlyWhileComparing)
{
    Workspace workspace;
    // A slot made by hand while no comparison is on. endComparison must leave it assigned, yet
    // still clear the marked panes and the scan offset.
    workspace.rows().makeAssignedPane(5, scan({}));
    workspace.rows().markedPanes.set({1});
    workspace.rows().scanOffset.set(3.0f);
    workspace.rows().endComparison();
    EXPECT_EQ(workspace.rows().assignedPanes().size(), 1u);
    EXPECT_TRUE(workspace.rows().markedPanes().empty());
    EXPECT_FALSE(workspace.rows().scanOffset());

    // With comparing on, the same call also drops slot 5, the active assignment and the linked
    // selection.
    workspace.rows().comparing.set(true);
    workspace.rows().activeAssignment.set(5);
    workspace.rows().linkedSelection.set({0, 4});
    workspace.rows().endComparison();
    EXPECT_FALSE(workspace.rows().comparing());
    EXPECT_TRUE(workspace.rows().assignedPanes().empty());
    EXPECT_FALSE(workspace.rows().activeAssignment());
    EXPECT_TRUE(workspace.rows().linkedSelection().empty());
}

TEST_F(SlotWorkspaces, SlotTakesTheOwnersSettingsAndKeepsItsOwnCursor)
{
    Workspace primary;
    // These are set before the slot is made, because the checks below expect it to carry the
    // owner's values from the start.
    primary.views().synchronized.set(false);
    primary.marks().tool.set(DrawTool::roi);
    primary.referenceLines.set(false);
    primary.oblique.set(false);
    const auto emission = scan({.modality = QStringLiteral("PT")});
    const auto slot = primary.rows().makeAssignedPane(2, emission);

    EXPECT_EQ(primary.rows().assignedPanes().at(2), slot);
    EXPECT_EQ(slot->nuclear(), emission);
    EXPECT_EQ(slot->focusedPane(), Pane::emission);
    // The cursor comes from the slot's own volume, at its centre, and is not passed on to the
    // primary.
    EXPECT_EQ(slot->views().sliceLocation(), emission->center());
    EXPECT_FALSE(primary.views().sharedCursor()) << "the slot loaded before it had an owner";
    EXPECT_FALSE(slot->views().synchronized());
    EXPECT_EQ(slot->marks().tool(), DrawTool::roi);
    EXPECT_FALSE(slot->referenceLines());
    EXPECT_FALSE(slot->oblique());
    EXPECT_EQ(slot->marks().annotationOwner.data(), &primary);

    // Focusing a pane inside the slot reports back to the owner, which then records slot number 2
    // as active.
    slot->focus(Pane::fused);
    EXPECT_EQ(primary.rows().activeAssignment(), 2);
}

TEST_F(SlotWorkspaces, MaximizeSlotTwiceEnlargesThenRestoresTheGrid)
{
    Workspace primary;
    // A null volume is accepted: the slot exists and can be enlarged while empty.
    const auto slot = primary.rows().makeAssignedPane(3, nullptr);
    slot->maximizeSlot();
    EXPECT_EQ(primary.rows().maximizedAssignment(), 3);
    EXPECT_EQ(primary.rows().activeAssignment(), 3);
    slot->maximizeSlot();
    EXPECT_FALSE(primary.rows().maximizedAssignment());

    // An enlarged pane counts as enlarged too.
    primary.rows().singlePane.set(Pane::axial);
    // With singlePane set, this call restores the grid instead of enlarging slot 3, so
    // maximizedAssignment stays empty.
    slot->maximizeSlot();
    EXPECT_FALSE(primary.rows().singlePane());
    EXPECT_FALSE(primary.rows().maximizedAssignment());
}

TEST_F(SlotWorkspaces, CallbacksDoNothingOnceThePrimaryIsGone)
{
    // Declared outside the inner scope so that the slot outlives the primary that made it.
    std::shared_ptr<Workspace> slot;
    {
        Workspace primary;
        slot = primary.rows().makeAssignedPane(1, nullptr);
    }
    ASSERT_TRUE(slot) << "the last holder keeps it";
    // While the primary lives, both calls change its rows. Here they must return without reaching
    // it, and primaryOwner must read as null.
    slot->maximizeSlot();
    slot->focus(Pane::anatomy);
    EXPECT_FALSE(slot->primaryOwner);
}

TEST_F(SlotWorkspaces, ReferenceSeriesShowsAPlanarFrameOrCaptures)
{
    usePreferences([](StationConfiguration &c) { c.lut = QStringLiteral("Rainbow-Not-A-Map"); });
    {
        Workspace workspace;
        const ReferenceSeries dynamic = planarSeries(3, true);
        // A slab entry is put in first so that its removal by showReferenceSeries can be seen
        // below.
        workspace.slabs.set({{Pane::emission, SlabSettings{}}});
        // The fixture gives frame i a peak of 10 * (i + 1), so index 2 has a peak of 30, the upper
        // end of the window expected below.
        workspace.showReferenceSeries(dynamic, 2);
        EXPECT_EQ(workspace.nuclear(), dynamic.frames[2].planarVolume);
        EXPECT_EQ(workspace.referenceFrame(), 2);
        EXPECT_EQ(workspace.planarSeries->id, dynamic.id);
        // A planar frame fills planarSeries and leaves referenceSeries empty; a plain capture does
        // the opposite, as the last block shows.
        EXPECT_FALSE(workspace.referenceSeries());
        EXPECT_EQ(workspace.nativeWindowLimit, 30.0f) << "the peak of 30 raises nothing";
        for (const Pane pane : {Pane::emission, Pane::fused})
            EXPECT_EQ(workspace.intensity(pane).emission, (ClosedRange{0, 30}));
        EXPECT_EQ(workspace.palettes().overrides.at(Pane::emission), Palette::metal) << "unknown map name";
        EXPECT_FALSE(workspace.slabs().count(Pane::emission));
        EXPECT_EQ(workspace.views().clinicalPlane(), Pane::axial);
        EXPECT_FALSE(workspace.oblique());
        EXPECT_FALSE(workspace.views().showsProjection(Pane::emission));
    }
    {
        Workspace workspace;
        ReferenceSeries hot = planarSeries(2, true);
        // Frame 0 is shown, with a peak of 10, yet the limit rises to 500: it has to cover the
        // highest peak of the whole series, not just the visible frame.
        hot.frames[1].peak = 500;
        workspace.showReferenceSeries(hot, 0);
        EXPECT_EQ(workspace.nativeWindowLimit, 500.0f);
    }
    {
        Workspace workspace;
        const ReferenceSeries captures = captureSeries(QStringLiteral("CR"), QStringLiteral("1.1"), QStringLiteral("8"));
        workspace.showReferenceSeries(captures, 5);
        ASSERT_TRUE(workspace.referenceSeries());
        EXPECT_EQ(workspace.referenceFrame(), 0) << "past the end shows the first frame";
        EXPECT_FALSE(workspace.planarSeries);
    }
}

TEST_F(SlotWorkspaces, ShowingTheOwnPlanarSeriesAgainIsSafe)
{
    Workspace workspace;
    workspace.showReferenceSeries(planarSeries(3, false), 0);
    // The argument is the very series the workspace holds, and the call also sets that member.
    // Replacing the member before the argument has been fully read could lose the frames.
    workspace.showReferenceSeries(*workspace.planarSeries, 1);
    EXPECT_EQ(workspace.nuclear(), workspace.planarSeries->frames[1].planarVolume);
}

} // namespace
