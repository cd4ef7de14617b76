/*
 * Selecting, revealing and the statistics cards are exercised on a workspace with one CT, in
 * places joined by a PET or a comparison row. The tests put marks into the list, call the
 * workspace operation, then read the selection, focus, pane locations and pan it leaves behind.
 * Card and callout state is also read back from the annotation store, because memory and store
 * have to agree. Several tests run their steps on the same workspace, so the outcome of one step
 * is the starting point of the next.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

using namespace workspacetest;

// The tests place marks between z = 6 and z = 14 and scroll as far as z = 18, so a change of slice
// count or spacing has to be weighed against those coordinates.
std::shared_ptr<Volume> ctScan()
{
    return scan({.slices = 10, .side = 8, .spacing = 2, .stack = QStringLiteral("ct")});
}

// Searches one workspace's own selection; an id selected in a row is not found through the main
// workspace.
bool selectedIn(const Workspace &workspace, const QUuid &id)
{
    const auto &selection = workspace.marks().selectedIDs();
    return std::find(selection.begin(), selection.end(), id) != selection.end();
}

// A CT study in a clinical quad, with a temporary annotation store.
class MeasurementSelection : public WorkspaceTest
{
protected:
    // The starting location, z = 6, is the plane the slab test measures its distances from, and
    // the annotation test needs an anchor that differs from it.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(database.isValid());
        workspace.marks().patientNotes->annotationFiles.databaseFolder = [this] { return database.path(); };
        workspace.anatomy.set(ct);
        workspace.views().sliceLocation.set({7, 7, 6});
    }

    // Returns a copy of the last list entry, which relies on new marks being appended. Later
    // changes to the list do not show in it, so tests read the list again for current state.
    ImageMeasurement add(Workspace &target, const ImageMeasurement &mark)
    {
        target.marks().addMeasurement(mark, true);
        return target.marks().measurements().back();
    }

    // Declared before the workspace and so destroyed after it, because the store's callback reads
    // the path through the fixture.
    QTemporaryDir database;
    std::shared_ptr<Volume> ct = ctScan();
    Workspace workspace;
};

TEST_F(MeasurementSelection, SelectAllOnASliceTakesOnlyTheMarksWithinTheSlab)
{
    // Seen from the slice at z = 6 the three marks are 0, 1 and 8 away. A slab of 0 takes just the
    // first, a slab of 3 also reaches the second, and the third is outside both.
    const ImageMeasurement onSlice = add(workspace, circleOn(ct, {5, 6, 6}));
    const ImageMeasurement near = add(workspace, circleOn(ct, {5, 6, 7}));
    const ImageMeasurement far = add(workspace, circleOn(ct, {5, 6, 14}));

    struct Case {
        float slab;
        std::vector<QUuid> selected;
    };
    for (const Case &c : {Case{0, {onSlice.id}}, Case{3, {onSlice.id, near.id}}}) {
        workspace.slabs.modify([&](auto &slabs) { slabs[Pane::anatomy].thickness = c.slab; });
        // The far mark is selected first, so the result shows that selecting all replaces the old
        // selection instead of adding to it.
        workspace.marks().selectMeasurement(far.id, false, false);
        workspace.selectAllMeasurements(Pane::anatomy);
        // The vectors are compared in order, so the ids have to come in the order the marks were
        // added.
        EXPECT_EQ(workspace.marks().selectedIDs(), c.selected) << "slab " << c.slab;
    }

    // Nothing shown: the selection ends up empty.
    workspace.views().sliceLocation.set({7, 7, 18});
    workspace.selectAllMeasurements(Pane::anatomy);
    EXPECT_TRUE(workspace.marks().selectedIDs->empty());
}

TEST_F(MeasurementSelection, SelectAllOnTheProjectionAlsoTakesEmissionRegionsOfTheRows)
{
    const auto pet = scan({.modality = QStringLiteral("PT"), .slices = 10, .side = 8, .spacing = 2,
                           .stack = QStringLiteral("pt")});
    workspace.nuclear.set(pet);
    const auto row = addRow(workspace, 4);
    row->anatomy.set(ct);
    row->nuclear.set(pet);
    const ImageMeasurement onCT = add(workspace, circleOn(ct, {5, 6, 6}));
    const ImageMeasurement onPET = add(workspace, circleOn(pet, {5, 6, 6}));
    // At z = 12 this region is off the main workspace's slice at z = 6; a projection is not
    // limited to one slice.
    const ImageMeasurement inRow = add(*row, circleOn(pet, {9, 9, 12}));
    // The expectations below hold for a projection only, so the pane has to be showing one.
    ASSERT_TRUE(workspace.views().showsProjection(Pane::mip));

    workspace.selectAllMeasurements(Pane::mip);
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{onPET.id});
    // The row's region is selected in the row's own selection, not in that of the main workspace
    // on which the call was made.
    EXPECT_EQ(row->marks().selectedIDs(), std::vector<QUuid>{inRow.id});
    EXPECT_FALSE(selectedIn(workspace, onCT.id)) << "a flat region does not show on a projection";
    ASSERT_EQ(row->marks().measurements().size(), 1u) << "the row's region stays in its row";
}

TEST_F(MeasurementSelection, RevealingARowMarkMaximisesTheRowOnlyWhenItIsHidden)
{
    struct Case {
        int slot;
        std::optional<int> maximized;
    };
    // Slot 1 is in view and nothing is maximised; slot 5 is hidden, so revealing its mark
    // maximises assignment 5. A fresh grid for each case keeps the second from inheriting the
    // state of the first.
    for (const Case &c : {Case{1, std::nullopt}, Case{5, 5}}) {
        Workspace grid;
        const auto row = addRow(grid, c.slot);
        row->anatomy.set(ct);
        const ImageMeasurement mark = add(*row, circleOn(ct, {5, 6, 6}));
        grid.revealMeasurement(mark.id, false);
        EXPECT_EQ(grid.rows().maximizedAssignment(), c.maximized) << "slot " << c.slot;
        EXPECT_EQ(row->marks().selectedIDs(), std::vector<QUuid>{mark.id});
        // The mark is selected in the row that owns it but inspected in the grid, where the reveal
        // was called.
        EXPECT_EQ(grid.marks().inspectedID(), mark.id);
    }
}

TEST_F(MeasurementSelection, RevealBringsTheChosenPaneToTheMarkOrDeselectsIt)
{
    // With synchronisation off the location is looked up under the pane itself, in paneLocations.
    workspace.views().synchronized.set(false);
    // At z = 10 the mark is off the starting slice at z = 6, so the pane has to move to show it.
    ImageMeasurement drawn = circleOn(ct, {5, 6, 10});
    drawn.sourcePane = Pane::anatomy;
    drawn.ctSourceID = ct->id;
    const ImageMeasurement mark = add(workspace, drawn);

    // A fused pane already shows the CT the region was measured on: it keeps the focus.
    workspace.revealMeasurement(mark.id, false);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);

    // "PET Only" does not: the region's own pane takes over.
    workspace.focus(Pane::emission);
    workspace.revealMeasurement(mark.id, false);
    EXPECT_EQ(workspace.focusedPane(), Pane::anatomy);
    // Asserted first because at() throws for a missing pane.
    ASSERT_TRUE(workspace.views().paneLocations->count(Pane::anatomy));
    const Vec3 location = workspace.views().paneLocations->at(Pane::anatomy);
    EXPECT_FLOAT_EQ(location.z, 10);
    EXPECT_FALSE(workspace.rows().enlargedPane()) << "the pane was in view";
    // The pane is panned so that its centre lies over the mark.
    const Camera view = workspace.views().camera(Pane::anatomy, QSizeF(1, 1));
    // The two dot products are the offsets across and down the view; the depth along the line of
    // sight is not part of this check.
    EXPECT_NEAR((mark.a - view.center).dot(view.right), 0, 1e-3);
    EXPECT_NEAR((mark.a - view.center).dot(view.down), 0, 1e-3);

    // An extending reveal of the selected mark deselects it and moves nothing.
    const auto locations = workspace.views().paneLocations();
    const auto pan = workspace.views().pan();
    // The focus is on the region's own pane by now. Moving it away makes it visible if the
    // deselecting call were to take it back.
    workspace.focus(Pane::fused);
    workspace.revealMeasurement(mark.id, true);
    EXPECT_TRUE(workspace.marks().selectedIDs->empty());
    EXPECT_EQ(workspace.views().paneLocations(), locations);
    EXPECT_EQ(workspace.views().pan(), pan);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);

    // No id clears the selection of the active workspace.
    workspace.marks().selectMeasurement(mark.id, false, false);
    workspace.revealMeasurement(std::nullopt, false);
    EXPECT_TRUE(workspace.marks().selectedIDs->empty());
}

TEST_F(MeasurementSelection, RevealingAnAnnotationMovesEveryVisiblePaneToItsAnchorOnly)
{
    const auto row = addRow(workspace, 1);
    row->anatomy.set(ct);
    // The anchor differs from the starting location (7, 7, 6) in all three coordinates, so a
    // reveal that misses one axis fails.
    const Vec3 anchor{4, 8, 12};
    // Listed without the commit's own move to the anchor.
    const ImageMeasurement mark = noteOn(ct, anchor);
    workspace.marks().measurements.modify([&](auto &list) { list.push_back(mark); });
    ASSERT_NE(workspace.views().sliceLocation(), anchor);
    ASSERT_FALSE(workspace.views().sharedCursor());
    // Unlike a region, whose reveal pans the pane, an annotation moves the location alone:
    // rotations, planes and pan must equal these copies afterwards.
    const auto rotations = workspace.views().planeRotations();
    const auto planes = workspace.views().mprPlanes();
    const auto pan = workspace.views().pan();

    workspace.revealMeasurement(mark.id, false);
    EXPECT_EQ(workspace.views().sliceLocation(), anchor);
    EXPECT_EQ(row->views().sliceLocation(), anchor) << "the row's pane shows the same volume";
    ASSERT_TRUE(workspace.views().sharedCursor());
    EXPECT_EQ(workspace.views().planeRotations(), rotations);
    EXPECT_EQ(workspace.views().mprPlanes(), planes);
    EXPECT_EQ(workspace.views().pan(), pan);
}

TEST_F(MeasurementSelection, CardClicksCollapseAndExpandAndAreStored)
{
    const ImageMeasurement mark = add(workspace, circleOn(ct, {5, 6, 6}));
    const ImageMeasurement other = add(workspace, circleOn(ct, {9, 6, 6}));
    // Reads the store anew on each call, so it sees what was written last. The key is "MPR/"
    // followed by the pane's raw value, and at() throws if no card was stored there.
    const auto cardOn = [&](Pane pane) {
        return workspace.marks().patientNotes->annotationFiles.boxes(mark.id, *ct).at(
            QStringLiteral("MPR/") + rawValue(pane));
    };

    // One plain click does three things: it focuses the pane, selects the mark and collapses the
    // card. The second click finds it collapsed and opens it again, leaving no entry for the pane.
    workspace.toggleStatisticsCard(mark.id, Pane::anatomy, false);
    EXPECT_EQ(workspace.focusedPane(), Pane::anatomy);
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{mark.id});
    EXPECT_EQ(workspace.marks().measurements()[0].collapsedStatisticsPanes, std::set<Pane>{Pane::anatomy});
    EXPECT_TRUE(cardOn(Pane::anatomy).collapsed);

    workspace.toggleStatisticsCard(mark.id, Pane::anatomy, false);
    EXPECT_TRUE(workspace.marks().measurements()[0].collapsedStatisticsPanes.empty());
    EXPECT_FALSE(cardOn(Pane::anatomy).collapsed);

    // With the extending modifier the card only joins the selection.
    workspace.toggleStatisticsCard(other.id, Pane::fused, true);
    EXPECT_EQ(workspace.marks().selectedIDs(), (std::vector<QUuid>{mark.id, other.id}));
    EXPECT_TRUE(workspace.marks().measurements()[1].collapsedStatisticsPanes.empty());

    // Unknown ids change nothing.
    workspace.toggleStatisticsCard(QUuid::createUuid(), Pane::emission, false);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
}

TEST_F(MeasurementSelection, MovedCardsKeepTheirPlaceAsFractionsWithinThePane)
{
    const ImageMeasurement mark = add(workspace, circleOn(ct, {5, 6, 6}));
    const QSizeF pane(400, 500);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        QPointF to;
        QPointF stored;
    };
    // In a pane of 400 by 500 the point (100, 400) becomes 100/400 = 0.25 and 400/500 = 0.8.
    // Points outside are clamped: -20 gives 0, and 700/500 = 1.4 gives 1. The edge itself counts
    // as inside, and a coordinate that is not a number becomes 0 while the other one is kept.
    for (const Case &c : {Case{{100, 400}, {0.25, 0.8}}, Case{{-20, 700}, {0, 1}}, Case{{400, 0}, {1, 0}},
                          Case{{nan, 250}, {0, 0.5}}}) {
        workspace.moveStatisticsCard(mark.id, Pane::anatomy, c.to, pane);
        EXPECT_EQ(workspace.marks().measurements()[0].statisticsBoxAnchors.at(Pane::anatomy), c.stored);
        const auto card = workspace.marks().patientNotes->annotationFiles.boxes(mark.id, *ct).at(QStringLiteral("MPR/CT Only"));
        EXPECT_EQ(card.center, std::optional<QPointF>(c.stored));
    }

    // Ignored during a drag and for an empty pane.
    MeasurementDrag drag;
    drag.mark = mark;
    workspace.marks().measurementDrag.set(drag);
    workspace.moveStatisticsCard(mark.id, Pane::anatomy, {200, 250}, pane);
    workspace.marks().measurementDrag.set(std::nullopt);
    // A width of 0 leaves nothing to divide by. Had this call or the one during the drag been
    // taken with its full pane size, (0.5, 0.5) would be stored; the anchor is still (0, 0.5) from
    // the last case.
    workspace.moveStatisticsCard(mark.id, Pane::anatomy, {200, 250}, QSizeF(0, 500));
    EXPECT_EQ(workspace.marks().measurements()[0].statisticsBoxAnchors.at(Pane::anatomy), QPointF(0, 0.5));
}

TEST_F(MeasurementSelection, ProjectionCalloutsAreStoredWithTheirPlaceAndState)
{
    // No mark with this id is in the list: a callout is stored from its id, volume and pane.
    const QUuid id = QUuid::createUuid();
    // Place and collapsed state are kept per pane and then per id. Both have to be set before the
    // store call, which picks them up from here.
    workspace.marks().mipCalloutAnchors.set({{Pane::mip, {{id, QPointF(0.3, 0.6)}}}});
    workspace.marks().collapsedMIPCallouts.set({{Pane::mip, {id}}});
    workspace.storeMIPCallout(id, ct, Pane::mip);
    const auto boxes = workspace.marks().patientNotes->annotationFiles.boxes(id, *ct);
    // Callouts have the prefix "MIP/" where cards have "MPR/", so both kinds can be stored for the
    // same mark and pane.
    const auto callout = boxes.at(QStringLiteral("MIP/") + rawValue(Pane::mip));
    EXPECT_EQ(callout.center, std::optional<QPointF>(QPointF(0.3, 0.6)));
    EXPECT_TRUE(callout.collapsed);

    // A pane without entries stores an open callout without a place.
    workspace.storeMIPCallout(id, ct, Pane::fused);
    const auto open = workspace.marks().patientNotes->annotationFiles.boxes(id, *ct).at(QStringLiteral("MIP/") + rawValue(Pane::fused));
    EXPECT_FALSE(open.center);
    EXPECT_FALSE(open.collapsed);
}

} // namespace
