// The pointer layer over a pane, in a real window: Qt's buttons, click
// counts, wheel deltas, the context menu and the events that end gestures
// reach the input controller as it expects them.

#include "viewport/ui/ViewportInputView.h"

#include "viewport/FakeInputPort.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using viewporttest::FakeInputPort;

namespace {

// Drives the pointer layer with synthetic Qt events and checks what arrives at a fake port, which
// records calls, pans and scrolls and holds the current drag. The fixture puts the layer in a real
// 200 by 150 window and gives it the axial pane with this camera, whose viewport has the same size
// and whose axes are the unit vectors. Events then pass from the layer to its controller and on to
// the port, while menu and cursor are read from the layer itself. Gesture endings are tested for
// window deactivation, hiding and deletion.
Camera camera()
{
    Camera c;
    c.right = {1, 0, 0};
    c.down = {0, 1, 0};
    c.normal = {0, 0, 1};
    c.size = QSizeF(200, 150);
    return c;
}

class ViewportInputViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        viewporttest::useDefaultPreferences();
        window.resize(200, 150);
        // The window owns the layer as its child. The station is handed over as a callback that
        // reads the fixture's member on each call, not as a fixed copy.
        view = new ViewportInputView(port, &window, [this] { return station; });
        view->setGeometry(0, 0, 200, 150);
        view->setInputs({true, Pane::axial, camera(), {}, {}});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The view pointer is used here after each test, so a test that deletes or reparents the layer
    // must leave a live one behind.
    void TearDown() override
    {
        if (QMenu *menu = view->shownMenu())
            menu->close();
    }

    // Declared before the window so that they are destroyed after it: the window's destructor
    // deletes the layer, which refers to both.
    std::shared_ptr<FakeInputPort> port = std::make_shared<FakeInputPort>();
    StationConfiguration station = StationConfiguration::defaults();
    QWidget window;
    ViewportInputView *view = nullptr;
};

TEST_F(ViewportInputViewTest, QtButtonsMapToTheControllersNumbers)
{
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::LeftButton), 0);
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::RightButton), 1);
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::MiddleButton), 2);
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::BackButton), 3);
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::ForwardButton), 4);
    // A button without a number of its own gives -1.
    EXPECT_EQ(ViewportInputView::buttonNumber(Qt::ExtraButton3), -1);
    // With this policy Qt delivers right presses and releases to the layer as plain mouse events,
    // which lets it open its menu at the release.
    EXPECT_EQ(view->contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST_F(ViewportInputViewTest, TheLayerCountsClicks)
{
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(30, 30));
    // One pixel away from the first click still makes a double click, and the pane toggles once.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(31, 30));
    EXPECT_EQ(port->calls.count("toggleMaximized"), 1);
    // The third click is no double click; far away a click starts anew.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(31, 30));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(150, 120));
    EXPECT_EQ(port->calls.count("toggleMaximized"), 1);
}

TEST_F(ViewportInputViewTest, ControlClickStandsForCommand)
{
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 30));
    EXPECT_TRUE(port->called("toggleMark"));
    // Forget the Control click's calls, or the check below would find its toggleMark again.
    port->calls.clear();
    QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, QPoint(30, 30));
    EXPECT_FALSE(port->called("toggleMark"));
}

TEST_F(ViewportInputViewTest, RightClickOpensTheMenuAtTheRelease)
{
    port->fused = {Pane::axial};
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(40, 50));
    // The press alone opens nothing, since it may still turn into a pan.
    EXPECT_EQ(view->shownMenu(), nullptr);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(40, 50));
    QMenu *menu = view->shownMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Clear Fusion");
    EXPECT_EQ(actions[1]->text(), "Paste");
    EXPECT_FALSE(actions[1]->isEnabled());
    ASSERT_TRUE(view->controller().pastePoint());
    // The paste point is the release position (40, 50) mapped through the camera; it is set even
    // though Paste is disabled.
    EXPECT_EQ(*view->controller().pastePoint(), camera().point({40, 50}));
    actions[0]->trigger();
    EXPECT_TRUE(port->called("clearFusion"));
}

TEST_F(ViewportInputViewTest, RightDragPansWithoutAMenu)
{
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(40, 50));
    // A move names no button as its cause; the held right button is in the state argument, which
    // is what marks this as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), view->mapToGlobal(QPointF(60, 50)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(60, 50));
    // The 20 pixel move made the press a pan, so the release opens no menu and the closed hand
    // gives way to the arrow.
    EXPECT_EQ(port->pans.size(), 1u);
    EXPECT_EQ(view->shownMenu(), nullptr);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ViewportInputViewTest, WheelDeltasBecomeUnitsOrPoints)
{
    // A notched wheel has no pixel delta; its angle delta counts 120 per notch, so 240 becomes 2
    // units.
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    // Here the pixel delta of 30 decides: the angle delta is again 240, yet the result is 3 in
    // size and not 2.
    QWheelEvent precise(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(0, 30), QPoint(0, 240),
                        Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, true);
    QApplication::sendEvent(view, &precise);
    ASSERT_EQ(port->scrolls.size(), 2u);
    EXPECT_FLOAT_EQ(port->scrolls[0], 2);
    EXPECT_FLOAT_EQ(port->scrolls[1], -3); // 30 points ÷ 10, inverted
}

TEST_F(ViewportInputViewTest, DeactivatingTheWindowOrHidingTheLayerEndsGestures)
{
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(40, 50));
    ASSERT_TRUE(view->controller().buttonGestureRunning());
    QEvent deactivate(QEvent::WindowDeactivate);
    // Sent to the window and not to the layer, which has to notice its window's events by itself.
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_FALSE(view->controller().buttonGestureRunning());
    // The release of a gesture already ended must not open the menu late.
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(40, 50));
    EXPECT_EQ(view->shownMenu(), nullptr);

    port->drag = MeasurementDrag{.pane = Pane::axial};
    // Hiding clears the drag at once, without a turn of the event loop, unlike deletion in the
    // next test.
    view->hide();
    EXPECT_FALSE(port->drag);

    // Moved into another window: that window's deactivation ends gestures.
    view->show();
    QWidget other;
    other.resize(200, 150);
    view->setParent(&other);
    // QWidget::setParent hides the widget it moves, so it has to be shown again.
    view->show();
    other.show();
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(40, 50));
    ASSERT_TRUE(view->controller().buttonGestureRunning());
    QApplication::sendEvent(&other, &deactivate);
    EXPECT_FALSE(view->controller().buttonGestureRunning());
    // Back to the fixture's window before the local one is destroyed, which would delete the layer
    // as its child and leave view dangling for TearDown.
    view->setParent(&window);
}

// A pane replaced under a gesture (deleted, not hidden) leaves no mark of
// its own half drawn in the workspace; a drag of another pane stays. The
// mark ends on the next turn of the event loop, not while the widgets
// around the layer are being destroyed with it, and not at all when another
// gesture has begun by then.
TEST_F(ViewportInputViewTest, DeletingTheLayerEndsItsPanesMarkOnly)
{
    port->drag = MeasurementDrag{.pane = Pane::coronal};
    delete view;
    // Gives a queued ending its turn, so the surviving drag shows that the pane was compared and
    // not that nothing had run yet.
    QCoreApplication::processEvents();
    view = new ViewportInputView(port, &window, [this] { return station; });
    view->setInputs({true, Pane::axial, camera(), {}, {}});
    EXPECT_TRUE(port->drag) << "another pane's drag";

    port->drag = MeasurementDrag{.pane = Pane::axial};
    delete view;
    EXPECT_TRUE(port->drag) << "not during the deletion";
    QCoreApplication::processEvents();
    EXPECT_FALSE(port->drag);

    view = new ViewportInputView(port, &window, [this] { return station; });
    view->setInputs({true, Pane::axial, camera(), {}, {}});
    port->drag = MeasurementDrag{.pane = Pane::axial};
    delete view;
    // Same pane as the deleted layer's drag but with collecting set, so the two differ by value
    // and the pane alone cannot tell them apart.
    const MeasurementDrag next{.pane = Pane::axial, .collecting = true};
    port->drag = next;
    QCoreApplication::processEvents();
    EXPECT_EQ(port->drag, next) << "a gesture begun since stays";
    view = new ViewportInputView(port, &window, [this] { return station; });
}

TEST_F(ViewportInputViewTest, CursorOverACardIsAnOpenHand)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.b = {5, 0, 0};
    StatisticsCard card;
    card.mark = mark;
    // Covers x from 120 to 180 and y from 20 to 60: the first hover point, (150, 40), is its
    // middle and (20, 120) lies well outside.
    card.expandedFrame = QRectF(120, 20, 60, 40);
    card.expandedContentSize = card.expandedFrame.size();
    view->setInputs({true, Pane::axial, camera(), {card}, {}});
    // Sent straight to the view: on a shared X display the pointer the test
    // would warp may belong to another test's window at that moment.
    const auto hoverAt = [this](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, QPointF(point), view->mapToGlobal(QPointF(point)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    };
    hoverAt(QPoint(150, 40));
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
    hoverAt(QPoint(20, 120));
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
