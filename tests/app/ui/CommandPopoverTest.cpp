/*
 * Opens a popover beside an anchor button in a real window and checks its placement, its size and
 * the lifetime of its content. The popover takes the content widget given to it, sizes itself
 * around it and disposes of it on closing or replacement. Disposal is deferred, because content
 * may replace itself from its own signal. The geometry checks work in global coordinates and need
 * the window to be exposed first.
 */
#include "app/ui/CommandPopover.h"

#include "support/WidgetApplication.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct AnchoredWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window as its child; the bare pointer is valid as long as the window lives.
    QPushButton *anchor = new QPushButton(QStringLiteral("Anchor"), window.get());

    AnchoredWindow()
    {
        window->setGeometry(100, 100, 300, 400);
        anchor->setGeometry(10, 150, 39, 35);
        window->show();
        // Before the window is exposed its position on the screen may not be final, and the
        // anchor's global frame would be unreliable.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QRect anchorFrame() const { return {anchor->mapToGlobal(QPoint(0, 0)), anchor->size()}; }
};

} // namespace

TEST(CommandPopover, OpensBesideItsAnchorWithPaddingAndMinimumWidth)
{
    widgettest::ensureApplication();
    AnchoredWindow window;
    CommandPopover popover(window.window.get());
    EXPECT_TRUE(popover.windowFlags().testFlag(Qt::Popup));
    auto *content = new QLabel(QStringLiteral("x"));
    content->setFixedSize(40, 30);
    popover.setContent(content);
    popover.open(window.anchor);
    ASSERT_TRUE(popover.isVisible());
    const QRect anchor = window.anchorFrame();
    // QRect::right() is the last pixel inside, so 1 is added to reach the edge and 6 for the gap.
    // An anchor at x 110, 39 wide, has right() 148 and puts the popover at 155.
    EXPECT_EQ(popover.x(), anchor.right() + 1 + 6);
    EXPECT_NEAR(popover.geometry().center().y(), anchor.center().y(), 1);
    // Content padded by 14; the stack at least 170 wide.
    EXPECT_EQ(content->pos(), QPoint(14, 14));
    // 40 plus two paddings of 14 is 68, so the minimum of 170 wins. The height has no such floor
    // here and is simply the sum.
    EXPECT_EQ(popover.width(), 170);
    EXPECT_EQ(popover.height(), 14 + 30 + 14);
    // A wide content widens it.
    auto *wide = new QLabel(QStringLiteral("wide"));
    wide->setFixedSize(300, 20);
    popover.setContent(wide);
    // No event loop pass runs before the width is read, so the new size is applied by a direct
    // call. This time 300 + 28 exceeds the minimum.
    popover.reposition();
    EXPECT_EQ(popover.width(), 300 + 28);
    popover.close();
}

TEST(CommandPopover, ClosingDeletesTheContentAndReportsIt)
{
    widgettest::ensureApplication();
    AnchoredWindow window;
    CommandPopover popover(window.window.get());
    QSignalSpy closed(&popover, &CommandPopover::closed);
    QPointer<QWidget> content = new QLabel(QStringLiteral("state"));
    popover.setContent(content);
    popover.open(window.anchor);
    popover.close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(popover.content(), nullptr);
    // Widgets released with deleteLater go only when this event is delivered. Sending it
    // explicitly avoids running a whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content.isNull());
}

TEST(CommandPopover, ContentMayReplaceItselfFromItsOwnSlot)
{
    widgettest::ensureApplication();
    AnchoredWindow window;
    CommandPopover popover(window.window.get());
    auto *button = new QPushButton(QStringLiteral("Next"));
    // The slot runs inside the button's own clicked signal. Deleting the old content at once would
    // destroy the sender while its mouse handling is still on the stack.
    QObject::connect(button, &QPushButton::clicked, &popover,
                     [&popover] { popover.setContent(new QLabel(QStringLiteral("next"))); });
    popover.setContent(button);
    popover.open(window.anchor);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_NE(popover.content(), nullptr);
    EXPECT_NE(popover.content(), button);
    popover.close();
}

TEST(CommandPopover, StaysOnTheScreen)
{
    widgettest::ensureApplication();
    AnchoredWindow window;
    const QRect screen = window.anchor->screen()->availableGeometry();
    // The anchor ends 49 from the window's left, which leaves about 11 on its right. A popover of
    // 200 + 28 cannot fit there, and one 528 high cannot fit below either.
    window.window->move(screen.right() - 60, screen.bottom() - 200);
    QCoreApplication::processEvents();
    CommandPopover popover(window.window.get());
    auto *content = new QLabel(QStringLiteral("tall"));
    content->setFixedSize(200, 500);
    popover.setContent(content);
    popover.open(window.anchor);
    EXPECT_TRUE(screen.contains(popover.geometry()))
        << popover.x() << "," << popover.y() << " " << popover.width() << "x" << popover.height();
    popover.close();
}

TEST(CommandPopover, ContentThatGrowsWhileOpenKeepsItOnTheScreenBesideItsAnchor)
{
    widgettest::ensureApplication();
    AnchoredWindow window;
    const QRect screen = window.anchor->screen()->availableGeometry();
    // Near the left edge there is room on the anchor's right, so only the height can push the
    // popover off the screen.
    window.window->move(screen.left() + 20, screen.bottom() - 300);
    QCoreApplication::processEvents();
    CommandPopover popover(window.window.get());
    auto *content = new QLabel(QStringLiteral("grows"));
    content->setFixedSize(200, 100);
    popover.setContent(content);
    popover.open(window.anchor);
    // A section of the content opens: the popover grows past the screen's bottom.
    content->setFixedSize(200, screen.height() / 2 + 200);
    // No call to reposition is made: the popover has to notice the growth itself while the event
    // loop runs.
    QTest::qWait(50);
    EXPECT_TRUE(screen.contains(popover.geometry()))
        << popover.x() << "," << popover.y() << " " << popover.width() << "x" << popover.height();
    EXPECT_EQ(popover.x(), window.anchorFrame().right() + 1 + 6) << "still beside the anchor's trailing edge";
    popover.close();
}
