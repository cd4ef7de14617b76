#include "workspace/Workspace.h"

#include "workspace/QuaternionArithmetic.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace workspacetest;

class Navigation : public WorkspaceTest
{
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

QString idText(const Volume &volume)
{
    return volume.id.toString(QUuid::WithoutBraces).toUpper();
}

std::shared_ptr<Workspace> rowShowing(Workspace &primary, int slot, const std::shared_ptr<Volume> &anatomy,
                                      Pane pane = Pane::anatomy)
{
    auto row = addRow(primary, slot);
    row->anatomy.set(anatomy);
    row->focus(pane);
    return row;
}

TEST_F(Navigation, TheCursorRemembersTheFrameItWasSetIn)
{
    const auto unframed = box({.frame = QString()});
    const auto pet = box({.modality = QStringLiteral("PT")});
    Workspace workspace;
    workspace.anatomy.set(unframed);
    workspace.nuclear.set(pet);
    workspace.focus(Pane::anatomy);

    workspace.setSliceLocation({1, 2, 3});

    EXPECT_EQ(workspace.sliceLocation(), (Vec3{1, 2, 3}));
    ASSERT_TRUE(workspace.sharedCursor());
    EXPECT_EQ(workspace.sharedCursor()->sourceFrame, idText(*unframed));
    EXPECT_EQ(workspace.sharedCursor()->point, (Vec3{1, 2, 3}));
    EXPECT_FALSE(workspace.cursorFromOtherFrame(Pane::anatomy));
    EXPECT_TRUE(workspace.cursorFromOtherFrame(Pane::emission));
    // Another unframed volume is another frame too.
    workspace.anatomy.set(box({.frame = QString()}));
    EXPECT_TRUE(workspace.cursorFromOtherFrame(Pane::anatomy));

    // Unsynchronized, setting the location leaves the cursor alone.
    workspace.synchronized.set(false);
    workspace.setSliceLocation({7, 7, 7});
    EXPECT_EQ(workspace.sharedCursor()->point, (Vec3{1, 2, 3}));
}

TEST_F(Navigation, NoCursorNoticeInComparisonRowsOrOnDetectorViews)
{
    auto primary = std::make_shared<Workspace>();
    const auto pet = box({.modality = QStringLiteral("PT")});
    primary->anatomy.set(box({.frame = frameB}));
    primary->focus(Pane::anatomy);
    primary->setSliceLocation({1, 1, 1});
    auto row = addRow(*primary, 0);
    row->nuclear.set(pet);
    EXPECT_TRUE(row->cursorFromOtherFrame(Pane::emission));
    primary->rows().comparing.set(true);
    EXPECT_FALSE(row->cursorFromOtherFrame(Pane::emission));

    Workspace planar;
    auto detector = box({.modality = QStringLiteral("NM"), .size = {8, 8, 1}});
    detector->detectorView = Volume::DetectorView{};
    planar.nuclear.set(detector);
    planar.sharedCursor.set(PatientCursor{{0, 0, 0}, frameB});
    EXPECT_FALSE(planar.cursorFromOtherFrame(Pane::emission));
    EXPECT_FALSE(Workspace().cursorFromOtherFrame(Pane::anatomy));
}

TEST_F(Navigation, TheCursorUndoPutsBackOnlyWhatChanged)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    primary->anatomy.set(ct);
    primary->sliceLocation.set({1, 1, 1});
    auto moved = rowShowing(*primary, 2, ct);
    moved->synchronized.set(false);
    moved->paneLocations.set({{Pane::anatomy, Vec3{2, 2, 2}}});
    // Slots 4 and 6 are not on screen in a 2 × 2 grid.
    auto untouched = rowShowing(*primary, 6, ct);
    untouched->sliceLocation.set({3, 3, 3});
    auto unknown = rowShowing(*primary, 4, ct);
    unknown->sliceLocation.set({nan, 0, 0});
    ASSERT_FALSE(primary->sharedCursor());

    const std::function<void()> undo = primary->makeCursorUndo(Pane::anatomy);
    primary->propagateSliceLocation({5, 5, 5}, Pane::anatomy);
    moved->paneLocations.set({{Pane::anatomy, Vec3{6, 6, 6}}});
    ASSERT_TRUE(primary->sharedCursor());

    Announcements untouchedCount(*untouched);
    Announcements unknownCount(*unknown);
    undo();

    EXPECT_FALSE(primary->sharedCursor());
    EXPECT_EQ(primary->sliceLocation(), (Vec3{1, 1, 1}));
    EXPECT_EQ(moved->paneLocations(), (std::map<Pane, Vec3>{{Pane::anatomy, Vec3{2, 2, 2}}}));
    EXPECT_EQ(untouchedCount.willChange, 0);
    // A coordinate that is not a number never counts as unchanged.
    EXPECT_EQ(unknownCount.view, 1);
    EXPECT_TRUE(std::isnan(unknown->sliceLocation().x));
}

TEST_F(Navigation, TheCursorUndoResumesAProjectionsRotation)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    ASSERT_TRUE(workspace.showsProjection(Pane::mip));
    ASSERT_TRUE(workspace.isPlaying(Pane::mip));
    const std::function<void()> undo = workspace.makeCursorUndo(Pane::mip);
    workspace.setPlaying(false, Pane::mip);

    undo();

    EXPECT_TRUE(workspace.rotating());
}

TEST_F(Navigation, ACursorMoveReachesEveryVisiblePaneLinkedOrNot)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    primary->synchronized.set(false);
    primary->anatomy.set(ct);
    primary->nuclear.set(box({.modality = QStringLiteral("PT")}));
    auto unlinked = rowShowing(*primary, 2, ct);
    auto hidden = rowShowing(*primary, 5, ct);
    const Vec3 point{4, 5, 6};

    primary->propagateSliceLocation(point, Pane::anatomy);

    EXPECT_EQ(primary->paneLocations().at(Pane::anatomy), point);
    EXPECT_EQ(primary->paneLocations().at(Pane::emission), point);
    EXPECT_EQ(primary->sliceLocation(), Vec3{});
    EXPECT_EQ(unlinked->sliceLocationFor(Pane::anatomy), point);
    // Slot 5 is not on screen in a 2 × 2 grid.
    EXPECT_EQ(hidden->sliceLocationFor(Pane::anatomy), Vec3{});
    ASSERT_TRUE(primary->sharedCursor());
    EXPECT_EQ(primary->sharedCursor()->point, point);
}

// Two slot workspaces of one synchronized window, not comparing.
struct TwoSlots {
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::shared_ptr<Workspace> first;
    std::shared_ptr<Workspace> second;

    TwoSlots(const std::shared_ptr<Volume> &a, const std::shared_ptr<Volume> &b)
    {
        first = rowShowing(*primary, 0, a);
        second = rowShowing(*primary, 1, b);
        first->sliceLocation.set({1, 1, 1});
        second->sliceLocation.set({1, 1, 1});
    }
};

TEST_F(Navigation, LinkedLocationsBetweenSeries)
{
    const auto mr = box({.modality = QStringLiteral("MR")});
    const auto mrSameFrame = box({.modality = QStringLiteral("MR")});
    const auto mrOtherFrame = box({.modality = QStringLiteral("MR"), .frame = frameB});
    const auto ctOtherFrame = box({.frame = frameB, .spacing = {2, 2, 2}, .origin = {-10, -10, -10}});
    const Vec3 point{2, 3, 4};

    for (const bool mrSync : {true, false}) {
        usePreferences([mrSync](StationConfiguration &c) { c.mrSync = mrSync; });
        TwoSlots same(mr, mrSameFrame);
        same.first->setPaneLocation(point, Pane::anatomy);
        EXPECT_EQ(same.second->sliceLocation(), (mrSync ? point : Vec3{1, 1, 1})) << mrSync;

        TwoSlots foreign(mr, mrOtherFrame);
        foreign.first->setPaneLocation(point, Pane::anatomy);
        EXPECT_EQ(foreign.second->sliceLocation(), (Vec3{1, 1, 1})) << mrSync;
    }

    TwoSlots mixed(mr, ctOtherFrame);
    mixed.first->setPaneLocation(point, Pane::anatomy);
    expectNear(mixed.second->sliceLocation(), mr->proportionalPoint(point, *ctOtherFrame));
    EXPECT_NE(mixed.second->sliceLocation(), point);
}

TEST_F(Navigation, ComparisonRowsFollowThroughTheScanOffset)
{
    // 2 × 4: slots 0–3 the current row on one frame, 4–7 the prior row on
    // another, both boxes alike.
    auto primary = std::make_shared<Workspace>();
    primary->preset.set(PaneGridPreset{2, 4, false});
    primary->rows().comparing.set(true);
    primary->rows().scanOffset.set(12.0f);
    primary->rows().scanScale = 1;
    const GeometryBox spec{.size = {8, 8, 201}};
    GeometryBox priorSpec = spec;
    priorSpec.frame = frameB;
    const auto current = box(spec);
    const auto prior = box(priorSpec);
    std::vector<std::shared_ptr<Workspace>> rows;
    for (int slot = 0; slot < 8; ++slot)
        rows.push_back(rowShowing(*primary, slot, slot < 4 ? current : prior));

    rows[1]->setPaneLocation({3, 3, 100}, Pane::anatomy);
    expectNear(rows[5]->sliceLocation(), {3, 3, 112});
    expectNear(rows[2]->sliceLocation(), {3, 3, 100});

    rows[5]->setPaneLocation({3, 3, 112}, Pane::anatomy);
    expectNear(rows[1]->sliceLocation(), {3, 3, 100});
}

TEST_F(Navigation, LeavingSynchronisationMakesEveryPaneIndependentOnTheReferenceLocation)
{
    auto primary = std::make_shared<Workspace>();
    const auto ct = box({});
    primary->anatomy.set(ct);
    primary->focus(Pane::anatomy);
    primary->sliceLocation.set({2, 3, 4});
    primary->zoom.set({{Pane::axial, 2.0f}});
    primary->clinicalPlane.set(Pane::coronal);
    primary->rows().markedPanes.set({1});
    primary->rows().scanOffset.set(5.0f);
    auto row = rowShowing(*primary, 2, ct);
    row->sliceLocation.set({5, 5, 5});
    primary->focus(Pane::anatomy);
    ASSERT_FALSE(primary->sharedCursor());

    primary->syncPanes();

    ASSERT_TRUE(primary->sharedCursor());
    EXPECT_EQ(primary->sharedCursor()->point, (Vec3{2, 3, 4}));
    EXPECT_FALSE(primary->synchronized());
    EXPECT_FALSE(row->synchronized());
    EXPECT_TRUE(primary->rows().markedPanes().empty());
    EXPECT_EQ(primary->rows().scanOffset(), std::nullopt);
    for (const Pane pane : {Pane::anatomy, Pane::emission, Pane::fused, Pane::axial, Pane::mip})
        EXPECT_EQ(primary->sliceLocationFor(pane), (Vec3{2, 3, 4})) << rawValue(pane).toStdString();
    EXPECT_EQ(row->sliceLocationFor(Pane::sagittal), (Vec3{5, 5, 5}));
    // The clinical panes keep showing the shared view.
    EXPECT_EQ(primary->zoom().at(Pane::emission), 2.0f);
    EXPECT_EQ(primary->plane(Pane::fused), Pane::coronal);
}

TEST_F(Navigation, EnteringSynchronisationSharesTheFocusedPanesWindows)
{
    const AnatomicalWindow bone{Vec2{2000, 500}, QStringLiteral("Bone")};
    const AnatomicalWindow lung{Vec2{1500, -600}, QStringLiteral("Lung")};
    const ClosedRange petRange{1, 7};
    const ClosedRange fusedRange{2, 4};
    struct Case {
        Pane focused;
        AnatomicalWindow window;
        ClosedRange range;
    };
    for (const Case &c : {Case{Pane::emission, bone, petRange}, Case{Pane::anatomy, lung, fusedRange}}) {
        Workspace workspace;
        workspace.anatomy.set(box({}));
        workspace.nuclear.set(box({.modality = QStringLiteral("PT")}));
        workspace.synchronized.set(false);
        workspace.windows.set({
            {Pane::anatomy, PaneIntensity{lung, {0, 9}}},
            {Pane::fused, PaneIntensity{bone, fusedRange}},
            {Pane::emission, PaneIntensity{lung, petRange}},
        });
        workspace.lastAnatomyPane = Pane::fused;
        workspace.lastEmissionPane = Pane::fused;
        workspace.focus(c.focused);
        workspace.paneLocations.set({{c.focused, Vec3{1, 2, 3}}});

        workspace.syncPanes();

        EXPECT_TRUE(workspace.synchronized());
        EXPECT_EQ(workspace.sliceLocation(), (Vec3{1, 2, 3}));
        ASSERT_EQ(workspace.windows().size(), 7u);
        for (const auto &[pane, intensity] : workspace.windows()) {
            EXPECT_EQ(intensity.anatomicalSetting, c.window) << rawValue(pane).toStdString();
            EXPECT_EQ(intensity.emission, c.range) << rawValue(pane).toStdString();
        }
    }
}

TEST_F(Navigation, EnteringSynchronisationTakesTheFocusedPanesView)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.synchronized.set(false);
    workspace.focus(Pane::anatomy);
    workspace.mprPlanes.set({{Pane::anatomy, Pane::sagittal}});
    workspace.zoom.set({{Pane::anatomy, 3.0f}});
    const Quaternion offset = rotation(40, {0, 1, 0});
    workspace.unlinkedRotationOffsets.set({{Pane::anatomy, offset}});
    const Quaternion shown = workspace.planeRotation(Pane::anatomy);

    workspace.syncPanes();

    EXPECT_EQ(workspace.clinicalPlane(), Pane::sagittal);
    EXPECT_EQ(workspace.zoom().at(Pane::axial), 3.0f);
    const Quaternion now = workspace.planeRotation(Pane::anatomy);
    EXPECT_NEAR(now.x, shown.x, 1e-5f);
    EXPECT_NEAR(now.y, shown.y, 1e-5f);
    EXPECT_NEAR(now.z, shown.z, 1e-5f);
    EXPECT_NEAR(now.w, shown.w, 1e-5f);
    EXPECT_TRUE(workspace.unlinkedRotationOffsets().empty());
}

TEST_F(Navigation, ResetStopsProjectionsAndKeepsThem)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(box({}));
    primary->projectionOverrides.set({{Pane::fused, true}, {Pane::anatomy, false}});
    primary->projectionAngles.set({{Pane::fused, 40.0f}});
    primary->angle.set(90);
    primary->yaw.set(10);
    primary->paneRoll.set({{Pane::axial, 1.0f}});
    primary->zoom.set({{Pane::axial, 2.0f}});
    primary->sliceLocation.set({1, 2, 3});
    auto row = rowShowing(*primary, 2, box({}));
    row->clinicalPlane.set(Pane::coronal);
    row->pan.set({{Pane::axial, Vec2{1, 1}}});

    primary->resetViews();

    EXPECT_TRUE(primary->showsProjection(Pane::fused));
    EXPECT_FALSE(primary->isPlaying(Pane::fused));
    EXPECT_EQ(primary->projectionPlaying(), (std::map<Pane, bool>{{Pane::fused, false}}));
    EXPECT_FALSE(primary->rotating());
    EXPECT_EQ(primary->projectionAngle(Pane::fused), 0.0f);
    EXPECT_EQ(primary->angle(), 0.0f);
    EXPECT_EQ(primary->yaw(), 0.0f);
    EXPECT_TRUE(primary->paneRoll().empty());
    EXPECT_TRUE(primary->zoom().empty());
    EXPECT_EQ(primary->sliceLocation(), (Vec3{1, 2, 3}));
    EXPECT_EQ(row->clinicalPlane(), Pane::axial);
    EXPECT_TRUE(row->pan().empty());
}

TEST_F(Navigation, FitRemovesTheZoomAndPanThePanesUse)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.projectionOverrides.set({{Pane::mip, false}, {Pane::fused, true}});
    workspace.zoom.set({{Pane::axial, 2.0f}, {Pane::fused, 3.0f}, {Pane::sagittal, 4.0f}});
    workspace.pan.set({{Pane::axial, Vec2{1, 1}}, {Pane::fused, Vec2{2, 2}}});

    workspace.fitPanes();

    // The sagittal pane is not on screen in the clinical grid.
    EXPECT_EQ(workspace.zoom(), (std::map<Pane, float>{{Pane::sagittal, 4.0f}}));
    EXPECT_TRUE(workspace.pan().empty());
}

TEST_F(Navigation, ResettingARotatedObliqueTabRecentresItsPanes)
{
    ObliqueFamily family = obliqueFamily();
    Workspace &oblique = *family.oblique;
    oblique.anatomy.set(box({}));
    oblique.synchronized.set(false);
    oblique.sharedCursor.set(PatientCursor{{3, 3, 3}, frameA});
    oblique.paneLocations.set({{Pane::axial, Vec3{1, 1, 1}}});

    oblique.resetOrientation();

    const std::map<Pane, Vec3> centred{
        {Pane::sagittal, Vec3{3, 3, 3}}, {Pane::axial, Vec3{3, 3, 3}}, {Pane::coronal, Vec3{3, 3, 3}}};
    EXPECT_EQ(oblique.paneLocations(), centred);

    // Already centred: nothing is written.
    Announcements count(oblique);
    oblique.recenterObliquePanes();
    EXPECT_EQ(count.willChange, 0);
}

// A planar series of five frames shown as detector images, on frame 2.
struct Planar {
    Workspace workspace;

    Planar()
    {
        ReferenceSeries series{.id = QStringLiteral("7.7")};
        for (int i = 0; i < 5; ++i) {
            ReferenceCapture capture;
            capture.planarVolume = box({.modality = QStringLiteral("NM"), .frame = QString(), .size = {8, 8, 1}});
            capture.planarVolume->detectorView = Volume::DetectorView{.series = series.id};
            series.frames.push_back(capture);
        }
        workspace.planarSeries = series;
        workspace.nuclear.set(series.frames[2].planarVolume);
        workspace.referenceFrame.set(2);
    }

    void scroll(float step) { workspace.scrollSlices(Pane::emission, step, {0, 0, 1}); }
};

TEST_F(Navigation, PlanarScrollingAccumulatesWholeFrames)
{
    Planar forward;
    forward.scroll(0.4f);
    forward.scroll(0.4f);
    EXPECT_EQ(forward.workspace.referenceFrame(), 2);
    forward.scroll(0.4f);
    EXPECT_EQ(forward.workspace.referenceFrame(), 3);

    Planar backward;
    backward.scroll(-0.4f);
    EXPECT_EQ(backward.workspace.referenceFrame(), 2);
    backward.scroll(-0.7f);
    EXPECT_EQ(backward.workspace.referenceFrame(), 1);
    EXPECT_NEAR(backward.workspace.planarScrollRemainder, -0.1f, 1e-6f);

    Planar last;
    last.scroll(2);
    EXPECT_EQ(last.workspace.referenceFrame(), 4);
    last.scroll(1);
    EXPECT_EQ(last.workspace.referenceFrame(), 4);

    Planar huge;
    huge.scroll(3e38f);
    EXPECT_EQ(huge.workspace.referenceFrame(), 4);
    huge.scroll(-std::numeric_limits<float>::infinity());
    huge.scroll(nan);
    EXPECT_EQ(huge.workspace.referenceFrame(), 4);
    EXPECT_TRUE(std::isfinite(huge.workspace.planarScrollRemainder));

    Planar dragging;
    dragging.workspace.annotationDraft.set(ImageMeasurement{});
    dragging.scroll(1);
    EXPECT_EQ(dragging.workspace.referenceFrame(), 2);
}

TEST_F(Navigation, AnEmptyPlanarSeriesDoesNotScroll)
{
    Planar planar;
    planar.workspace.planarSeries->frames.clear();
    planar.scroll(1);
    planar.scroll(-1);
    EXPECT_EQ(planar.workspace.referenceFrame(), 2);
}

TEST_F(Navigation, ScrollingStepsWholeSlicesOfTheStack)
{
    // Twenty axial slices, 1 mm apart except for a 3 mm gap after slice 10.
    std::vector<float> depths;
    for (int i = 0; i < 20; ++i)
        depths.push_back(float(i) + (i > 10 ? 2.0f : 0.0f));
    const auto stack = box({.size = {8, 8, 20}, .spacing = {1, 1, 1}, .depths = depths});
    Workspace workspace;
    workspace.anatomy.set(stack);
    const Vec3 atSlice10 = stack->worldPoint({4, 4, 10});
    workspace.sliceLocation.set(atSlice10);

    workspace.scrollSlices(Pane::anatomy, 1, {0, 0, 1});
    expectNear(workspace.sliceLocation(), stack->worldPoint({4, 4, 11}));
    EXPECT_NEAR(workspace.sliceLocation().z - atSlice10.z, 3.0f, 1e-4f);

    workspace.scrollSlices(Pane::anatomy, -0.5f, {0, 0, 1});
    expectNear(workspace.sliceLocation(), stack->worldPoint({4, 4, 10.5f}));

    // A normal pointing down the stack steps the other way.
    workspace.scrollSlices(Pane::anatomy, 1.5f, {0, 0, -1});
    expectNear(workspace.sliceLocation(), stack->worldPoint({4, 4, 9}));

    workspace.scrollSlices(Pane::anatomy, 100, {0, 0, 1});
    expectNear(workspace.sliceLocation(), stack->worldPoint({4, 4, 19}));
    workspace.scrollSlices(Pane::anatomy, -1e9f, {0, 0, 1});
    expectNear(workspace.sliceLocation(), stack->worldPoint({4, 4, 0}));
}

TEST_F(Navigation, AnObliqueScrollStopsAtTheIndexBox)
{
    const auto volume = box({.size = {10, 10, 10}});
    Workspace workspace;
    workspace.anatomy.set(volume);
    workspace.sliceLocation.set({5, 5, 5});
    const Vec3 normal = Vec3{1, 1, 1}.normalized();

    workspace.scrollSlices(Pane::anatomy, 2, normal);
    expectNear(workspace.sliceLocation(), Vec3{5, 5, 5} + normal * 2);

    workspace.scrollSlices(Pane::anatomy, 1000, normal);
    expectNear(workspace.sliceLocation(), {9, 9, 9});
    EXPECT_TRUE(volume->contains(workspace.sliceLocation()));
}

TEST_F(Navigation, ScrollsThatCannotMoveChangeNothing)
{
    Workspace workspace;
    workspace.anatomy.set(box({}));
    workspace.sliceLocation.set({3, 3, 3});
    Announcements count(workspace);
    workspace.scrollSlices(Pane::anatomy, nan, {0, 0, 1});
    workspace.scrollSlices(Pane::anatomy, std::numeric_limits<float>::infinity(), {0, 0, 1});
    workspace.scrollSlices(Pane::anatomy, 1, {nan, 0, 1});
    workspace.scrollSlices(Pane::anatomy, 1, {0, 0, 0});
    workspace.scrollSlices(Pane::anatomy, 0, {0, 0, 1});
    workspace.scrollSlices(Pane::emission, 1, {0, 0, 1}); // no emission volume
    EXPECT_EQ(workspace.sliceLocation(), (Vec3{3, 3, 3}));
    EXPECT_EQ(count.willChange, 0);
}

TEST_F(Navigation, BatchPreviewScrollingLeavesTheWorkspaceWhereItIs)
{
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.anatomy.set(box({}));
    preview.sliceLocation.set({3, 3, 3});
    preview.paneLocations.set({{Pane::axial, Vec3{2, 2, 2}}});

    preview.scrollSlices(Pane::axial, 1, {0, 0, 1});

    EXPECT_EQ(preview.sliceLocation(), (Vec3{3, 3, 3}));
    EXPECT_EQ(preview.paneLocations().at(Pane::axial), (Vec3{2, 2, 2}));
}

} // namespace
