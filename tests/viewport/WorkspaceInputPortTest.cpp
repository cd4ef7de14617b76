/*
 * Drives a PaneInputController with made-up mouse events over a WorkspaceInputPort and checks what
 * arrives in a real Workspace: windows, selection, marks, fusion and the region clipboard. A test
 * prepares the workspace, wraps it in a port, wraps the port in a controller and hands over pane
 * and camera with update() before the first event. Presses, drags and releases then follow in view
 * points. The station preferences are shared by the whole process, so the fixture restores the
 * defaults before it builds a workspace.
 */
#include "viewport/WorkspaceInputPort.h"

#include "platform/RegionPasteboard.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "support/TestApplication.h"
#include "viewport/PaneInputController.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// Station defaults in a temporary store, before any workspace reads them.
void useDefaultPreferences()
{
    // The static initialiser runs once per process, so the store is redirected a single time and
    // its folder lives until exit. The configuration below is written on every call, which undoes
    // what an earlier test, such as the middle-button one, has set.
    static const bool ready = [] {
        dicomtest::ensureCoreApplication();
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
        return true;
    }();
    Q_UNUSED(ready);
    StationPreferences::shared().setConfiguration(StationConfiguration::defaults());
}

// 8 × 8 × 4 voxels of 1 mm.
std::shared_ptr<Volume> volume(const QString &modality, const QString &unit)
{
    Volume::Parameters p;
    p.modality = modality;
    p.unit = unit;
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.840.1");
    p.size = {8, 8, 4};
    // The buffer has to match the size: 8 × 8 × 4 = 256 values.
    p.voxels.assign(8 * 8 * 4, 1.0f);
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// Looks along z at the middle of the volume: with voxel centres at 0 to 7 and 0 to 3 that is (3.5,
// 3.5, 1.5). At 0.05 mm per point the 160-point view spans 8 mm, and view point (80, 80) falls on
// the centre. The distances expected below rest on this scale.
Camera paneCamera()
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = {3.5f, 3.5f, 1.5f};
    camera.scale = 0.05f;
    camera.size = QSizeF(160, 160);
    return camera;
}

// The first point projects to (80, 80), where the selection tests click; the second lies 2 mm, or
// 40 points, to its right. Marks are told apart by their id, which has to differ between calls.
ImageMeasurement circle(std::int64_t number)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = {3.5f, 3.5f, 1.5f};
    mark.b = {5.5f, 3.5f, 1.5f};
    mark.number = number;
    mark.seriesNumber = number;
    return mark;
}

// The workspace's own answers, with a chosen mark under every point: the
// workspace does not pick marks under the pointer yet.
class PickingPort : public WorkspaceInputPort
{
public:
    using WorkspaceInputPort::WorkspaceInputPort;
    // Empty stands for a click on bare image. Tests change it between clicks to swap the mark or
    // take it away.
    std::optional<ImageMeasurement> picked;
    std::optional<MeasurementHit> hitTestMeasurement(QPointF, Pane, const Camera &, bool) const override
    {
        if (!picked)
            return std::nullopt;
        return MeasurementHit{*picked, MeasurementHit::Part::interior, 0, std::nullopt};
    }
};

class WorkspaceInputPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useDefaultPreferences();
        model = std::make_unique<Workspace>();
        model->anatomy.set(ct);
        model->nuclear.set(pet);
    }
    std::shared_ptr<Volume> ct = volume(QStringLiteral("CT"), QStringLiteral("HU"));
    std::shared_ptr<Volume> pet = volume(QStringLiteral("PT"), QStringLiteral("SUVbw"));
    std::unique_ptr<Workspace> model;

    // Uses the same camera whatever the pane, so equal view points name equal places. The card
    // test fills in callouts itself.
    PaneInputController::Inputs on(Pane pane) { return {true, pane, paneCamera(), {}, {}}; }
};

// Dragging right widens and dragging down lowers the level: 10 points × 2 HU take the width from
// 400 to 420, and 5 points × 2 HU take the level from 40 to 30. The gesture also leaves the focus
// on the pane.
TEST_F(WorkspaceInputPortTest, WindowDragOnACTPaneSetsTheCTWindow)
{
    model->applyCTWindow(Pane::anatomy, std::nullopt, 400, 40);
    model->marks().tool.set(DrawTool::window);
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::anatomy));
    input.leftPress({80, 80}, 1, {});
    input.leftDrag({90, 85});
    input.leftRelease({90, 85});
    // Width 400: 2 HU per point.
    EXPECT_FLOAT_EQ(model->intensity(Pane::anatomy).window().x, 420);
    EXPECT_FLOAT_EQ(model->intensity(Pane::anatomy).window().y, 30);
    EXPECT_EQ(model->focusedPane(), Pane::anatomy);
}

// A drag straight up by 40 points has to reach the emission range and leave the CT window as it
// was. The test asks for a change and not for a value, so it does not depend on the step per
// point.
TEST_F(WorkspaceInputPortTest, WindowDragOnAPETPaneMovesTheEmissionRange)
{
    model->marks().tool.set(DrawTool::window);
    // A copy, since the drag changes the workspace's own value.
    const PaneIntensity before = model->intensity(Pane::emission);
    const Vec2 ctBefore = model->intensity(Pane::anatomy).window();
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::emission));
    input.leftPress({80, 80}, 1, {});
    input.leftDrag({80, 40});
    input.leftRelease({80, 40});
    EXPECT_NE(model->intensity(Pane::emission).emission, before.emission);
    EXPECT_EQ(model->intensity(Pane::anatomy).window(), ctBefore);
}

// The step per point grows with the width: 3 points add 30 at width 2000, so 10 per point, against
// 2 per point at width 400 in the CT test. Both fit width / 200. The release returns false, so the
// caller has no menu to open.
TEST_F(WorkspaceInputPortTest, WindowDragWithTheMiddleButton)
{
    StationConfiguration station = StationConfiguration::defaults();
    station.middle = QStringLiteral("Window / Level");
    // Has to be in place before the press, so that button 2 windows. The next SetUp puts the
    // defaults back.
    StationPreferences::shared().setConfiguration(station);
    model->applyCTWindow(Pane::anatomy, std::nullopt, 2000, 0);
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::anatomy));
    input.buttonPress(2, {80, 80});
    input.buttonDrag(2, {83, 80});
    EXPECT_FALSE(input.buttonRelease(2, {83, 80}));
    EXPECT_FLOAT_EQ(model->intensity(Pane::anatomy).window().x, 2030);
}

// The press must leave all three selected; the release at the same point, with no drag between,
// narrows the selection to the mark under the pointer. A Command-click on that mark then toggles
// it off, and the list ends empty.
TEST_F(WorkspaceInputPortTest, ClickOnOneOfThreeSelectedMarksLeavesItAlone)
{
    const ImageMeasurement a = circle(1), b = circle(2), c = circle(3);
    model->marks().measurements.set({a, b, c});
    model->marks().selectedIDs.set({a.id, b.id, c.id});
    PickingPort port(model.get());
    port.picked = b;
    PaneInputController input(&port);
    input.update(on(Pane::axial));
    input.leftPress({80, 80}, 1, {});
    EXPECT_EQ(model->marks().selectedIDs().size(), 3u);
    input.leftRelease({80, 80});
    EXPECT_EQ(model->marks().selectedIDs(), std::vector<QUuid>{b.id});

    // A Command-click takes it out of the selection again.
    input.leftPress({80, 80}, 1, {.command = true});
    input.leftRelease({80, 80});
    EXPECT_TRUE(model->marks().selectedIDs().empty());
}

// Runs 2 marks × 3 click counts × 3 modifier sets, so 18 left clicks, plus a right click on each
// mark. Selection may change on the way, but the count over the window's workspaces has to stay at
// 2, whether the mark belongs to the window's own workspace or to the row's.
TEST_F(WorkspaceInputPortTest, NoClickEverRemovesAMarkFromTheWindow)
{
    // The window's workspace and a row of it, each with a mark.
    auto row = std::make_shared<Workspace>();
    // These links make the row part of the window: it points to its owner, shares the owner's
    // notes and is entered in the assigned panes. allWorkspaces() is then expected to list both.
    row->primaryOwner = model.get();
    row->marks().annotationOwner = model.get();
    row->marks().patientNotes = model->marks().patientNotes;
    model->rows().assignedPanes.modify([&](auto &rows) { rows[0] = row; });
    const ImageMeasurement own = circle(1), shown = circle(2);
    model->marks().measurements.set({own});
    row->marks().measurements.set({shown});
    const auto marksInWindow = [&] {
        std::size_t count = 0;
        for (Workspace *member : model->allWorkspaces())
            count += member->marks().measurements().size();
        return count;
    };

    PickingPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::axial));
    for (const ImageMeasurement &mark : {own, shown}) {
        port.picked = mark;
        for (int count : {1, 2, 3})
            for (PaneInputController::Modifiers modifiers :
                 {PaneInputController::Modifiers{}, PaneInputController::Modifiers{.command = true},
                  PaneInputController::Modifiers{.option = true}}) {
                input.leftPress({80, 80}, count, modifiers);
                input.leftRelease({80, 80});
            }
        input.buttonPress(1, {80, 80});
        // A true result from the release tells the caller to open the menu at that point.
        if (input.buttonRelease(1, {80, 80}))
            input.menuAt({80, 80});
        EXPECT_EQ(marksInWindow(), 2u);
    }
    // The menu made the last mark the sole selection.
    EXPECT_EQ(model->marks().selectedIDs(), std::vector<QUuid>{shown.id});
}

// The second end comes from the release and not from the last drag: 120 − 40 = 80 points give 4
// mm, while the drag point at 100 would give 3 mm. The second gesture starts at (80, 80), the
// middle of that line, and goes 20 points down, which is 1 mm. The unchanged length shows that
// both ends moved together.
TEST_F(WorkspaceInputPortTest, ADragWithALineToolDrawsAMarkAndAnotherMovesIt)
{
    model->marks().tool.set(DrawTool::measure);
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::axial));
    input.leftPress({40, 80}, 1, {});
    input.leftDrag({100, 80});
    input.leftRelease({120, 80});
    // Stops the test if nothing was drawn, since front() on an empty list is undefined.
    ASSERT_EQ(model->marks().measurements().size(), 1u);
    // 80 points of 0.05 mm.
    EXPECT_FLOAT_EQ(model->marks().measurements().front().length(), 4);
    EXPECT_FALSE(model->marks().measurementDrag());

    // Grabbed on its line, whatever the tool: the whole mark moves.
    model->marks().tool.set(DrawTool::cursor);
    const Vec3 before = model->marks().measurements().front().a;
    input.leftPress({80, 80}, 1, {});
    input.leftDrag({80, 100});
    input.leftRelease({80, 100});
    ASSERT_EQ(model->marks().measurements().size(), 1u);
    EXPECT_FLOAT_EQ(model->marks().measurements().front().a.y - before.y, 1);
    EXPECT_FLOAT_EQ(model->marks().measurements().front().length(), 4);
}

TEST_F(WorkspaceInputPortTest, ReferenceLinesToggleAndFusionClears)
{
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::fused));
    input.buttonPress(4, {10, 10});
    input.buttonRelease(4, {10, 10});
    EXPECT_FALSE(model->referenceLines());

    // Without this precondition the last check could pass with nothing cleared.
    ASSERT_TRUE(model->showsFusion(Pane::fused));
    EXPECT_TRUE(input.menuAt({10, 10}).clearFusion);
    input.clearFusion();
    EXPECT_FALSE(model->showsFusion(Pane::fused));
}

// The workspace goes after the port and controller were set up on it, and nobody tells them. The
// port has to notice, and later events must do nothing: no menu is due and no gesture starts.
TEST_F(WorkspaceInputPortTest, AGoneWorkspaceIsNoWorkspace)
{
    auto temporary = std::make_unique<Workspace>();
    WorkspaceInputPort port(temporary.get());
    PaneInputController input(&port);
    input.update(on(Pane::axial));
    temporary.reset();
    EXPECT_FALSE(port.exists());
    input.leftPress({80, 80}, 1, {});
    input.buttonPress(1, {80, 80});
    EXPECT_FALSE(input.buttonRelease(1, {80, 80}));
    EXPECT_FALSE(input.leftGestureRunning());
}

// The click at (80, 80) lies 20 points inside the card's frame, which covers x 60 to 198 and y 60
// to 170. A plain click enters the pane in the mark's collapsed set and selects the mark. The
// Command-click must select without touching that set.
TEST_F(WorkspaceInputPortTest, ACardClickCollapsesTheCardAndAnExtendingClickOnlySelects)
{
    ImageMeasurement mark = circle(1);
    mark.targetVolume = ct;
    model->marks().measurements.set({mark});
    StatisticsCard card;
    card.mark = mark;
    card.pane = Pane::anatomy;
    card.expandedFrame = QRectF(60, 60, 138, 110);
    WorkspaceInputPort port(model.get());
    PaneInputController input(&port);
    auto inputs = on(Pane::anatomy);
    inputs.callouts = {card};
    input.update(inputs);

    input.leftPress({80, 80}, 1, {});
    input.leftRelease({80, 80});
    EXPECT_EQ(model->marks().measurements()[0].collapsedStatisticsPanes, std::set<Pane>{Pane::anatomy});
    EXPECT_EQ(model->marks().selectedIDs(), std::vector<QUuid>{mark.id});

    // Cleared first, or the last check would pass on the selection left by the plain click.
    model->marks().selectMeasurement(std::nullopt, false, false);
    input.leftPress({80, 80}, 1, {.command = true});
    input.leftRelease({80, 80});
    EXPECT_EQ(model->marks().measurements()[0].collapsedStatisticsPanes, std::set<Pane>{Pane::anatomy});
    EXPECT_EQ(model->marks().selectedIDs(), std::vector<QUuid>{mark.id});
}

// Copying needs a mark under the menu's point, and pasting uses the point of the last menu. (40,
// 40) is 40 points left of and above the view's middle, so 2 mm each way: the copy is expected
// near (1.5, 1.5, 1.5), with an id of its own.
TEST_F(WorkspaceInputPortTest, MenuCopyAndPasteGoThroughTheRegionClipboard)
{
    // Held in memory, so the test neither reads nor overwrites the system clipboard. The workspace
    // writes to it and the test looks into the same object.
    const auto board = std::make_shared<MemoryPasteboard>();
    model->marks().regionPasteboard = board;
    ImageMeasurement mark = circle(1);
    mark.targetVolume = ct;
    model->marks().measurements.set({mark});
    PickingPort port(model.get());
    PaneInputController input(&port);
    input.update(on(Pane::anatomy));

    port.picked = mark;
    const PaneInputController::Menu overMark = input.menuAt({80, 80});
    EXPECT_TRUE(overMark.copy);
    input.copyPicked();
    EXPECT_TRUE(board->string(QStringLiteral("local.quorrin.viewer.region")));

    port.picked.reset();
    const PaneInputController::Menu elsewhere = input.menuAt({40, 40});
    ASSERT_TRUE(elsewhere.paste);
    EXPECT_TRUE(elsewhere.pasteEnabled);
    ASSERT_TRUE(input.pastePoint());
    input.pastePicked();
    ASSERT_EQ(model->marks().measurements().size(), 2u);
    const ImageMeasurement &pasted = model->marks().measurements().back();
    EXPECT_NE(pasted.id, mark.id);
    EXPECT_NEAR((pasted.a - *input.pastePoint()).length(), 0, 1e-4);
}

} // namespace
