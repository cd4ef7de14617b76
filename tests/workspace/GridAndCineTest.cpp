/*
 * Exercises how a workspace arranges its panes and steps its cines: enlarging and dropping panes,
 * building the six orthogonal rows, and advancing projections, slices and reference frames. A
 * window's slots are workspaces of their own held by a primary one, and several tests check that
 * an action on a slot lands in the primary's state or the reverse. Volumes are small synthetic
 * boxes, so slices and slots can be worked out by hand. Playback is stepped by direct calls to
 * advancePlayback or advanceFrame, so no test waits for a timer.
 */
#include "workspace/Workspace.h"

#include "browser/PaneDrag.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class GridAndCine : public WorkspaceTest
{
};

TEST_F(GridAndCine, MaximisingAPaneOverOneShownAlone)
{
    Workspace workspace;
    workspace.rows().showSinglePane(Pane::anatomy);

    workspace.rows().toggleMaximized(Pane::fused);
    EXPECT_EQ(workspace.rows().maximizedPane(), Pane::fused);
    // The pane shown alone is kept underneath the maximised one, and enlargedPane reports the
    // maximised one first.
    EXPECT_EQ(workspace.rows().singlePane(), Pane::anatomy);
    EXPECT_EQ(workspace.rows().enlargedPane(), Pane::fused);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);

    workspace.rows().toggleMaximized(Pane::fused);
    EXPECT_EQ(workspace.rows().maximizedPane(), std::nullopt);
    // Restoring clears both levels at once: the window returns to the grid, not to the anatomy
    // pane alone.
    EXPECT_EQ(workspace.rows().singlePane(), std::nullopt);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);

    // Restoring a pane outside the grid's list focuses the list's first pane.
    workspace.rows().gridLayout.set(GridLayout::mpr);
    workspace.rows().toggleMaximized(Pane::anatomy);
    // The first call maximises the pane and this second one restores it.
    workspace.rows().toggleMaximized(Pane::anatomy);
    // Axial leads the mpr list. Fused kept the focus earlier because it belongs to the grid shown
    // then.
    EXPECT_EQ(workspace.focusedPane(), Pane::axial);
}

TEST_F(GridAndCine, ShowingOnePaneAloneShowsItsDefaultPlane)
{
    Workspace workspace;
    // A maximised slot and a maximised pane are set beforehand, so the test shows that both give
    // way to the single pane.
    workspace.rows().maximizedAssignment.set(3);
    workspace.rows().maximizedPane.set(Pane::mip);
    workspace.views().mprPlanes.set({{Pane::sagittal, Pane::coronal}, {Pane::axial, Pane::sagittal}});

    workspace.rows().showSinglePane(Pane::sagittal);

    EXPECT_EQ(workspace.rows().maximizedAssignment(), std::nullopt);
    EXPECT_EQ(workspace.rows().maximizedPane(), std::nullopt);
    EXPECT_EQ(workspace.rows().singlePane(), Pane::sagittal);
    EXPECT_EQ(workspace.focusedPane(), Pane::sagittal);
    // Only the plane override of the pane being shown is dropped. Axial is not shown but keeps its
    // own for when the grid returns.
    EXPECT_EQ(workspace.views().mprPlanes(), (std::map<Pane, Pane>{{Pane::axial, Pane::sagittal}}));
}

// Toggling inside a slot enlarges the whole slot in the primary's grid, so the primary records the
// slot number and the pane passed in is not stored.
TEST_F(GridAndCine, MaximisingASlotWorkspace)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    auto first = primary->rows().makeAssignedPane(1, ct);
    auto second = primary->rows().makeAssignedPane(2, ct);

    first->rows().toggleMaximized(Pane::axial);
    EXPECT_EQ(primary->rows().maximizedAssignment(), 1);
    second->rows().toggleMaximized(Pane::axial);
    // Toggling a second slot moves the enlargement from 1 to 2 directly, without a restore in
    // between.
    EXPECT_EQ(primary->rows().maximizedAssignment(), 2);
    EXPECT_EQ(primary->rows().activeAssignment(), 2);
    second->rows().toggleMaximized(Pane::axial);
    EXPECT_EQ(primary->rows().maximizedAssignment(), std::nullopt);
    // The slot's own enlargement fields are never used.
    EXPECT_EQ(second->rows().maximizedPane(), std::nullopt);
}

TEST_F(GridAndCine, PaneDrops)
{
    // A drag carries the session of the window it began in and the slot it left, which is how a
    // drop from another window is recognised.
    const auto drag = [](const Workspace &w, std::int64_t slot) { return PaneDrag{w.studies().browserSession, slot}; };
    {
        Workspace workspace;
        workspace.rows().paneOrder.set({0, 1, 2, 3, 4, 5});
        EXPECT_TRUE(workspace.rows().dropPane(drag(workspace, 1), 3));
        // A drop swaps the two slots and does not shift those between them: 1 and 3 trade places
        // while 2 stays put.
        EXPECT_EQ(workspace.rows().paneOrder(), (std::vector<int>{0, 3, 2, 1, 4, 5}));
    }

    // One refused drop: prepare alters a fresh workspace, then slot from is dropped onto slot to,
    // with a foreign session if otherSession is set.
    struct Case {
        const char *name;
        std::function<void(Workspace &)> prepare;
        std::int64_t from;
        std::int64_t to;
        bool otherSession = false;
    };
    // Where slots 1 and 2 are used, the numbers themselves are valid, so the refusal has to come
    // from the window or the prepared state.
    const std::vector<Case> refused{
        {"onto itself", [](Workspace &) {}, 2, 2},
        {"onto a slot not shown", [](Workspace &) {}, 1, 5},
        {"from a slot not shown", [](Workspace &) {}, 6, 1},
        {"from another window", [](Workspace &) {}, 1, 2, true},
        {"while a pane is maximised", [](Workspace &w) { w.rows().maximizedPane.set(Pane::fused); }, 1, 2},
        {"while a pane is alone", [](Workspace &w) { w.rows().singlePane.set(Pane::fused); }, 1, 2},
        {"while a slot is maximised", [](Workspace &w) { w.rows().maximizedAssignment.set(1); }, 1, 2},
        {"in an oblique session", [](Workspace &w) { w.tabs().isObliqueSession = true; }, 1, 2},
        {"with a 1 × 1 grid", [](Workspace &w) { w.rows().preset.set(PaneGridPreset::single()); }, 0, 0},
        {"with a 1 × 1 grid, other slot", [](Workspace &w) { w.rows().preset.set(PaneGridPreset::single()); }, 0, 1},
    };
    for (const Case &c : refused) {
        Workspace workspace;
        c.prepare(workspace);
        const std::vector<int> before = workspace.rows().paneOrder();
        PaneDrag dragged = drag(workspace, c.from);
        if (c.otherSession)
            dragged.session = QUuid::createUuid();
        // The query and the drop must agree, and a refused drop must leave paneOrder exactly as it
        // was.
        EXPECT_FALSE(workspace.rows().canDropPane(dragged, c.to)) << c.name;
        EXPECT_FALSE(workspace.rows().dropPane(dragged, c.to)) << c.name;
        EXPECT_EQ(workspace.rows().paneOrder(), before) << c.name;
    }
}

TEST_F(GridAndCine, OrthogonalRowsOfAFusedStudy)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    const auto pet = box({.modality = QStringLiteral("PT")});
    primary->volumes.set({ct, pet});
    primary->anatomy.set(ct);
    primary->nuclear.set(pet);
    primary->views().sliceLocation.set({2, 3, 4});
    // Comparing and the maximised pane are set so that their clearing shows, while the weight,
    // window and slice position are there to be carried into every row.
    primary->rows().comparing.set(true);
    primary->rows().maximizedPane.set(Pane::fused);
    primary->alpha.set(0.3f);
    primary->setAnatomicalWindow(QStringLiteral("Bone"), Pane::fused, true, 2000, 500);

    primary->rows().showOrthogonalViews(*primary);

    EXPECT_TRUE(primary->rows().showsOrthogonalRows());
    EXPECT_FALSE(primary->rows().comparing());
    EXPECT_EQ(primary->rows().preset(), (PaneGridPreset{2, 3, false}));
    EXPECT_EQ(primary->rows().maximizedPane(), std::nullopt);
    EXPECT_EQ(primary->rows().activeAssignment(), 0);
    ASSERT_EQ(primary->rows().assignedPanes().size(), 6u);
    const std::array<Pane, 3> columns{Pane::axial, Pane::sagittal, Pane::coronal};
    for (int slot = 0; slot < 6; ++slot) {
        const Workspace &row = *primary->rows().assignedPanes().at(slot);
        // Slots 0 to 2 are the fused row and 3 to 5 the CT row, each running axial, sagittal,
        // coronal. Slot 4, for example, is anatomy, and 4 % 3 = 1 makes it sagittal.
        const Pane pane = slot < 3 ? Pane::fused : Pane::anatomy;
        EXPECT_EQ(row.focusedPane(), pane) << slot;
        EXPECT_EQ(row.anatomy(), ct) << slot;
        EXPECT_EQ(row.nuclear(), pet) << slot;
        EXPECT_EQ(row.views().clinicalPlane(), columns[std::size_t(slot % 3)]) << slot;
        EXPECT_EQ(row.plane(pane), columns[std::size_t(slot % 3)]) << slot;
        EXPECT_FLOAT_EQ(row.alpha(), 0.3f) << slot;
        // The window was set on the fused pane and is read back through mip, so it has to apply
        // beyond the pane it was set on.
        EXPECT_EQ(row.intensity(Pane::mip).anatomicalSetting.values, (Vec2{2000, 500})) << slot;
        EXPECT_EQ(row.views().sliceLocation(), (Vec3{2, 3, 4})) << slot;
    }
    ASSERT_TRUE(primary->views().sharedCursor());
    // The shared cursor starts at the primary's slice position, so all six views mark the same
    // point.
    EXPECT_EQ(primary->views().sharedCursor()->point, (Vec3{2, 3, 4}));
}

TEST_F(GridAndCine, OrthogonalRowsOfAPETWithoutLinkableCT)
{
    // Both ends of the blend are tried because neither may be inherited here: the rows come out at
    // 0.5 each time, unlike the 0.3 carried over for a fused study.
    for (const float weight : {0.0f, 1.0f}) {
        auto primary = std::make_shared<Workspace>();
        const auto pet = box({.modality = QStringLiteral("PT")});
        // Lies in another frame of reference, so it cannot be linked with the PET although the
        // window holds both.
        const auto foreignCT = box({.frame = frameB});
        primary->volumes.set({foreignCT, pet});
        primary->nuclear.set(pet);
        primary->alpha.set(weight);

        primary->rows().showOrthogonalViews(*primary);

        ASSERT_EQ(primary->rows().assignedPanes().size(), 6u);
        for (int slot = 0; slot < 6; ++slot) {
            const Workspace &row = *primary->rows().assignedPanes().at(slot);
            EXPECT_EQ(row.anatomy(), nullptr) << slot;
            // The top row shows the PET on its own. The bottom row has no volume at all, yet its
            // three slots are still made, so the grid keeps six.
            EXPECT_EQ(row.nuclear(), slot < 3 ? pet : nullptr) << slot;
            EXPECT_EQ(row.focusedPane(), slot < 3 ? Pane::emission : Pane::anatomy) << slot;
            EXPECT_FLOAT_EQ(row.alpha(), 0.5f) << slot;
        }
    }
}

TEST_F(GridAndCine, OrthogonalRowsFindTheCTOfAPETShownAlone)
{
    auto primary = std::make_shared<Workspace>();
    const auto pet = box({.modality = QStringLiteral("PT")});
    const auto shortCT = box({.size = {8, 8, 4}});
    const auto longCT = box({.size = {8, 8, 12}});
    // The longest of the three CTs but from another study, so it must be passed over. Of the two
    // that remain, 12 slices win over 4, even though the shorter one comes first in the list.
    const auto otherStudyCT = box({.size = {8, 8, 20}, .study = QStringLiteral("9.9")});
    primary->volumes.set({shortCT, otherStudyCT, longCT, pet});
    primary->nuclear.set(pet);
    // The rows are started from a slot that holds only the PET, so the CT has to be found among
    // the primary's volumes.
    auto source = addRow(*primary, 1);
    source->nuclear.set(pet);
    source->focus(Pane::emission);

    primary->rows().showOrthogonalViews(*source);

    EXPECT_EQ(primary->rows().assignedPanes().at(0)->anatomy(), longCT);
    // With a CT found, the top row becomes fused instead of emission.
    EXPECT_EQ(primary->rows().assignedPanes().at(0)->focusedPane(), Pane::fused);
    EXPECT_EQ(primary->rows().assignedPanes().at(4)->anatomy(), longCT);
}

TEST_F(GridAndCine, NoOrthogonalRowsFromAReferenceSeries)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(box({}));
    // An anatomy volume is present, so it is the reference series alone that keeps the rows from
    // being built.
    primary->referenceSeries.set(ReferenceSeries{.id = QStringLiteral("1")});
    primary->rows().showOrthogonalViews(*primary);
    EXPECT_FALSE(primary->rows().orthogonalRows());
    EXPECT_TRUE(primary->rows().assignedPanes().empty());
}

TEST_F(GridAndCine, AProjectionTurnsByTheCineStepModulo360)
{
    usePreferences([](StationConfiguration &c) { c.cineStep = 2; });
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.views().angle.set(359);
    // Gives the fused pane a projection angle of its own and pauses it, so the shared angle can
    // move while this one stays at 100.
    workspace.views().projectionOverrides.set({{Pane::fused, true}});
    workspace.views().projectionAngles.set({{Pane::fused, 100}});
    workspace.views().projectionPlaying.set({{Pane::fused, false}});

    workspace.views().advancePlayback();

    // 359 + 2 = 361, which wraps to 1.
    EXPECT_FLOAT_EQ(workspace.views().angle(), 1.0f);
    EXPECT_FLOAT_EQ(workspace.views().projectionAngle(Pane::fused), 100.0f);
}

TEST_F(GridAndCine, ASliceCineWrapsFromTheLastSliceToTheFirst)
{
    // Five slices, indices 0 to 4. Starting at 3, the first step reaches 4 and the second wraps to
    // 0.
    const auto stack = box({.size = {8, 8, 5}});
    Workspace workspace;
    workspace.anatomy.set(stack);
    workspace.views().rotating.set(false);
    // The position is kept as a world point, so slice indices are converted through the volume
    // both here and in the checks.
    workspace.views().sliceLocation.set(stack->worldPoint({4, 4, 3}));
    workspace.views().setPlaying(true, Pane::anatomy);

    workspace.views().advancePlayback();
    EXPECT_EQ(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 4}));
    workspace.views().advancePlayback();
    EXPECT_EQ(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 0}));

    // A measurement being typed holds the cine.
    workspace.marks().annotationDraft.set(ImageMeasurement{});
    // Steps the pane directly, so it is the draft that holds the slice and not a cine that has
    // stopped.
    workspace.views().advanceFrame(Pane::anatomy);
    EXPECT_EQ(workspace.views().sliceLocation(), stack->worldPoint({4, 4, 0}));
}

// Makes a series with the given number of frames. With counts, each frame gets its own small
// buffer; without, the pointer stays null, which makes the frame a plain picture that a cine
// passes over.
ReferenceSeries referenceOf(int frames, bool counts)
{
    ReferenceSeries series{.id = QStringLiteral("3.3")};
    for (int i = 0; i < frames; ++i) {
        ReferenceCapture capture;
        if (counts)
            capture.counts = std::make_shared<const std::vector<float>>(4, 1.0f);
        series.frames.push_back(capture);
    }
    return series;
}

TEST_F(GridAndCine, AReferenceSeriesPlaysOnlyItsCountImages)
{
    // Three rows differ in one respect each: counts that play, pictures told to play, and counts
    // never started. Only the first may move.
    auto primary = std::make_shared<Workspace>();
    auto counts = addRow(*primary, 0);
    counts->referenceSeries.set(referenceOf(3, true));
    counts->focus(Pane::anatomy);
    counts->views().setPlaying(true, Pane::anatomy);
    auto pictures = addRow(*primary, 1);
    pictures->referenceSeries.set(referenceOf(3, false));
    pictures->focus(Pane::anatomy);
    pictures->views().setPlaying(true, Pane::anatomy);
    auto paused = addRow(*primary, 2);
    paused->referenceSeries.set(referenceOf(3, true));
    paused->focus(Pane::anatomy);

    // One call on the primary steps its playing rows once. With three frames, 1, 2, 0 includes the
    // wrap after the last.
    for (const int expected : {1, 2, 0}) {
        primary->views().advancePlayback();
        EXPECT_EQ(counts->referenceFrame(), expected);
        EXPECT_EQ(pictures->referenceFrame(), 0);
        EXPECT_EQ(paused->referenceFrame(), 0);
    }
}

TEST_F(GridAndCine, APlanarSeriesPlaysFrameByFrame)
{
    Workspace workspace;
    ReferenceSeries series{.id = QStringLiteral("7.7")};
    for (int i = 0; i < 3; ++i) {
        ReferenceCapture capture;
        // Each frame is a volume one slice deep, so playing has to exchange the volume because
        // there is no further slice to step to.
        capture.planarVolume = box({.modality = QStringLiteral("NM"), .frame = QString(), .size = {8, 8, 1}});
        capture.planarVolume->detectorView = Volume::DetectorView{.series = series.id};
        series.frames.push_back(capture);
    }
    workspace.planarSeries = series;
    workspace.nuclear.set(series.frames[2].planarVolume);
    // Starts on the last frame, so a single step shows the wrap. The frame index and the nuclear
    // volume are set to match because the step has to move both together.
    workspace.referenceFrame.set(2);

    workspace.views().advanceFrame(Pane::emission);

    EXPECT_EQ(workspace.referenceFrame(), 0);
    EXPECT_EQ(workspace.nuclear(), series.frames[0].planarVolume);
}

TEST_F(GridAndCine, StartingASliceCineStopsTheOthersOfTheWindow)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(box({}));
    auto row = addRow(*primary, 2);
    row->anatomy.set(box({}));
    row->focus(Pane::anatomy);
    primary->views().setPlaying(true, Pane::anatomy);

    // The row is a workspace of its own, so starting its cine has to reach across to the primary
    // and stop the one playing there.
    row->views().setPlaying(true, Pane::anatomy);

    EXPECT_FALSE(primary->views().isPlaying(Pane::anatomy));
    EXPECT_TRUE(row->views().isPlaying(Pane::anatomy));
}

} // namespace
