/*
 * Tests a delayed tip whose clock, pointer position and eligibility are supplied by the test, so
 * the one-second wait passes without sleeping. TipWindow sends an enter event, moves the clock and
 * calls showIfDue() by hand; the tests then read the tip's state and its panel, which is null
 * while nothing is shown. One test leaves TipWindow aside and applies the static eligibility rule
 * to real windows.
 */
#include "preferences/ui/StationaryToolbarTip.h"

#include "support/WidgetApplication.h"

#include <QEnterEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using State = TipTracker::State;

// A window with one control carrying a tip over a clock and an eligibility
// the test sets; the pointer rests on the control's centre unless moved.
struct TipWindow {
    QWidget window;
    QPushButton *control = nullptr;
    StationaryToolbarTip *tip = nullptr;
    // Milliseconds: a value of 900 stands for 0.9 s.
    qint64 now = 0;
    QPoint pointer;
    bool eligible = true;

    explicit TipWindow(QPoint windowPosition = {200, 150})
    {
        window.setGeometry(QRect(windowPosition, QSize(300, 200)));
        control = new QPushButton(&window);
        // At 39 × 35 the control has its centre at (19, 17), the point used for the pointer and
        // the clicks.
        control->setGeometry(20, 30, 39, 35);
        // The callbacks capture this, so a TipWindow has to stay where it was built; a copy would
        // leave them reading the old object.
        tip = new StationaryToolbarTip(control, QStringLiteral("Fit \u2014 Fit all visible panes and reset their pan"),
                                       {[this] { return now; }, [this] { return pointer; },
                                        [this] { return eligible; }});
        window.show();
        QCoreApplication::processEvents();
        // Taken after the window is shown, so that it reflects where the window really ended up.
        pointer = control->mapToGlobal(QPoint(19, 17));
    }

    void enter()
    {
        const QPointF local(19, 17);
        // Sent straight to the control, so the real cursor need not move.
        QEnterEvent event(local, local, QPointF(pointer));
        QCoreApplication::sendEvent(control, &event);
    }

    // Rests on the control from now until the given time.
    void restUntil(qint64 at)
    {
        // Entering happens at the old clock value, so the rest lasts from there to the given time:
        // restUntil(6000) with the clock at 5000 is exactly one second.
        enter();
        now = at;
        tip->showIfDue();
    }

    QRect controlOnScreen() const { return {control->mapToGlobal(QPoint(0, 0)), control->size()}; }
};

} // namespace

TEST(StationaryToolbarTip, OpensAfterOneSecondBelowTheControlsLeftEdge)
{
    widgettest::ensureApplication();
    TipWindow tip;
    tip.restUntil(900);
    EXPECT_EQ(tip.tip->state(), State::pending);
    EXPECT_EQ(tip.tip->panel(), nullptr) << "no tip at 0.9 s";

    tip.now = 1000;
    tip.tip->showIfDue();
    QWidget *panel = tip.tip->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QRect control = tip.controlOnScreen();
    EXPECT_EQ(panel->geometry().left(), control.left());
    // QRect::bottom() is the last row inside, so top plus height is the first row below the
    // control; the gap of 4 starts there.
    EXPECT_EQ(panel->geometry().top(), control.top() + control.height() + 4);

    const Qt::WindowFlags flags = panel->windowFlags();
    // Together these keep the panel from taking focus, activation or clicks away from the window
    // it describes.
    EXPECT_TRUE(flags.testFlag(Qt::ToolTip));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(StationaryToolbarTip, ClampedAtTheScreensRightEdge)
{
    widgettest::ensureApplication();
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The control 30 from the screen's right edge.
    TipWindow tip(QPoint(visible.right() + 1 - 30 - 20, visible.top() + 100));
    tip.restUntil(1000);
    QWidget *panel = tip.tip->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().right(), visible.right());
    // The text needs more than the 30 left, so the panel has to shift left of the control instead
    // of lining up with it.
    EXPECT_LT(panel->geometry().left(), tip.controlOnScreen().left());
    EXPECT_EQ(panel->geometry().top(), tip.controlOnScreen().bottom() + 1 + 4);
}

TEST(StationaryToolbarTip, AClickAKeyOrDeactivationHidesIt)
{
    widgettest::ensureApplication();
    TipWindow tip;
    tip.restUntil(1000);
    ASSERT_NE(tip.tip->panel(), nullptr);
    QTest::mouseClick(tip.control, Qt::LeftButton, {}, QPoint(19, 17));
    EXPECT_EQ(tip.tip->state(), State::idle);
    EXPECT_EQ(tip.tip->panel(), nullptr);
    // No new enter event is sent, so even four more seconds over the control must not start
    // another wait.
    tip.now = 5000;
    tip.tip->showIfDue();
    EXPECT_EQ(tip.tip->panel(), nullptr) << "it does not come back by itself";

    tip.restUntil(6000);
    ASSERT_NE(tip.tip->panel(), nullptr);
    // The key goes to the window and not to the control: a key press elsewhere in the window also
    // hides the tip.
    QTest::keyClick(&tip.window, Qt::Key_A);
    EXPECT_EQ(tip.tip->panel(), nullptr);

    tip.restUntil(7000);
    ASSERT_NE(tip.tip->panel(), nullptr);
    // Sending the event directly avoids the need for a second window to take the activation.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&tip.window, &deactivate);
    EXPECT_EQ(tip.tip->panel(), nullptr);
}

TEST(StationaryToolbarTip, DisablingHidesItAtOnce)
{
    widgettest::ensureApplication();
    TipWindow tip;
    tip.restUntil(1000);
    ASSERT_NE(tip.tip->panel(), nullptr);
    tip.tip->setEnabled(false);
    EXPECT_EQ(tip.tip->panel(), nullptr);
    // Two seconds of rest would be plenty, but a disabled tip must not open.
    tip.restUntil(3000);
    EXPECT_EQ(tip.tip->panel(), nullptr);
    tip.tip->setEnabled(true);
    // The clock already stands at 3000, so this enters anew with no time elapsed. The full second
    // ends at 4000.
    tip.restUntil(3000);
    tip.now = 4000;
    tip.tip->showIfDue();
    EXPECT_NE(tip.tip->panel(), nullptr);
}

TEST(StationaryToolbarTip, LeavingTheControlStopsIt)
{
    widgettest::ensureApplication();
    TipWindow tip;
    tip.restUntil(500);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tip.control, &leave);
    EXPECT_EQ(tip.tip->state(), State::idle);
    // Entered at 0, the tip was due at 1000. A wait that survived the leave event would therefore
    // open at 1500.
    tip.now = 1500;
    tip.tip->showIfDue();
    EXPECT_EQ(tip.tip->panel(), nullptr);
}

TEST(StationaryToolbarTip, NoTipWhileAButtonIsHeldOrTheWindowIsInactive)
{
    widgettest::ensureApplication();
    QWidget first;
    first.setGeometry(100, 100, 200, 150);
    auto *control = new QPushButton(&first);
    control->setGeometry(10, 10, 39, 35);
    QWidget second;
    second.setGeometry(500, 100, 200, 150);
    first.show();
    second.show();
    const QPoint onControl = control->mapToGlobal(QPoint(19, 17));

    first.activateWindow();
    // Activation comes from the window system with a delay. The checks that follow mean nothing
    // until it has arrived, hence the assertion.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    EXPECT_TRUE(StationaryToolbarTip::isEligible(control, onControl));
    // With a width of 39, x = 60 lies outside the control but still inside its window.
    EXPECT_FALSE(StationaryToolbarTip::isEligible(control, control->mapToGlobal(QPoint(60, 17))))
        << "the pointer beside the control";

    // The button stays down until the release below, so eligibility is read while it is held and
    // must return afterwards.
    QTest::mousePress(control, Qt::LeftButton, {}, QPoint(19, 17));
    EXPECT_FALSE(StationaryToolbarTip::isEligible(control, onControl)) << "a held button";
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(19, 17));
    EXPECT_TRUE(StationaryToolbarTip::isEligible(control, onControl));

    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
    EXPECT_FALSE(StationaryToolbarTip::isEligible(control, onControl)) << "an inactive window";

    // Brings the first window back so that the hidden control is the one remaining reason for a
    // refusal.
    first.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
    control->hide();
    EXPECT_FALSE(StationaryToolbarTip::isEligible(control, onControl)) << "a hidden control";
}

TEST(StationaryToolbarTip, PanelShowsTheTextOnTheWindowColour)
{
    widgettest::ensureApplication();
    TipWindow tip;
    tip.restUntil(1000);
    QWidget *panel = tip.tip->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(panel->width(), 100) << "sized to its text";
    const QImage image = panel->grab().toImage();
    const QColor background = panel->palette().color(QPalette::Window);
    const QColor text = panel->palette().color(QPalette::WindowText);
    // The 7 × 4 padding is bare window colour; the text is drawn inside it.
    EXPECT_EQ(widgettest::countPixels(image, QRect(0, 0, image.width(), 3),
                                      [&](QColor c) { return c != background; }),
              0);
    EXPECT_EQ(widgettest::countPixels(image, QRect(0, 0, 6, image.height()),
                                      [&](QColor c) { return c != background; }),
              0);
    // Smoothed glyph edges blend into the background, so a pixel counts as text when its lightness
    // is within 60 of the text colour.
    const int textPixels = widgettest::countPixels(image, QRect(7, 4, image.width() - 14, image.height() - 8),
                                                   [&](QColor c) {
                                                       return std::abs(c.lightness() - text.lightness()) < 60;
                                                   });
    EXPECT_GT(textPixels, 30);
}
