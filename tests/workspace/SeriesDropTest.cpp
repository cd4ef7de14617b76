/*
 * Follows a series dragged from the browser into a window's slots. `seriesDropMode` only answers
 * what a drop would do, `dropSeries` carries it out, and a fusion across frames is parked as a
 * review until `confirmFusionReview` settles it, while `placeSeries` goes by the given role and
 * leaves no review behind. A successful drop makes its slot the active one and can end the scan
 * link between comparison rows. Later tests cover neighbouring actions on the same state: stepping
 * through planar frames, toggling fusion in a pane and fusing into the oblique tab.
 */
#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace workspacetest;

class SeriesDrop : public WorkspaceTest
{
};

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f)
{
    // The checks do not stop at the first failure, so a wrong vector reports each axis that is
    // off.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A window that has loaded a CT and a PET of one frame, a CT and an MR of
// another frame and a one-slice NM image; the window itself shows the first
// CT in a clinical 2 × 2 grid.
struct Study {
    // Tests compare these by pointer, so `ct` and `ctAlso` count as different volumes although
    // they are built from the same description.
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::shared_ptr<Volume> ct = box({});
    std::shared_ptr<Volume> ctAlso = box({});
    std::shared_ptr<Volume> pet = box({.modality = QStringLiteral("PT")});
    std::shared_ptr<Volume> foreignCT = box({.frame = frameB});
    std::shared_ptr<Volume> foreignMR = box({.modality = QStringLiteral("MR"), .frame = frameB});
    std::shared_ptr<Volume> nmSlice = box({.modality = QStringLiteral("NM"), .size = {8, 8, 1}});

    Study()
    {
        // A drag is resolved against this list, so a volume a test makes later must be added to it
        // before it can be dropped. The order matters too, as the choices of a fusion review are
        // expected in it.
        primary->volumes.set({ct, ctAlso, pet, foreignCT, foreignMR, nmSlice});
        primary->anatomy.set(ct);
    }

    // A slot workspace showing an anatomy in its "CT Only" pane.
    std::shared_ptr<Workspace> rowShowing(int slot, const std::shared_ptr<Volume> &anatomy)
    {
        // The returned pointer is the workspace held by the slot, so a test can change it before a
        // drop and look at it afterwards. A null anatomy is allowed and gives a slot without CT or
        // MR. Focusing the row also makes its slot the active assignment.
        auto row = addRow(*primary, slot);
        row->anatomy.set(anatomy);
        row->focus(Pane::anatomy);
        return row;
    }
};

TEST_F(SeriesDrop, DropModes)
{
    struct Case {
        const char *name;
        // Each question gets a `Study` of its own to set up, so the loading flag or an added row
        // cannot leak into the next case.
        std::function<SeriesDropMode(Study &)> ask;
        SeriesDropMode expected;
    };
    const std::vector<Case> cases{
        {"another window's drag",
         [](Study &s) {
             BrowserSeries item = dragOf(*s.primary, s.ct);
             // A drag carries the session of the window it began in. With a new id the volume is
             // still one this window has loaded, so the session alone causes the refusal.
             item.session = QUuid::createUuid();
             return s.primary->seriesDropMode(item, 0, std::nullopt);
         },
         SeriesDropMode::unavailable},
        {"while loading",
         [](Study &s) {
             s.primary->studies().loading.set(true);
             return s.primary->seriesDropMode(dragOf(*s.primary, s.ct), 0, std::nullopt);
         },
         SeriesDropMode::unavailable},
        {"slot 12", [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, s.ct), 12, std::nullopt); },
         SeriesDropMode::unavailable},
        {"negative slot",
         [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, s.ct), -1, std::nullopt); },
         SeriesDropMode::unavailable},
        {"unknown volume",
         [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, box({})), 0, std::nullopt); },
         SeriesDropMode::unavailable},
        {"plain CT", [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, s.ctAlso), 2, std::nullopt); },
         SeriesDropMode::assign},
        {"PET fusion onto a CT of its frame",
         [](Study &s) {
             // The third argument of `dragOf` marks a drag meant for fusion. The frame it is
             // compared with comes from the anatomy of the slot, not from that of the window.
             s.rowShowing(1, s.ct);
             return s.primary->seriesDropMode(dragOf(*s.primary, s.pet, true), 1, std::nullopt);
         },
         SeriesDropMode::fusion},
        {"PET fusion onto a CT of another frame",
         [](Study &s) {
             s.rowShowing(1, s.foreignCT);
             return s.primary->seriesDropMode(dragOf(*s.primary, s.pet, true), 1, std::nullopt);
         },
         SeriesDropMode::reviewFusion},
        {"one-slice NM fusion",
         [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, s.nmSlice, true), 0, std::nullopt); },
         SeriesDropMode::unavailable},
        {"CT dragged for fusion",
         [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, s.ctAlso, true), 0, std::nullopt); },
         SeriesDropMode::unavailable},
        {"fusion onto an emission-only pane",
         [](Study &s) {
             // The window already has a PET and a CT of one frame, so the refusal comes from the
             // pane named in the call and not from a missing partner.
             s.primary->nuclear.set(s.pet);
             return s.primary->seriesDropMode(dragOf(*s.primary, s.pet, true), 1, Pane::emission);
         },
         SeriesDropMode::unavailable},
        {"fusion onto a slot without CT or MR",
         [](Study &s) {
             // The slot has a workspace but no anatomy. The window's own CT does not stand in for
             // it here.
             s.rowShowing(1, nullptr);
             return s.primary->seriesDropMode(dragOf(*s.primary, s.pet, true), 1, std::nullopt);
         },
         SeriesDropMode::unavailable},
        {"reference series",
         [](Study &s) {
             // A reference series is dragged by its id and looked up in this list. The last case
             // drags the same id without filling the list and is refused.
             s.primary->studies().references.set({ReferenceSeries{.id = QStringLiteral("9.9")}});
             return s.primary->seriesDropMode(dragOf(*s.primary, QStringLiteral("9.9")), 3, std::nullopt);
         },
         SeriesDropMode::assign},
        {"reference series dragged for fusion",
         [](Study &s) {
             s.primary->studies().references.set({ReferenceSeries{.id = QStringLiteral("9.9")}});
             return s.primary->seriesDropMode(dragOf(*s.primary, QStringLiteral("9.9"), true), 3, std::nullopt);
         },
         SeriesDropMode::unavailable},
        {"unknown reference series",
         [](Study &s) { return s.primary->seriesDropMode(dragOf(*s.primary, QStringLiteral("9.9")), 3, std::nullopt); },
         SeriesDropMode::unavailable},
    };
    for (const Case &c : cases) {
        // A fresh study for each case; the name is streamed so a failure tells which one it was.
        Study study;
        EXPECT_EQ(c.ask(study), c.expected) << c.name;
    }
}

TEST_F(SeriesDrop, APlainCTTakesTheSlotAndKeepsItsView)
{
    Study s;
    // Plane, rotation and location are set on the window, not on a row. Slot 2 has no workspace
    // yet, so finding these values there shows that the new one took them over from the window.
    s.primary->views().clinicalPlane.set(Pane::coronal);
    const Quaternion turned = rotation(30, {0, 0, 1});
    s.primary->views().dragRotation.set(turned);
    const Vec3 inside{3, 4, 5};
    s.primary->views().sliceLocation.set(inside);

    EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, s.ctAlso), 2, std::nullopt));

    ASSERT_TRUE(s.primary->rows().assignedPanes->count(2));
    const Workspace &row = *s.primary->rows().assignedPanes->at(2);
    EXPECT_EQ(row.anatomy(), s.ctAlso);
    EXPECT_EQ(row.nuclear(), nullptr);
    EXPECT_EQ(row.focusedPane(), Pane::anatomy);
    EXPECT_EQ(row.role(row.focusedPane()), Pane::anatomy);
    EXPECT_EQ(row.views().clinicalPlane(), Pane::coronal);
    EXPECT_EQ(row.views().dragRotation(), turned);
    EXPECT_EQ(row.views().sliceLocationFor(Pane::anatomy), inside);
    EXPECT_EQ(s.primary->rows().activeAssignment(), 2);
    // The window's own panes are untouched.
    EXPECT_EQ(s.primary->anatomy(), s.ct);
}

TEST_F(SeriesDrop, ALocationOutsideTheNewVolumeMovesToItsCentre)
{
    Study s;
    // With its origin moved by 100 in x, this box no longer contains (3, 4, 5), so the window's
    // location cannot be kept.
    const auto shifted = box({.origin = {100, 0, 0}});
    s.primary->volumes.modify([&](auto &volumes) { volumes.push_back(shifted); });
    s.primary->views().sliceLocation.set({3, 4, 5});

    EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, shifted), 2, std::nullopt));

    EXPECT_EQ(s.primary->rows().assignedPanes->at(2)->views().sliceLocationFor(Pane::anatomy), shifted->center());
}

TEST_F(SeriesDrop, AFusionDropFusesAndCarriesPanAndZoom)
{
    // The new pair starts at the preferred weight; a weight of 0 or 1 there
    // would show only one of the two fused volumes.
    for (const float weight : {0.0f, 1.0f}) {
        // Both the preference and the row's own weight sit at the same extreme, so neither can
        // supply a usable blend and the 0.5 expected below has to be the fallback.
        usePreferences([weight](StationConfiguration &c) { c.balance = weight; });
        Study s;
        auto row = s.rowShowing(1, s.ct);
        row->alpha.set(weight);
        // Zoom and pan are stored per view key, and the fused pane has its own entry to be looked
        // up. The values are set under the anatomy key and expected under the fused one, so the
        // drop has to carry them across when the focus changes pane.
        const Pane key = row->viewKey(Pane::anatomy);
        row->views().zoom.set({{key, 2.0f}});
        row->views().pan.set({{key, Vec2{3, 4}}});

        EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, s.pet, true), 1, std::nullopt)) << weight;

        // A fusion drop works on the workspace already in the slot and does not put a new one
        // there.
        EXPECT_EQ(s.primary->rows().assignedPanes->at(1), row) << weight;
        EXPECT_EQ(row->anatomy(), s.ct);
        EXPECT_EQ(row->nuclear(), s.pet);
        EXPECT_EQ(row->focusedPane(), Pane::fused);
        EXPECT_TRUE(row->showsFusion(Pane::fused));
        EXPECT_FLOAT_EQ(row->alpha(), 0.5f) << weight;
        const Pane fusedKey = row->viewKey(Pane::fused);
        EXPECT_EQ(row->views().zoom().at(fusedKey), 2.0f) << weight;
        EXPECT_EQ(row->views().pan().at(fusedKey), (Vec2{3, 4})) << weight;
        EXPECT_EQ(s.primary->rows().activeAssignment(), 1);
    }
}

TEST_F(SeriesDrop, AForeignFrameFusionWaitsForTheUsersChoice)
{
    Study s;
    auto row = s.rowShowing(1, s.foreignCT);
    const BrowserSeries item = dragOf(*s.primary, s.pet, true);

    // True means that the drop was taken up, not that anything was fused: the row stays without
    // emission until the review is confirmed.
    EXPECT_TRUE(s.primary->dropSeries(item, 1, std::nullopt));

    ASSERT_TRUE(s.primary->studies().fusionDropReview());
    // Kept as a value of its own because confirming clears the stored review, and the last check
    // needs it again.
    const FusionDropReview review = *s.primary->studies().fusionDropReview();
    EXPECT_EQ(review.index, 1);
    EXPECT_EQ(review.target, s.foreignCT);
    EXPECT_EQ(review.emission, s.pet);
    // The loaded CTs of the PET's frame; not the MR, not the foreign CT.
    EXPECT_EQ(review.choices, (std::vector<std::shared_ptr<Volume>>{s.ct, s.ctAlso}));
    EXPECT_EQ(row->nuclear(), nullptr);

    FusionDropReview stale = review;
    // Only the id differs. A mismatch is refused and leaves the pending review in place, so an
    // answer to an older question cannot discard the current one.
    stale.id = QUuid::createUuid();
    EXPECT_FALSE(s.primary->confirmFusionReview(stale, s.ct));
    EXPECT_TRUE(s.primary->studies().fusionDropReview());

    EXPECT_TRUE(s.primary->confirmFusionReview(review, s.ctAlso));
    EXPECT_FALSE(s.primary->studies().fusionDropReview());
    // The chosen CT replaces the slot's anatomy, since the foreign CT it showed does not share the
    // PET's frame.
    EXPECT_EQ(row->anatomy(), s.ctAlso);
    EXPECT_EQ(row->nuclear(), s.pet);
    EXPECT_EQ(row->focusedPane(), Pane::fused);
    // Confirming again: the review is gone.
    EXPECT_FALSE(s.primary->confirmFusionReview(review, s.ctAlso));
}

TEST_F(SeriesDrop, ConfirmingAVolumeThatIsNoChoiceOnlyClears)
{
    Study s;
    auto row = s.rowShowing(1, s.foreignCT);
    ASSERT_TRUE(s.primary->dropSeries(dragOf(*s.primary, s.pet, true), 1, std::nullopt));
    const FusionDropReview review = *s.primary->studies().fusionDropReview();

    // The MR is loaded, but it is of the other frame and not among the choices. Unlike an id that
    // does not match, this answer uses up the review, and the slot keeps what it showed.
    EXPECT_FALSE(s.primary->confirmFusionReview(review, s.foreignMR));

    EXPECT_FALSE(s.primary->studies().fusionDropReview());
    EXPECT_EQ(row->anatomy(), s.foreignCT);
    EXPECT_EQ(row->nuclear(), nullptr);
}

TEST_F(SeriesDrop, DroppingWhatTheSlotShowsOnlyMovesTheFocus)
{
    Study s;
    auto row = s.rowShowing(1, s.ct);
    row->nuclear.set(s.pet);
    row->alpha.set(0.5f);
    row->focus(Pane::fused);
    // The PET stays loaded in the row while its fusion is hidden. The drop therefore has nothing
    // to load and only has to bring the fusion back.
    row->clearFusion(Pane::fused);
    row->views().zoom.set({{row->viewKey(Pane::fused), 3.0f}});
    // The active assignment follows whichever workspace was focused last: none once the window's
    // own pane has the focus, 1 after the row takes it back.
    s.primary->focus(Pane::anatomy);
    ASSERT_EQ(s.primary->rows().activeAssignment(), std::nullopt);
    row->focus(Pane::fused);
    ASSERT_EQ(s.primary->rows().activeAssignment(), 1);

    EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, s.pet, true), 1, std::nullopt));

    EXPECT_FALSE(row->isFusionCleared(Pane::fused));
    EXPECT_TRUE(row->showsFusion(Pane::fused));
    EXPECT_EQ(row->focusedPane(), Pane::fused);
    // Nothing was loaded again: the zoom of the slot is still there.
    EXPECT_EQ(row->views().zoom().at(row->viewKey(Pane::fused)), 3.0f);
    EXPECT_EQ(s.primary->rows().activeAssignment(), 1);

    // The same for a CT shown alone.
    auto other = s.rowShowing(3, s.ctAlso);
    // A zoom of 4 serves as the marker here: it would be lost if the drop set up the slot's view
    // anew.
    other->views().zoom.set({{other->viewKey(Pane::anatomy), 4.0f}});
    EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, s.ctAlso), 3, std::nullopt));
    EXPECT_EQ(other->views().zoom().at(other->viewKey(Pane::anatomy)), 4.0f);
    EXPECT_EQ(other->anatomy(), s.ctAlso);
}

TEST_F(SeriesDrop, PlacingFusesOnlyForAFusingRoleAndNeverAsks)
{
    {
        Study s;
        // The drag is not marked for fusion; the fused role alone asks for it. Slot 0 has no
        // workspace yet, so the CT comes from the window.
        EXPECT_TRUE(s.primary->placeSeries(dragOf(*s.primary, s.pet), 0, Pane::fused));
        const Workspace &row = *s.primary->rows().assignedPanes->at(0);
        EXPECT_EQ(row.anatomy(), s.ct);
        EXPECT_EQ(row.nuclear(), s.pet);
        EXPECT_EQ(row.focusedPane(), Pane::fused);
    }
    {
        Study s;
        // The same drag with the emission role loads the PET alone, and the window's CT is not
        // brought along.
        EXPECT_TRUE(s.primary->placeSeries(dragOf(*s.primary, s.pet), 0, Pane::emission));
        const Workspace &row = *s.primary->rows().assignedPanes->at(0);
        EXPECT_EQ(row.anatomy(), nullptr);
        EXPECT_EQ(row.nuclear(), s.pet);
        EXPECT_EQ(row.focusedPane(), Pane::emission);
    }
    {
        Study s;
        auto row = s.rowShowing(1, s.foreignCT);
        // `dropSeries` would open a review for this pair. Here the call fails instead, and the row
        // stays as it was.
        EXPECT_FALSE(s.primary->placeSeries(dragOf(*s.primary, s.pet, true), 1, std::nullopt));
        EXPECT_FALSE(s.primary->studies().fusionDropReview());
        EXPECT_EQ(row->nuclear(), nullptr);
    }
}

TEST_F(SeriesDrop, ARefusedDropChangesNothing)
{
    Study s;
    // Four different reasons for refusal follow: a foreign session, a volume that is not loaded, a
    // one-slice NM image dragged for fusion and an unknown reference id. Not one of them may leave
    // a slot workspace behind or make a slot active.
    BrowserSeries foreign = dragOf(*s.primary, s.ctAlso);
    foreign.session = QUuid::createUuid();
    EXPECT_FALSE(s.primary->dropSeries(foreign, 0, std::nullopt));
    EXPECT_FALSE(s.primary->dropSeries(dragOf(*s.primary, box({})), 0, std::nullopt));
    EXPECT_FALSE(s.primary->dropSeries(dragOf(*s.primary, s.nmSlice, true), 0, std::nullopt));
    EXPECT_FALSE(s.primary->dropSeries(dragOf(*s.primary, QStringLiteral("none")), 0, std::nullopt));
    EXPECT_TRUE(s.primary->rows().assignedPanes().empty());
    EXPECT_EQ(s.primary->rows().activeAssignment(), std::nullopt);
}

// A one-slice CT whose in-plane axes give a normal.
std::shared_ptr<Volume> sliceFacing(Vec3 normal, Vec3 firstAxis)
{
    // `firstAxis` must have length 1 and be perpendicular to the normal, as it is used unchanged.
    // The cross product then completes a right-handed set of axes, with the third column along the
    // normal.
    const Vec3 n = normal.normalized();
    return box({.size = {8, 8, 1}, .axes = Mat3::fromColumns(firstAxis, n.cross(firstAxis), n)});
}

TEST_F(SeriesDrop, AOneSliceVolumeIsShownSquareToItsPlane)
{
    struct Case {
        Vec3 normal;
        Vec3 firstAxis;
        Pane plane;
        Vec3 reference;
        Vec3 shownNormal; // the normal turned towards the reference direction
    };
    // The plane follows the largest component of the normal by size. Ties are covered too: (0.7,
    // 0.7, 0) goes to coronal rather than sagittal, and (0.6, 0, 0.6) to axial rather than
    // sagittal. A normal pointing away from the reference is negated first: (0, -0.9, 0.44) has a
    // product of -0.9 with (0, 1, 0), so (0, 0.9, -0.44) is the one shown.
    const std::vector<Case> cases{
        {{0, 0.9f, 0.44f}, {1, 0, 0}, Pane::coronal, {0, 1, 0}, Vec3{0, 0.9f, 0.44f}.normalized()},
        {{0, -0.9f, 0.44f}, {1, 0, 0}, Pane::coronal, {0, 1, 0}, Vec3{0, 0.9f, -0.44f}.normalized()},
        {{0.7f, 0.7f, 0}, {0, 0, 1}, Pane::coronal, {0, 1, 0}, Vec3{0.7f, 0.7f, 0}.normalized()},
        {{0.6f, 0, 0.6f}, {0, 1, 0}, Pane::axial, {0, 0, 1}, Vec3{0.6f, 0, 0.6f}.normalized()},
        {{1, 0.2f, 0.1f}, Vec3{0, 0.1f, -0.2f}.normalized(), Pane::sagittal, {-1, 0, 0}, Vec3{-1, -0.2f, -0.1f}.normalized()},
    };
    for (const Case &c : cases) {
        Study s;
        const auto slice = sliceFacing(c.normal, c.firstAxis);
        // Only loaded volumes can be dropped, so the slice joins the window's list first.
        s.primary->volumes.modify([&](auto &volumes) { volumes.push_back(slice); });

        ASSERT_TRUE(s.primary->dropSeries(dragOf(*s.primary, slice), 0, std::nullopt));

        const Workspace &row = *s.primary->rows().assignedPanes->at(0);
        EXPECT_EQ(row.views().clinicalPlane(), c.plane);
        EXPECT_EQ(row.views().mprPlanes().at(Pane::anatomy), c.plane);
        // Turning the plane's reference direction by the stored rotation must give the slice's
        // normal, which is what makes the view square to it.
        expectNear(rotate(row.views().dragRotation(), c.reference), c.shownNormal);
        // A quaternion and its negative describe the same rotation. A positive w settles on the
        // one whose angle is below 180 degrees.
        EXPECT_GT(row.views().dragRotation().w, 0.0f);
        EXPECT_EQ(row.views().sliceLocation(), slice->center());
    }

    Study s;
    const auto axialSlice = sliceFacing({0, 0, 1}, {1, 0, 0});
    s.primary->volumes.modify([&](auto &volumes) { volumes.push_back(axialSlice); });
    // A CT with many slices would take over this rotation of 20 degrees. A slice that already lies
    // square to the axial plane needs none, so the slot has to end with exactly the identity.
    s.primary->views().dragRotation.set(rotation(20, {1, 0, 0}));
    ASSERT_TRUE(s.primary->dropSeries(dragOf(*s.primary, axialSlice), 0, std::nullopt));
    EXPECT_EQ(s.primary->rows().assignedPanes->at(0)->views().dragRotation(), Quaternion::identity());
}

TEST_F(SeriesDrop, AReferenceSeriesGetsItsOwnSlotWorkspace)
{
    Study s;
    s.primary->studies().references.set({ReferenceSeries{.id = QStringLiteral("9.9")}});
    s.primary->views().clinicalPlane.set(Pane::sagittal);

    EXPECT_TRUE(s.primary->dropSeries(dragOf(*s.primary, QStringLiteral("9.9")), 3, Pane::anatomy));

    ASSERT_TRUE(s.primary->rows().assignedPanes->count(3));
    const Workspace &row = *s.primary->rows().assignedPanes->at(3);
    ASSERT_TRUE(row.referenceSeries());
    EXPECT_EQ(row.referenceSeries()->id, QStringLiteral("9.9"));
    // The slot workspace carries the window's CT next to the reference series, and its plane comes
    // from the window as well.
    EXPECT_EQ(row.anatomy(), s.ct);
    EXPECT_EQ(row.views().clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(row.focusedPane(), Pane::anatomy);
    EXPECT_EQ(s.primary->rows().activeAssignment(), 3);
}

// Two comparison rows on a 2 × 2 grid: slots 0 and 2 lead them.
struct LinkedRows : Study {
    // These initialisers run after the constructor of `Study`, so the window and its volumes are
    // ready when the rows are added.
    std::shared_ptr<Workspace> current = rowShowing(0, ct);
    std::shared_ptr<Workspace> prior = rowShowing(2, foreignCT);

    LinkedRows()
    {
        // The comparison state is written directly instead of being started, which leaves the
        // tests in control of each part. The offset of 12 is a marker: a drop that cleared it or
        // computed it anew would show.
        primary->rows().comparing.set(true);
        primary->rows().rowSources.set({QStringLiteral("current"), QStringLiteral("prior")});
        primary->rows().scanOffset.set(12.0f);
    }
};

TEST_F(SeriesDrop, ARowThatNoLongerComparesTwoScansEndsTheScanLink)
{
    LinkedRows rows;
    // An empty source means that the second row no longer stands for a scan. The link is not
    // dropped at this point; it ends with the next drop that changes the volume of a leading slot.
    rows.primary->rows().rowSources.set({QStringLiteral("current"), QString()});
    ASSERT_FALSE(rows.primary->rows().hasComparisonScans());

    EXPECT_TRUE(rows.primary->dropSeries(dragOf(*rows.primary, rows.foreignMR), 2, std::nullopt));

    EXPECT_EQ(rows.primary->rows().scanOffset(), std::nullopt);
}

TEST_F(SeriesDrop, RowsStayAlignedWhenTheLeadDidNotChangeOrMatchesByLandmark)
{
    {
        // A drop on a slot that leads no row.
        LinkedRows rows;
        // The second row has no scan here either, which would end the link on a leading slot. Slot
        // 1 is the second pane of the first row, so the offset survives.
        rows.primary->rows().rowSources.set({QStringLiteral("current"), QString()});
        EXPECT_TRUE(rows.primary->dropSeries(dragOf(*rows.primary, rows.ctAlso), 1, std::nullopt));
        EXPECT_EQ(rows.primary->rows().scanOffset(), 12.0f);
    }
    {
        // The same volume again.
        LinkedRows rows;
        ASSERT_TRUE(rows.primary->rows().hasComparisonScans());
        EXPECT_TRUE(rows.primary->dropSeries(dragOf(*rows.primary, rows.foreignCT), 2, std::nullopt));
        EXPECT_EQ(rows.primary->rows().scanOffset(), 12.0f);
    }
    {
        LinkedRows rows;
        rows.primary->rows().scanAlignment.set(QStringLiteral("Matched landmark"));
        // This is a different volume from the one in the row but shares its frame. The lead really
        // changes, and the landmark offset is still kept.
        const auto sameFrame = box({.frame = frameB, .origin = {0, 0, 4}});
        rows.primary->volumes.modify([&](auto &volumes) { volumes.push_back(sameFrame); });
        EXPECT_TRUE(rows.primary->dropSeries(dragOf(*rows.primary, sameFrame), 2, std::nullopt));
        EXPECT_EQ(rows.prior->anatomy(), sameFrame);
        EXPECT_EQ(rows.primary->rows().scanOffset(), 12.0f);
    }
}

// A planar NM series of five frames shown as detector images.
struct PlanarStudy {
    Workspace workspace;
    ReferenceSeries series{.id = QStringLiteral("7.7")};

    PlanarStudy(bool dynamic = false)
    {
        for (int i = 0; i < 5; ++i) {
            ReferenceCapture capture;
            // The peaks run 10, 20, 30, 40, 50, and the origins move by 1 in x, so frames can be
            // told apart by their window limit and by their centre.
            capture.peak = float(10 * (i + 1));
            capture.planarVolume = box({.modality = QStringLiteral("NM"), .frame = QString(), .size = {8, 8, 1},
                                        .origin = {float(i), 0, 0}});
            capture.planarVolume->detectorView = Volume::DetectorView{.series = series.id, .dynamic = dynamic};
            series.frames.push_back(capture);
        }
        workspace.planarSeries = series;
        // The volume shown and the frame index are separate state and have to name the same frame,
        // here index 2, the third of five.
        workspace.nuclear.set(series.frames[2].planarVolume);
        workspace.referenceFrame.set(2);
    }
};

TEST_F(SeriesDrop, PlanarFrames)
{
    PlanarStudy planar;
    // The position counts from one for display, while `showPlanarFrame` takes an index from zero:
    // index 2 reads as 3 of 5.
    EXPECT_EQ(planar.workspace.planarFramePosition(), (std::pair<std::int64_t, std::int64_t>{3, 5}));

    // The frame already shown, an index below the range and the first one past its end are all
    // passed over without a change.
    for (const std::int64_t ignored : {std::int64_t(2), std::int64_t(-1), std::int64_t(5)}) {
        planar.workspace.showPlanarFrame(ignored);
        EXPECT_EQ(planar.workspace.referenceFrame(), 2) << ignored;
        EXPECT_EQ(planar.workspace.nuclear(), planar.series.frames[2].planarVolume) << ignored;
    }

    // A location left from the earlier frame would hide the move to the new frame's centre, so
    // changing frames has to clear it.
    planar.workspace.views().paneLocations.set({{Pane::anatomy, Vec3{1, 1, 1}}});
    planar.workspace.showPlanarFrame(4);
    EXPECT_EQ(planar.workspace.referenceFrame(), 4);
    EXPECT_EQ(planar.workspace.nuclear(), planar.series.frames[4].planarVolume);
    EXPECT_EQ(planar.workspace.views().sliceLocation(), planar.series.frames[4].planarVolume->center());
    EXPECT_TRUE(planar.workspace.views().paneLocations().empty());
    // Frame index 4 has a peak of 10 × (4 + 1) = 50.
    EXPECT_EQ(planar.workspace.nativeWindowLimit, 50.0f);
    EXPECT_EQ(planar.workspace.planarFramePosition(), (std::pair<std::int64_t, std::int64_t>{5, 5}));

    // A lower peak never lowers the limit.
    planar.workspace.showPlanarFrame(0);
    EXPECT_EQ(planar.workspace.nativeWindowLimit, 50.0f);

    Workspace plain;
    EXPECT_EQ(plain.planarFramePosition(), std::nullopt);
}

TEST_F(SeriesDrop, ToggleFusion)
{
    const auto ct = box({});
    const auto pet = box({.modality = QStringLiteral("PT")});
    // A weight of 0 would show only one of the two volumes, so adding the fusion raises it to 0.5.
    // A weight of 0.7 already blends both and is kept.
    for (const float weight : {0.0f, 0.7f}) {
        Workspace workspace;
        workspace.anatomy.set(ct);
        workspace.nuclear.set(pet);
        workspace.alpha.set(weight);
        EXPECT_TRUE(workspace.toggleFusion(Pane::anatomy));
        // The pane's role is derived: it reads as fused while the pane is in this set and its
        // fusion is not cleared.
        EXPECT_TRUE(workspace.addedFusion->count(Pane::anatomy));
        EXPECT_EQ(workspace.role(Pane::anatomy), Pane::fused);
        EXPECT_FLOAT_EQ(workspace.alpha(), weight == 0 ? 0.5f : 0.7f);
        // Again: the fusion now shown is cleared.
        EXPECT_TRUE(workspace.toggleFusion(Pane::anatomy));
        EXPECT_EQ(workspace.role(Pane::anatomy), Pane::anatomy);
        // And once more: the cleared fusion comes back.
        EXPECT_TRUE(workspace.toggleFusion(Pane::anatomy));
        EXPECT_EQ(workspace.role(Pane::anatomy), Pane::fused);
    }

    Workspace withReference;
    withReference.anatomy.set(ct);
    withReference.nuclear.set(pet);
    // CT and PET would fuse as above, so the reference series alone stands in the way. A refused
    // toggle must not leave an entry in `addedFusion`.
    withReference.referenceSeries.set(ReferenceSeries{.id = QStringLiteral("1")});
    EXPECT_FALSE(withReference.toggleFusion(Pane::anatomy));
    EXPECT_TRUE(withReference.addedFusion().empty());

    Workspace foreign;
    // The two volumes are of different frames. A toggle refuses this pair outright and does not
    // offer a choice as a slot drop does.
    foreign.anatomy.set(box({.frame = frameB}));
    foreign.nuclear.set(pet);
    EXPECT_FALSE(foreign.toggleFusion(Pane::anatomy));
    EXPECT_TRUE(foreign.addedFusion().empty());

    Workspace emissionPane;
    emissionPane.anatomy.set(ct);
    emissionPane.nuclear.set(pet);
    EXPECT_FALSE(emissionPane.toggleFusion(Pane::emission));
}

TEST_F(SeriesDrop, ObliqueTabFusionReplacesTheEmissionOfBothPartners)
{
    ObliqueFamily family = obliqueFamily();
    const auto ct = box({});
    const auto pet = box({.modality = QStringLiteral("PT")});
    const auto foreignPET = box({.modality = QStringLiteral("PT"), .frame = frameB});
    // The foreign PET is loaded as well, so its refusal below is due to its frame and not to being
    // unknown.
    family.primary->volumes.set({ct, pet, foreignPET});
    family.oblique->anatomy.set(ct);
    family.exportOverOblique->anatomy.set(ct);
    const BrowserSeries item = dragOf(*family.primary, pet, true);

    // Everything needed for the fusion is in place except that the oblique tab is not showing, and
    // that alone makes the drop unavailable.
    EXPECT_EQ(family.primary->canDropObliqueFusion(item, *family.oblique), SeriesDropMode::unavailable);
    family.primary->tabs().showingObliqueTab.set(true);
    EXPECT_EQ(family.primary->canDropObliqueFusion(item, *family.oblique), SeriesDropMode::fusion);
    EXPECT_EQ(family.primary->canDropObliqueFusion(dragOf(*family.primary, foreignPET, true), *family.oblique),
              SeriesDropMode::unavailable);
    // Only the window's own oblique tab and the export over it.
    Workspace stranger;
    // Showing the same CT is not enough: the target is recognised by which workspace it is, not by
    // its content.
    stranger.anatomy.set(ct);
    EXPECT_EQ(family.primary->canDropObliqueFusion(item, stranger), SeriesDropMode::unavailable);

    // One drop on the oblique tab has to reach the export as well, otherwise the two would show
    // different emissions. The focus goes to the pane the series was dropped on.
    EXPECT_TRUE(family.primary->dropObliqueFusion(item, *family.oblique, Pane::coronal));
    EXPECT_EQ(family.oblique->nuclear(), pet);
    EXPECT_EQ(family.exportOverOblique->nuclear(), pet);
    EXPECT_EQ(family.oblique->focusedPane(), Pane::coronal);
}

} // namespace
