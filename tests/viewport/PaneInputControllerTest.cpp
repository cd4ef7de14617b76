/*
 * Drives a PaneInputController with presses, drags, releases, wheel steps and hovers, and reads
 * from a FakeInputPort what the controller asked of the workspace. The view state goes in through
 * update before the events, while settings are fetched through a callback. Tests prepare the port,
 * send events in the order a user would cause them, and compare the recorded calls and values.
 * Most geometry rests on one axial camera, where a view point and a millimetre are the same
 * length.
 */
#include "viewport/PaneInputController.h"

#include "viewport/FakeInputPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using viewporttest::FakeInputPort;
using Modifiers = PaneInputController::Modifiers;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// An axial view 400 × 300 points over 400 × 300 mm, centred on the origin.
Camera axialCamera()
{
    Camera camera;
    // Right is +x and down is +y, so with the view centre at (200, 150) the view point (220, 160)
    // lies at (20, 10, 0) mm.
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.size = QSizeF(400, 300);
    return camera;
}

// The id is not set here: the selection tests rely on each new mark having its own. The number is
// what shows up in recorded calls such as "toggleStatisticsCard 1".
ImageMeasurement mark(DrawTool tool, Vec3 a, Vec3 b, std::int64_t number = 1)
{
    ImageMeasurement m;
    m.tool = tool;
    m.normal = {0, 0, 1};
    m.a = a;
    m.b = b;
    m.number = number;
    m.seriesNumber = number;
    return m;
}

MeasurementHit hitOn(const ImageMeasurement &m, MeasurementHit::Part part = MeasurementHit::Part::outline)
{
    return MeasurementHit{m, part, 0, std::nullopt};
}

// A circle of radius 10 mm at a patient point, and its card at a view rectangle.
StatisticsCard cardFor(const ImageMeasurement &m, QRectF frame)
{
    StatisticsCard card;
    card.mark = m;
    card.expandedFrame = frame;
    card.expandedContentSize = frame.size();
    return card;
}

// The controller keeps a pointer to port, so port is declared first and outlives it. Assigning a
// fresh FakeInputPort to it resets the records but leaves the pointer valid. It does not reset the
// controller, so loops over cases must finish each gesture before the next one.
class PaneInputControllerTest : public ::testing::Test
{
protected:
    FakeInputPort port;
    StationConfiguration station = StationConfiguration::defaults();
    PaneInputController input{&port, [this] { return station; }};
    Camera camera = axialCamera();

    void SetUp() override { show(); }

    // The controller works on the values passed here, so a test that changes camera has to call
    // this again. The empty last field means that no batch drag is on offer.
    void show(std::vector<StatisticsCard> cards = {}, bool textVisible = true, Pane pane = Pane::axial)
    {
        input.update({textVisible, pane, camera, std::move(cards), {}});
    }
    void click(QPointF p, int count = 1, Modifiers modifiers = {})
    {
        input.leftPress(p, count, modifiers);
        input.leftRelease(p);
    }
    // Press at from, one drag step to each point, release at the last; true
    // when the menu opens.
    bool buttonGesture(int button, QPointF from, std::vector<QPointF> steps)
    {
        input.buttonPress(button, from);
        for (QPointF step : steps)
            input.buttonDrag(button, step);
        return input.buttonRelease(button, steps.empty() ? from : steps.back());
    }
};

// --- Mouse map ---------------------------------------------------------------------

struct MouseMapCase {
    const char *name;
    // Changes a fresh set of default settings, so no case inherits the mapping of the one before.
    std::function<void(StationConfiguration &)> settings;
    int button;
    double dragged; // points to the right
    bool menu;
    bool pans;
    bool togglesLines;
};

TEST_F(PaneInputControllerTest, ButtonsFollowTheMouseMap)
{
    const auto none = [](StationConfiguration &) {};
    // Button numbers count from zero: 1 is right, 2 is middle, and 3 and 4 are the side buttons
    // named 4 and 5. Movement counts as a drag from 3 points on, so a drag of 2 still opens the
    // menu. The row for button 5 maps the right button to the menu to show that an unmapped button
    // does not borrow that action.
    const std::vector<MouseMapCase> cases{
        {"right click opens the menu", none, 1, 0, true, false, false},
        {"right drag of 3 pans, no menu", none, 1, 3, false, true, false},
        {"right drag of 2 neither pans nor suppresses", none, 1, 2, true, false, false},
        {"middle click does nothing", none, 2, 0, false, false, false},
        {"middle drag pans", none, 2, 10, false, true, false},
        {"side button 4 opens the menu", none, 3, 0, true, false, false},
        {"side button 5 toggles the lines", none, 4, 0, false, false, true},
        {"menu on the middle opens even after a drag", [](auto &s) { s.middle = "Context Menu"; }, 2, 20, true,
         false, false},
        {"toggle on the right, no menu", [](auto &s) { s.right = "Toggle Crosshairs"; }, 1, 0, false, false, true},
        {"toggle on the right also when dragged", [](auto &s) { s.right = "Toggle Crosshairs"; }, 1, 9, false, false,
         true},
        {"an unknown text pans", [](auto &s) { s.right = "Spin"; }, 1, 10, false, true, false},
        {"an unknown text clicked opens the menu", [](auto &s) { s.right = "Spin"; }, 1, 0, true, false, false},
        {"button 5 and up ignored", [](auto &s) { s.right = "Context Menu"; }, 5, 0, false, false, false},
        {"negative buttons ignored", none, -1, 10, false, false, false},
    };
    for (const MouseMapCase &c : cases) {
        SCOPED_TRACE(c.name);
        port = FakeInputPort{};
        station = StationConfiguration::defaults();
        c.settings(station);
        std::vector<QPointF> steps;
        // A distance of zero sends no drag event at all, so the release comes at the press point.
        if (c.dragged > 0)
            steps.push_back(QPointF(100 + c.dragged, 100));
        EXPECT_EQ(buttonGesture(c.button, {100, 100}, steps), c.menu);
        EXPECT_EQ(!port.pans.empty(), c.pans);
        // Lines start out visible in a fresh port, so one toggle leaves them off.
        EXPECT_EQ(!port.lines, c.togglesLines);
        EXPECT_FALSE(input.buttonGestureRunning());
    }
}

TEST_F(PaneInputControllerTest, ButtonsOutsideTheMapNeverTouchTheWorkspace)
{
    input.buttonPress(5, {10, 10});
    input.buttonDrag(5, {40, 40});
    EXPECT_FALSE(input.buttonRelease(5, {40, 40}));
    EXPECT_TRUE(port.calls.isEmpty());
}

TEST_F(PaneInputControllerTest, SettingsChangesApplyFromTheNextEvent)
{
    // One gesture runs under three settings: the default at the press, zoom during the drag, and
    // the menu at the release. The menu opens although the pointer moved 40 points, because a
    // button mapped to the menu ignores dragging.
    input.buttonPress(1, {100, 100});
    station.right = "Zoom";
    input.buttonDrag(1, {100, 60});
    EXPECT_TRUE(port.pans.empty());
    ASSERT_EQ(port.zooms.size(), 1u);
    EXPECT_GT(port.zooms[0], 1.0f);
    station.right = "Context Menu";
    EXPECT_TRUE(input.buttonRelease(1, {100, 60}));
}

TEST_F(PaneInputControllerTest, ButtonPressCapturesAndEndsOtherGestures)
{
    // A measurement drag is already running in this pane; the button press must end it before its
    // own gesture takes over.
    port.drag = MeasurementDrag{.pane = Pane::axial};
    input.buttonPress(1, {10, 10});
    EXPECT_TRUE(port.called("focus Axial"));
    EXPECT_TRUE(port.called("endMeasurementDrag"));
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::closedHand);
    input.buttonRelease(1, {10, 10});
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::arrow);
}

TEST_F(PaneInputControllerTest, ButtonPanFollowsThePressValues)
{
    port.panValue = {5, 6};
    camera.scale = 2;
    show();
    input.buttonPress(1, {100, 100});
    port.panValue = {99, 99}; // later changes do not move the start
    // The pan is the press value minus the movement times the scale: 5 − 10 × 2 = −15 and 6 − 3 ×
    // 2 = 0. Reading the pan again during the drag would start from 99 instead.
    input.buttonDrag(1, {110, 103});
    ASSERT_EQ(port.pans.size(), 1u);
    EXPECT_FLOAT_EQ(port.pans[0].x, 5 - 10 * 2);
    EXPECT_FLOAT_EQ(port.pans[0].y, 6 - 3 * 2);
}

TEST_F(PaneInputControllerTest, ScrollSlicesActionCarriesTheRemainder)
{
    station.right = "Scroll Slices";
    input.buttonPress(1, {100, 100});
    // At 6 points per slice, 17 points give 2 whole slices with 5 points left over. The step to
    // 118 completes a third slice, and the step to 119 leaves 1 point over, so no further scroll
    // is sent.
    input.buttonDrag(1, {100, 117});
    input.buttonDrag(1, {100, 118});
    input.buttonDrag(1, {100, 119});
    ASSERT_EQ(port.scrolls.size(), 2u);
    EXPECT_FLOAT_EQ(port.scrolls[0], 2);
    EXPECT_FLOAT_EQ(port.scrolls[1], 1); // 5 carried + 1 = 6 → one more
}

TEST_F(PaneInputControllerTest, TrackballActionOnProjectionIsNotReduced)
{
    station.right = "3D Rotate";
    station.rotationSensitivity = 2;
    port.projections = {Pane::axial};
    port.angleValue = 300;
    input.buttonPress(1, {0, 0});
    // 50 points at a sensitivity of 2 add 100 to the angle of 300. The sum stays 400 rather than
    // wrapping to 40, unlike with the rotate tool on the left button.
    input.buttonDrag(1, {50, 0});
    ASSERT_EQ(port.angles.size(), 1u);
    EXPECT_NEAR(port.angles[0], 400, 1e-3);
}

TEST_F(PaneInputControllerTest, TrackballActionOnSliceTurnsAboutTheViewAxes)
{
    station.right = "3D Rotate";
    input.buttonPress(1, {0, 0});
    input.buttonDrag(1, {90, 0});
    ASSERT_EQ(port.rotations.size(), 1u);
    // 90 points at 1 degree per point about the view's down axis (0, 1, 0).
    const Quaternion q = port.rotations[0];
    // A quaternion holds half the angle, so a turn of 90 degrees has sine and cosine of 45
    // degrees, about 0.707, in y and w.
    EXPECT_NEAR(q.y, std::sin(M_PI / 4), 1e-5);
    EXPECT_NEAR(q.w, std::cos(M_PI / 4), 1e-5);
    EXPECT_NEAR(q.x, 0, 1e-6);
}

// --- Left-button tools -------------------------------------------------------------------

TEST_F(PaneInputControllerTest, ZoomToolFollowsTheFormula)
{
    port.currentTool = DrawTool::zoom;
    input.leftPress({200, 200}, 1, {});
    // Moving up 160 points multiplies the zoom by e. The two extreme drags after it check the
    // limits: 12 when zooming in and 0.2 when zooming out.
    input.leftDrag({200, 40});
    input.leftDrag({200, -5000});
    input.leftDrag({200, 5000});
    ASSERT_EQ(port.zooms.size(), 3u);
    EXPECT_NEAR(port.zooms[0], std::exp(1.0), 1e-4);
    EXPECT_FLOAT_EQ(port.zooms[1], 12);
    EXPECT_FLOAT_EQ(port.zooms[2], 0.2f);
}

TEST_F(PaneInputControllerTest, PanToolOnAFlippedPaneAddsTheMovement)
{
    port.currentTool = DrawTool::pan;
    // The mirrored x axis adds the movement, 20 × 0.5 = 10, so the image still follows the
    // pointer. The unflipped y axis subtracts it, giving −5.
    port.flips = {-1, 1};
    camera.scale = 0.5f;
    show();
    input.leftPress({100, 100}, 1, {});
    input.leftDrag({120, 110});
    ASSERT_EQ(port.pans.size(), 1u);
    EXPECT_FLOAT_EQ(port.pans[0].x, 20 * 0.5f);
    EXPECT_FLOAT_EQ(port.pans[0].y, -10 * 0.5f);
}

TEST_F(PaneInputControllerTest, WindowDragsScaleWithTheWindowAndTheSensitivity)
{
    // Movement to the right widens the window and movement down lowers the level. The step per
    // point grows with the width: at 2000 it is 10, so the width becomes 2000 + 10 × 10 = 2100 and
    // the level 40 − 4 × 10 = 0.
    struct Case {
        float width;
        double sensitivity;
        float expectedWidth;
        float expectedLevel;
    };
    // 10 points right and 4 down.
    const std::vector<Case> cases{
        {50, 1, 60, 36},       // 1 HU per point
        {2000, 1, 2100, 0},    // 10 per point
        {2000, 2, 2200, -40},  // times the sensitivity
    };
    for (const Case &c : cases) {
        // A fresh port gives each case its own starting window and an empty record, so exactly one
        // change is expected.
        port = FakeInputPort{};
        port.currentTool = DrawTool::window;
        port.intensityValue.anatomicalSetting.values = {c.width, 40};
        station.sensitivity = c.sensitivity;
        input.leftPress({100, 100}, 1, {});
        input.leftDrag({110, 104});
        input.leftRelease({110, 104});
        ASSERT_EQ(port.ctWindows.size(), 1u);
        EXPECT_FLOAT_EQ(port.ctWindows[0].x, c.expectedWidth);
        EXPECT_FLOAT_EQ(port.ctWindows[0].y, c.expectedLevel);
    }
}

TEST_F(PaneInputControllerTest, WindowDragOnEmissionPanesMovesTheEmissionRange)
{
    port.currentTool = DrawTool::window;
    port.target = WindowTarget::emission;
    show({}, true, Pane::emission);
    input.leftPress({100, 100}, 1, {});
    input.leftDrag({105, 100});
    EXPECT_EQ(port.emissionDrags.size(), 1u);
    EXPECT_TRUE(port.ctWindows.empty());

    // The window target is still emission. Only the pane differs, and that is what sends the drag
    // to the fused range.
    show({}, true, Pane::fused);
    input.leftPress({100, 100}, 1, {});
    input.leftDrag({105, 100});
    EXPECT_EQ(port.fusedDrags.size(), 1u);
}

TEST_F(PaneInputControllerTest, RotateToolOnASlicePane)
{
    port.currentTool = DrawTool::rotate;
    port.rollValue = 0.5f;
    // Pressed within 8 points of the centre (200, 150): dx / 160.
    input.leftPress({203, 150}, 1, {});
    // The press is 3 points from the centre, where a swept angle would be unstable, so horizontal
    // movement is used: 80 / 160 = 0.5, taken from the roll of 0.5, leaves 0.
    input.leftDrag({283, 150});
    ASSERT_EQ(port.rolls.size(), 1u);
    EXPECT_NEAR(port.rolls[0], 0.5f - 80.0f / 160, 1e-6);
    input.leftRelease({283, 150});

    // Far from the centre: the angle swept about it, a quarter turn.
    input.leftPress({300, 150}, 1, {});
    // The pointer goes from 100 points right of the centre to 100 points below it. That sweep of
    // π/2 is subtracted from the same starting roll of 0.5.
    input.leftDrag({200, 250});
    ASSERT_EQ(port.rolls.size(), 2u);
    EXPECT_NEAR(port.rolls[1], 0.5f - M_PI / 2, 1e-5);
}

TEST_F(PaneInputControllerTest, RotateToolOnAProjectionKeepsTheSignOfTheRemainder)
{
    port.currentTool = DrawTool::rotate;
    port.projections = {Pane::mip};
    port.angleValue = 10;
    show({}, true, Pane::mip);
    input.leftPress({200, 150}, 1, {});
    input.leftDrag({200 + 400, 150}); // 410 → 50
    // The reduction works like fmod and keeps the sign of the dividend; wrapping into 0 to 360
    // would give 350 here.
    input.leftDrag({200 - 380, 150}); // −370 + 360 = −10 keeps its sign
    ASSERT_EQ(port.angles.size(), 2u);
    EXPECT_NEAR(port.angles[0], 50, 1e-4);
    EXPECT_NEAR(port.angles[1], -10, 1e-4);
}

TEST_F(PaneInputControllerTest, NavigateSlicesToolMovesFractionalSlices)
{
    port.currentTool = DrawTool::slices;
    input.leftPress({100, 100}, 1, {});
    // The tool passes fractions on at 6 points per slice, where the mapped button action waits for
    // whole slices. The second drag sends just its own 3 points, half a slice.
    input.leftDrag({100, 117});
    input.leftDrag({100, 120});
    ASSERT_EQ(port.scrolls.size(), 2u);
    EXPECT_NEAR(port.scrolls[0], 17.0 / 6, 1e-6);
    EXPECT_NEAR(port.scrolls[1], 3.0 / 6, 1e-6);

    // A projection has no slices to step through, so the count stays at the two scrolls from
    // before.
    port.projections = {Pane::axial};
    input.leftPress({100, 100}, 1, {});
    input.leftDrag({100, 160});
    EXPECT_EQ(port.scrolls.size(), 2u);
}

TEST_F(PaneInputControllerTest, CrosshairToolMovesToThePressAndFollows)
{
    // No tool is set, so the test relies on the port starting with the crosshair tool. The press
    // itself already moves the crosshair, and an undo step is made for it.
    input.leftPress({220, 160}, 1, {});
    input.leftDrag({230, 170});
    ASSERT_EQ(port.located.size(), 2u);
    EXPECT_EQ(port.located[0], camera.point({220, 160}));
    EXPECT_EQ(port.located[1], camera.point({230, 170}));
    EXPECT_TRUE(port.called("makeCursorUndo"));
}

// --- Wheel ----------------------------------------------------------------------------

TEST_F(PaneInputControllerTest, WheelTurnsProjections)
{
    port.projections = {Pane::axial};
    // An ordinary wheel turns a projection by 4 per unit, and a precise device by 0.35 per unit.
    input.wheel({.dx = 1, .dy = -2});
    input.wheel({.dx = 3, .dy = 0, .precise = true, .inverted = true});
    ASSERT_EQ(port.turns.size(), 2u);
    EXPECT_FLOAT_EQ(port.turns[0].x, 4);
    EXPECT_FLOAT_EQ(port.turns[0].y, -8);
    EXPECT_FLOAT_EQ(port.turns[1].x, 0.35f * 3); // the direction flag does not apply
    EXPECT_TRUE(port.scrolls.empty());
}

TEST_F(PaneInputControllerTest, WheelScrollsSlicePanes)
{
    struct Case {
        PaneInputController::Wheel wheel;
        bool natural;
        float slices;
    };
    // A unit is one slice, or a tenth of one on a precise device. An inverted delta is turned back
    // unless the natural setting is on, which is why the last two rows differ just in sign.
    const std::vector<Case> cases{
        {{.dy = 2}, false, 2},
        {{.dy = 2, .precise = true}, false, 0.2f},
        {{.dy = 2, .inverted = true}, false, -2}, // keeps the physical direction
        {{.dy = 2, .inverted = true}, true, 2},
    };
    for (const Case &c : cases) {
        port = FakeInputPort{};
        station.natural = c.natural;
        EXPECT_TRUE(input.wheel(c.wheel));
        ASSERT_EQ(port.scrolls.size(), 1u);
        EXPECT_FLOAT_EQ(port.scrolls[0], c.slices);
        // The pane takes the focus before its slices move.
        EXPECT_LT(port.indexOf("focus"), port.indexOf("scrollSlices"));
    }
}

TEST_F(PaneInputControllerTest, WheelRestsDuringDragsAndOnBadDeltas)
{
    // A measurement drag in progress blocks the wheel, since changing the slice would move the
    // image under the mark being drawn.
    port.drag = MeasurementDrag{};
    input.wheel({.dy = 1});
    port.drag.reset();

    show({cardFor(mark(DrawTool::roi, {}, {10, 0, 0}), QRectF(10, 10, 100, 60))});
    // The press lands inside the card's frame and starts a card drag, the second state in which
    // the wheel rests.
    input.leftPress({20, 20}, 1, {});
    ASSERT_TRUE(input.cardDragRunning());
    input.wheel({.dy = 1});
    input.leftRelease({20, 20});

    input.wheel({.dy = nan});
    port.projections = {Pane::axial};
    // One NaN component discards the whole event, even though dy is usable.
    input.wheel({.dx = nan, .dy = 1});
    EXPECT_TRUE(port.scrolls.empty());
    EXPECT_TRUE(port.turns.empty());
}

TEST_F(PaneInputControllerTest, WheelWithoutCameraGoesToTheViewBelow)
{
    input.update({true, Pane::axial, std::nullopt, {}, {}});
    // False tells the caller that the event was not used, so it can be passed on.
    EXPECT_FALSE(input.wheel({.dy = 1}));
}

// --- Press precedence --------------------------------------------------------------------

TEST_F(PaneInputControllerTest, CrosshairCentreIsGrabbedWithinFifteenPoints)
{
    struct Case {
        const char *name;
        DrawTool tool;
        bool projection;
        QPointF press;
        bool grabbed;
    };
    // The crosshair is held as a patient point; this one projects to the view point (200, 150).
    const Vec3 centre = camera.point({200, 150});
    // The first press is 12 right and 9 down, exactly 15 points away, so the limit is inclusive.
    // On projections, pan and zoom go ahead of the crosshair, but window does not.
    const std::vector<Case> cases{
        {"drawing tool within 15", DrawTool::roi, false, {212, 159}, true},
        {"drawing tool at 16", DrawTool::roi, false, {216, 150}, false},
        {"pan on a projection", DrawTool::pan, true, {205, 150}, false},
        {"zoom on a projection", DrawTool::zoom, true, {205, 150}, false},
        {"window on a projection", DrawTool::window, true, {205, 150}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port = FakeInputPort{};
        port.cursor = centre;
        port.currentTool = c.tool;
        if (c.projection)
            port.projections = {Pane::axial};
        input.leftPress(c.press, 1, {});
        EXPECT_EQ(port.called("snapCursor"), c.grabbed);
        ASSERT_EQ(port.mayStartFlags.size(), 1u);
        // A new mark may start just when the crosshair was not grabbed; otherwise a single press
        // would do both.
        EXPECT_EQ(port.mayStartFlags[0], !c.grabbed);
        input.leftRelease(c.press);
    }
}

TEST_F(PaneInputControllerTest, GrabbedCrosshairFollowsFromItsCentre)
{
    port.cursor = camera.point({200, 150});
    port.currentTool = DrawTool::roi;
    input.leftPress({205, 150}, 1, {});
    // The press was 5 points right of the centre, and that offset is kept: the pointer at 215 puts
    // the crosshair at 210. Without it the crosshair would jump to the pointer when the drag
    // starts.
    input.leftDrag({215, 160});
    ASSERT_EQ(port.located.size(), 1u);
    EXPECT_EQ(port.located[0], camera.point({210, 160}));
    EXPECT_TRUE(port.calls.last().startsWith("locateMaximum 1"));
}

TEST_F(PaneInputControllerTest, ReferenceLineMovesOnlyAcrossItself)
{
    port.cursor = camera.point({200, 150});
    port.projections = {Pane::axial};
    port.limbs = {ReferenceLimb{Pane::coronal, QPointF(1, 0)}};
    // The press is 60 points along the line, too far out to grab the centre. Of the movement of 30
    // right and 20 down, just the 20 across the line count, so the crosshair goes from 150 to 170
    // vertically.
    input.leftPress({260, 154}, 1, {}); // 4 points off the horizontal line
    input.leftDrag({290, 174});
    ASSERT_EQ(port.located.size(), 1u);
    EXPECT_EQ(port.located[0], camera.point({200, 170}));
}

TEST_F(PaneInputControllerTest, LeaderWinsInsideAnotherRegionAndTheLaterCardOnATie)
{
    // Two circles left of their cards; both leaders pass the same point.
    const ImageMeasurement first = mark(DrawTool::roi, camera.point({100, 150}), camera.point({110, 150}), 1);
    const ImageMeasurement second = mark(DrawTool::roi, camera.point({100, 150}), camera.point({110, 150}), 2);
    const ImageMeasurement inside = mark(DrawTool::roi, camera.point({140, 150}), camera.point({160, 150}), 3);
    show({cardFor(first, QRectF(200, 120, 60, 60)), cardFor(second, QRectF(200, 120, 60, 60))});
    const auto line = input.inputs().callouts[0].connector(camera, Pane::axial, {});
    ASSERT_TRUE(line);
    // The middle of the leader shifted by 3 points still has to count as a hit on it.
    const QPointF onLine = (line->start + line->end) / 2 + QPointF(0, 3);
    // The port reports the interior of the third region at every point, so the leader is picked
    // only if it outranks an interior hit.
    port.hitAt = [&](QPointF, bool) { return hitOn(inside, MeasurementHit::Part::interior); };
    input.leftPress(onLine, 1, {});
    EXPECT_EQ(port.selection, std::vector<QUuid>{second.id});
    // The press on a leader just selects; no drag is left running.
    EXPECT_FALSE(input.leftGestureRunning());
}

TEST_F(PaneInputControllerTest, ClosedPolygonClosesNearItsFirstPoint)
{
    ImageMeasurement polygon = mark(DrawTool::closedPolygon, camera.point({100, 100}), camera.point({150, 100}));
    polygon.vertices = {camera.point({150, 150}), camera.point({120, 170})};
    port.drag = MeasurementDrag{.mark = polygon, .pane = Pane::axial, .collecting = true};
    // The press is about 6.7 points from the first corner, so it closes the polygon. The last
    // existing corner is sent instead of the pointer position, which keeps a stray corner from
    // being added.
    input.leftPress({106, 103}, 1, {});
    ASSERT_EQ(port.vertices.size(), 1u);
    EXPECT_EQ(port.vertices[0], polygon.vertices.back());
    EXPECT_TRUE(port.finishingFlags[0]);

    // The drag is still set in the port, so collecting continues. A press far from the first
    // corner adds its own point, and a double click there finishes the polygon rather than
    // maximising the pane.
    input.leftPress({180, 180}, 1, {});
    EXPECT_EQ(port.vertices[1], camera.point({180, 180}));
    EXPECT_FALSE(port.finishingFlags[1]);
    input.leftPress({180, 180}, 2, {});
    EXPECT_TRUE(port.finishingFlags[2]);
    EXPECT_FALSE(port.called("toggleMaximized"));
}

TEST_F(PaneInputControllerTest, DoubleClickOnEmptySpaceRestoresTheCrosshairThenMaximises)
{
    // The first click moves the crosshair. The double press undoes that before maximising, so
    // enlarging a pane leaves the crosshair where it was.
    input.leftPress({50, 60}, 1, {});
    input.leftRelease({50, 60});
    input.leftPress({50, 60}, 2, {});
    input.leftRelease({50, 60});
    EXPECT_EQ(port.undoRuns, 1);
    ASSERT_GE(port.indexOf("toggleMaximized"), 0);
    EXPECT_LT(port.indexOf("undo"), port.indexOf("toggleMaximized"));
}

TEST_F(PaneInputControllerTest, DoubleClickOnAnAnnotationOpensItsText)
{
    const ImageMeasurement note = mark(DrawTool::annotate, camera.point({50, 60}), camera.point({90, 40}));
    port.hitAt = [&](QPointF, bool) { return hitOn(note); };
    input.leftPress({50, 60}, 2, {});
    EXPECT_TRUE(port.called("openAnnotationDraft"));
    EXPECT_FALSE(port.called("toggleMaximized"));
}

TEST_F(PaneInputControllerTest, ModifierClicksOnEmptySpace)
{
    click({50, 60}, 1, {.command = true});
    EXPECT_TRUE(port.called("toggleMark"));
    // The record is emptied so that the call from the command click cannot affect the check on the
    // option click, which does nothing on empty space.
    port.calls.clear();
    click({50, 60}, 1, {.option = true});
    EXPECT_FALSE(port.called("toggleMark"));
    EXPECT_FALSE(port.called("beginMeasurement"));
    EXPECT_FALSE(port.called("locateMaximum"));
}

TEST_F(PaneInputControllerTest, HiddenTextPicksAndGrabsNothing)
{
    // Everything that could catch the press is placed under it: a mark's handle, the crosshair
    // centre, comparison rows and a reference line end. With the text hidden all of them are
    // passed over, and the press may start a new mark.
    const ImageMeasurement ruler = mark(DrawTool::measure, camera.point({200, 150}), camera.point({260, 150}));
    port.hitAt = [&](QPointF, bool) { return hitOn(ruler, MeasurementHit::Part::handle); };
    port.cursor = camera.point({200, 150});
    port.comparingRows = true;
    port.limbAtPoint = ReferenceLimb{Pane::coronal, QPointF(1, 0)};
    port.currentTool = DrawTool::roi;
    show({}, false);
    click({200, 150});
    EXPECT_TRUE(port.selection.empty());
    EXPECT_FALSE(port.called("snapCursor"));
    EXPECT_FALSE(port.called("adoptMeasurement"));
    EXPECT_FALSE(input.limbDragRunning());
    ASSERT_EQ(port.mayStartFlags.size(), 1u);
    EXPECT_TRUE(port.mayStartFlags[0]);
}

TEST_F(PaneInputControllerTest, CrosshairInComparisonRowsIsGrabbedAtThePress)
{
    port.comparingRows = true;
    port.cursor = camera.point({200, 150});
    port.currentTool = DrawTool::measure;
    // In comparison rows a press 10 points from the centre takes the crosshair even with the
    // measuring tool, and no ruler is begun.
    input.leftPress({210, 150}, 1, {});
    EXPECT_TRUE(port.called("makeCursorUndo"));
    EXPECT_TRUE(port.called("snapCursor"));
    EXPECT_FALSE(port.called("beginMeasurement"));
}

TEST_F(PaneInputControllerTest, ReferenceLineEndTurnsThePlane)
{
    port.cursor = camera.point({200, 150});
    port.limbAtPoint = ReferenceLimb{Pane::axial, QPointF(1, 0)};
    port.rollValue = 0.25f;
    input.leftPress({300, 150}, 1, {});
    ASSERT_TRUE(input.limbDragRunning());
    input.leftDrag({202, 151}); // within 3 points of the centre: nothing
    EXPECT_TRUE(port.rotations.empty());
    // The pointer goes from right of the centre to below it. The plane is turned once, and the
    // roll goes from 0.25 to about −1.32.
    input.leftDrag({200, 250}); // a quarter turn
    ASSERT_EQ(port.rotations.size(), 1u);
    ASSERT_EQ(port.rolls.size(), 1u);
    EXPECT_NEAR(port.rolls[0], 0.25 - M_PI / 2, 1e-5);
    input.leftRelease({200, 250});
    EXPECT_FALSE(input.limbDragRunning());
}

// --- Selection, moving marks and Escape -------------------------------------------------------

TEST_F(PaneInputControllerTest, ClickOnOneOfThreeSelectedLeavesItAlone)
{
    const ImageMeasurement a = mark(DrawTool::roi, {}, {10, 0, 0}, 1);
    const ImageMeasurement b = mark(DrawTool::roi, {}, {10, 0, 0}, 2);
    const ImageMeasurement c = mark(DrawTool::roi, {}, {10, 0, 0}, 3);
    port.selection = {a.id, b.id, c.id};
    port.marks = {a.id, b.id, c.id};
    port.hitAt = [&](QPointF, bool) { return hitOn(b); };
    // The press leaves the group alone because a drag may follow. A movement of 2 points is still
    // a click, so the release narrows the selection to the mark that was hit.
    input.leftPress({200, 150}, 1, {});
    EXPECT_EQ(port.selection.size(), 3u);
    input.leftDrag({202, 150});
    input.leftRelease({202, 150});
    EXPECT_EQ(port.selection, std::vector<QUuid>{b.id});
    EXPECT_FALSE(port.called("beginMeasurement"));
}

TEST_F(PaneInputControllerTest, DraggingOneOfThreeSelectedMovesThemAll)
{
    const ImageMeasurement a = mark(DrawTool::roi, {}, {10, 0, 0}, 1);
    const ImageMeasurement b = mark(DrawTool::roi, {}, {10, 0, 0}, 2);
    const ImageMeasurement c = mark(DrawTool::roi, {}, {10, 0, 0}, 3);
    port.selection = {a.id, b.id, c.id};
    port.marks = {a.id, b.id, c.id};
    port.hitAt = [&](QPointF, bool) { return hitOn(b); };
    input.leftPress({200, 150}, 1, {});
    input.leftDrag({202, 150});
    EXPECT_FALSE(port.called("beginMeasurement"));
    // Three points from the press is where a move begins, and the drag carries the ids of the
    // whole selection.
    input.leftDrag({203, 150});
    ASSERT_TRUE(port.drag);
    EXPECT_EQ(port.drag->groupIDs.size(), 3u);
    // The release is 7 points beyond the last drag step. That position is applied as well before
    // the move is finished, so the marks end up under the pointer.
    input.leftRelease({210, 150});
    EXPECT_EQ(port.selection.size(), 3u);
    EXPECT_TRUE(port.called("finishMeasurement"));
    EXPECT_EQ(port.dragPoints.back(), camera.point({210, 150}));
}

TEST_F(PaneInputControllerTest, CommandClickOnASelectedMarkDeselectsIt)
{
    const ImageMeasurement a = mark(DrawTool::roi, {}, {10, 0, 0}, 1);
    const ImageMeasurement b = mark(DrawTool::roi, {}, {10, 0, 0}, 2);
    port.selection = {a.id, b.id};
    port.hitAt = [&](QPointF, bool) { return hitOn(b); };
    click({200, 150}, 1, {.command = true});
    EXPECT_EQ(port.selection, std::vector<QUuid>{a.id});
}

TEST_F(PaneInputControllerTest, EscapeMidDragMakesTheRestInert)
{
    const ImageMeasurement a = mark(DrawTool::roi, {}, {10, 0, 0}, 1);
    port.marks = {a.id};
    port.hitAt = [&](QPointF, bool) { return hitOn(a); };
    input.leftPress({200, 150}, 1, {});
    input.leftDrag({210, 150});
    ASSERT_TRUE(port.drag);
    // Escape takes the drag away while the button is still held. The later drag and release belong
    // to a dead gesture, so they must not move marks, finish anything or change the selection set
    // on the next line.
    port.escape();
    port.selection = {a.id};
    const int moves = int(port.dragPoints.size());
    input.leftDrag({230, 150});
    input.leftRelease({230, 150});
    EXPECT_EQ(int(port.dragPoints.size()), moves);
    EXPECT_FALSE(port.called("finishMeasurement"));
    EXPECT_EQ(port.selection, std::vector<QUuid>{a.id});

    // A pressed selected mark: Escape before the release keeps the selection.
    const ImageMeasurement b = mark(DrawTool::roi, {}, {10, 0, 0}, 2);
    port.selection = {a.id, b.id};
    input.leftPress({200, 150}, 1, {});
    // No drag has begun, so the raised counter is the sole sign of the cancellation. Without that
    // check the release would count as a click and narrow the selection to one mark.
    ++port.cancellation;
    input.leftRelease({200, 150});
    EXPECT_EQ(port.selection.size(), 2u);
}

TEST_F(PaneInputControllerTest, ClickPlacedAnnotationPutsItsLabelBeside)
{
    port.currentTool = DrawTool::annotate;
    port.startsNewMarks = true;
    // A distance of 16 along the diagonal, which is about 11.31 on each axis.
    const double d = 16 / std::sqrt(2.0);
    const double reach = 4544 / std::hypot(36.0, 36.0) + d; // 100.57
    struct Case {
        QPointF click;
        QPointF label;
    };
    // The label goes right and down by default, here to about (200.57, 111.31). In the second row
    // the click is 10 points from the bottom of the 300-point view, so the label goes up to
    // 278.69. In the third, 300 + 100.57 would pass the right edge at 400, so it goes left to
    // 199.43.
    const std::vector<Case> cases{
        {{100, 100}, {100 + reach, 100 + d}},
        {{100, 290}, {100 + reach, 290 - d}}, // within 16 of the bottom
        {{300, 100}, {300 - reach, 100 + d}},
    };
    for (const Case &c : cases) {
        // Emptied before each click so that the single recorded point is the label of this case.
        port.dragPoints.clear();
        click(c.click);
        ASSERT_EQ(port.dragPoints.size(), 1u);
        const QPointF label = camera.project(port.dragPoints[0]);
        EXPECT_NEAR(label.x(), c.label.x(), 0.01);
        EXPECT_NEAR(label.y(), c.label.y(), 0.01);
    }
    // Dragged 3 points or more: the label goes where the pointer is.
    port.dragPoints.clear();
    input.leftPress({100, 100}, 1, {});
    input.leftDrag({103, 100});
    input.leftRelease({103, 100});
    EXPECT_EQ(port.dragPoints.back(), camera.point({103, 100}));
}

TEST_F(PaneInputControllerTest, CollectingMarkFollowsThePointer)
{
    port.drag = MeasurementDrag{.pane = Pane::axial, .collecting = true};
    // No button is held: while corners are being collected, plain pointer movement drags the open
    // end along. A drag that belongs to another pane is left alone, so the count stays at 1 below.
    input.mouseMoved({30, 40});
    ASSERT_EQ(port.dragPoints.size(), 1u);
    EXPECT_EQ(port.dragPoints[0], camera.point({30, 40}));
    port.drag->pane = Pane::coronal;
    input.mouseMoved({30, 40});
    EXPECT_EQ(port.dragPoints.size(), 1u);
}

// --- Cards -------------------------------------------------------------------------------

TEST_F(PaneInputControllerTest, CardClickTogglesAndDragMoves)
{
    const ImageMeasurement circle = mark(DrawTool::roi, camera.point({100, 150}), camera.point({110, 150}));
    show({cardFor(circle, QRectF(200, 100, 100, 80))});
    input.hover({250, 140});
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::openHand);
    input.hover({10, 10});
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::arrow);

    // The option key does not stop a card from being toggled, although it makes a click on empty
    // space do nothing.
    click({250, 140}, 1, {.option = true});
    EXPECT_TRUE(port.called("toggleStatisticsCard 1"));

    port.calls.clear();
    input.leftPress({250, 140}, 1, {});
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::closedHand);
    input.leftDrag({251, 140}); // under 2 points: nothing
    EXPECT_FALSE(port.called("moveStatisticsCard"));
    // The press was at the centre of the card, so the reported position 270 150 is both the
    // pointer and the new card centre. Once moved, the card must not also toggle at the release.
    input.leftDrag({270, 150});
    input.leftRelease({270, 150});
    EXPECT_TRUE(port.called("moveStatisticsCard 270 150"));
    EXPECT_FALSE(port.called("toggleStatisticsCard"));
    EXPECT_FALSE(input.cardDragRunning());
}

// --- Context menu ---------------------------------------------------------------------------

TEST_F(PaneInputControllerTest, MenuOffersWhatThePointAndPaneAllow)
{
    // With nothing under the pointer and an empty clipboard, paste is still listed but disabled,
    // while copy is left out.
    PaneInputController::Menu menu = input.menuAt({10, 10});
    EXPECT_FALSE(menu.clearFusion);
    EXPECT_FALSE(menu.copy);
    EXPECT_TRUE(menu.paste);
    EXPECT_FALSE(menu.pasteEnabled);

    port.fused = {Pane::axial};
    port.canPaste = true;
    const ImageMeasurement a = mark(DrawTool::roi, {}, {10, 0, 0}, 1);
    const ImageMeasurement b = mark(DrawTool::roi, {}, {10, 0, 0}, 2);
    port.selection = {a.id};
    // A hit comes back just when labels are included in the search, so finding the mark proves
    // that the menu asks for them. Opening the menu then selects that mark in place of the earlier
    // selection.
    port.hitAt = [&](QPointF, bool labels) { return labels ? std::optional(hitOn(b)) : std::nullopt; };
    show({}, false); // labels count even with the text hidden
    menu = input.menuAt({10, 10});
    EXPECT_TRUE(menu.clearFusion);
    EXPECT_TRUE(menu.copy);
    EXPECT_TRUE(menu.pasteEnabled);
    EXPECT_EQ(port.selection, std::vector<QUuid>{b.id});

    // A hit on one of several selected marks keeps the selection.
    port.selection = {a.id, b.id};
    input.menuAt({10, 10});
    EXPECT_EQ(port.selection.size(), 2u);
}

TEST_F(PaneInputControllerTest, PasteGoesWhereTheMenuOpened)
{
    // The menu's position is remembered for the paste. The hover in between stands for the pointer
    // moving to the menu entry and must not shift the target.
    input.menuAt({40, 50});
    input.hover({300, 200});
    input.pastePicked();
    ASSERT_EQ(port.pastedAt.size(), 1u);
    EXPECT_EQ(port.pastedAt[0], camera.point({40, 50}));
    input.clearFusion();
    input.copyPicked();
    EXPECT_TRUE(port.called("clearFusion"));
    EXPECT_TRUE(port.called("copyRegions"));
}

// --- Ending gestures ------------------------------------------------------------------------

TEST_F(PaneInputControllerTest, EndingInteractionsEndsEveryGesture)
{
    input.buttonPress(1, {10, 10});
    input.endInteractions();
    EXPECT_FALSE(input.buttonGestureRunning());
    EXPECT_FALSE(input.buttonRelease(1, {10, 10})); // no menu after the end

    show({cardFor(mark(DrawTool::roi, {}, {10, 0, 0}), QRectF(10, 10, 100, 60))});
    input.leftPress({20, 20}, 1, {});
    input.endInteractions();
    EXPECT_FALSE(input.cardDragRunning());
    // The card drag was ended, so this release must not be taken for a click on the card.
    input.leftRelease({20, 20});
    EXPECT_FALSE(port.called("toggleStatisticsCard"));

    int boxSteps = 0;
    // The last field is called with the press point and returns a function that takes each later
    // drag point.
    input.update({true, Pane::axial, camera, {}, [&](QPointF) {
                      return PaneInputController::BatchDrag([&](QPointF) { ++boxSteps; });
                  }});
    input.leftPress({20, 20}, 1, {});
    input.leftDrag({30, 30});
    input.endInteractions();
    // This drag comes after the end and must not reach the step function, so the count stays at 1.
    input.leftDrag({40, 40});
    EXPECT_EQ(boxSteps, 1);
    EXPECT_FALSE(input.batchDragRunning());

    show();
    port.limbAtPoint = ReferenceLimb{Pane::coronal, QPointF(1, 0)};
    input.leftPress({300, 150}, 1, {});
    input.endInteractions();
    EXPECT_FALSE(input.limbDragRunning());
    EXPECT_EQ(input.cursor(), PaneInputController::Cursor::arrow);

    // This drag was put into the port directly, not started by a press here, and still has to be
    // ended.
    port.drag = MeasurementDrag{.pane = Pane::axial};
    input.endInteractions();
    EXPECT_FALSE(port.drag);
}

TEST_F(PaneInputControllerTest, AGoneWorkspaceOrCameraMakesEveryHandlerRest)
{
    port.alive = false;
    click({10, 10});
    EXPECT_FALSE(buttonGesture(1, {10, 10}, {}));
    input.wheel({.dy = 1});
    input.menuAt({10, 10});
    EXPECT_TRUE(port.calls.isEmpty());

    port.alive = true;
    Camera broken = camera;
    // A NaN scale makes the camera unusable, and the handlers then rest just as they do without a
    // workspace.
    broken.scale = float(nan);
    input.update({true, Pane::axial, broken, {}, {}});
    click({10, 10});
    input.buttonPress(1, {10, 10});
    EXPECT_TRUE(port.calls.isEmpty());

    // The valid camera is put back so that just the NaN coordinates can be what stops the presses
    // below.
    show();
    input.leftPress({nan, 10}, 1, {});
    input.buttonPress(1, {10, nan});
    EXPECT_TRUE(port.calls.isEmpty());
}

TEST_F(PaneInputControllerTest, CardFramesChangingAreReported)
{
    const StatisticsCard card = cardFor(mark(DrawTool::roi, {}, {10, 0, 0}), QRectF(10, 10, 100, 60));
    // The result says whether the card frames differ from the previous update. The fixture began
    // with no cards, so this first one counts as a change, while passing the same card again does
    // not.
    EXPECT_TRUE(input.update({true, Pane::axial, camera, {card}, {}}));
    EXPECT_FALSE(input.update({true, Pane::axial, camera, {card}, {}}));
    StatisticsCard moved = card;
    moved.expandedFrame.translate(5, 0);
    EXPECT_TRUE(input.update({true, Pane::axial, camera, {moved}, {}}));
}

} // namespace
