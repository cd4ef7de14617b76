// The marker that key images find a pane by, and the capture of what the
// window shows under it.

#include "viewport/ui/SnapshotAnchor.h"

#include "base/ImportError.h"
#include "viewport/ui/WidgetGrab.h"
#include "support/WidgetApplication.h"
#include "viewport/ui/WindowCapture.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace snapshotanchortest {

using namespace viewporttest;


QWidget *colouredPane(QColor colour, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, colour);
    pane->setPalette(palette);
    return pane;
}

QString failureOf(SnapshotAnchor *anchor)
{
    try {
        SnapshotAnchor::captureImage(anchor);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("<no error>");
}

// A window of two panes side by side: red on the left, blue on the right,
// each with the anchor of its own workspace's fused pane.
struct TwoRows {
    Workspace left;
    Workspace right;
    QWidget window;
    QWidget *leftPane = colouredPane(Qt::red, &window);
    QWidget *rightPane = colouredPane(Qt::blue, &window);
    SnapshotAnchor *leftAnchor = new SnapshotAnchor(&left, Pane::fused, leftPane);
    SnapshotAnchor *rightAnchor = new SnapshotAnchor(&right, Pane::fused, rightPane);

    TwoRows()
    {
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(10, 20, 10, 20);
        row->setSpacing(6);
        row->addWidget(leftPane);
        row->addWidget(rightPane);
        window.resize(326, 200);
        window.show();
    }
};


TEST(SnapshotAnchor, FillsItsPaneAndLetsEveryEventThrough)
{
    TwoRows rows;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    EXPECT_EQ(rows.rightAnchor->geometry(), rows.rightPane->rect());
    rows.window.resize(500, 300);
    settleUntil([&] { return rows.rightPane->width() > 200; });
    EXPECT_EQ(rows.rightAnchor->geometry(), rows.rightPane->rect()) << "follows the pane's size";
    // A click in the pane reaches the pane, not its anchor.
    EXPECT_EQ(rows.window.childAt(rows.rightPane->geometry().center()), rows.rightPane);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(rows.rightAnchor);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::NoRole);
}

TEST(SnapshotAnchor, FindsTheAnchorOfTheVeryWorkspaceAndPane)
{
    TwoRows rows;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    // Both rows show a "Fused PET/CT" pane: the workspace decides.
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &rows.right, Pane::fused), rows.rightAnchor);
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &rows.left, Pane::fused), rows.leftAnchor);
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &rows.left, Pane::axial), nullptr);
    Workspace stranger;
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &stranger, Pane::fused), nullptr);

    // A hidden container hides the anchor inside, though the anchor itself is not hidden.
    rows.rightPane->hide();
    EXPECT_FALSE(rows.rightAnchor->isHidden());
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &rows.right, Pane::fused), nullptr);
    rows.rightPane->show();
    EXPECT_EQ(SnapshotAnchor::find(&rows.window, &rows.right, Pane::fused), rows.rightAnchor);
}

TEST(SnapshotAnchor, APaneScrolledOutOfViewOrOfAClosedStudyIsNotFound)
{
    QScrollArea area;
    auto *content = new QWidget;
    content->resize(200, 1000);
    auto *pane = colouredPane(Qt::green, content);
    pane->setGeometry(0, 800, 200, 100);
    auto workspace = std::make_unique<Workspace>();
    new SnapshotAnchor(workspace.get(), Pane::axial, pane);
    area.setWidget(content);
    area.resize(220, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    settle();
    EXPECT_EQ(SnapshotAnchor::find(&area, workspace.get(), Pane::axial), nullptr);
    area.ensureWidgetVisible(pane);
    settle();
    ASSERT_NE(SnapshotAnchor::find(&area, workspace.get(), Pane::axial), nullptr);

    const Workspace *closed = workspace.get();
    workspace.reset();
    EXPECT_EQ(SnapshotAnchor::find(&area, closed, Pane::axial), nullptr);
}

TEST(SnapshotAnchor, WithoutAPaneItFollowsTheFocusedPane)
{
    Workspace workspace;
    QWidget window;
    auto *anchor = new SnapshotAnchor(&workspace, std::nullopt, &window);
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    workspace.focus(Pane::emission);
    EXPECT_EQ(SnapshotAnchor::find(&window, &workspace, Pane::emission), anchor);
    workspace.focus(Pane::anatomy);
    EXPECT_EQ(SnapshotAnchor::find(&window, &workspace, Pane::emission), nullptr);
    EXPECT_EQ(SnapshotAnchor::find(&window, &workspace, Pane::anatomy), anchor);
}

TEST(SnapshotAnchor, CapturesExactlyThePaneAsTheWindowDrawsIt)
{
    TwoRows rows;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    settle();
    const QImage image = SnapshotAnchor::captureImage(rows.rightAnchor);
    const qreal scale = rows.window.devicePixelRatioF();
    EXPECT_EQ(image.size(), rows.rightPane->size() * scale);
    const QImage grabbed = rows.window.grab().toImage();
    const QRect pane(rows.rightPane->mapTo(&rows.window, QPoint(0, 0)) * scale, rows.rightPane->size() * scale);
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), grabbed.copy(pane).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(widgettest::countPixels(image, image.rect(), [](QColor c) { return c == QColor(Qt::blue); }),
              image.width() * image.height())
        << "no neighbouring pane, no margin";

    // As key images take it: RGBA rows, alpha 255.
    const Bitmap bitmap = WindowCapture::bitmapOf(image);
    ASSERT_EQ(bitmap.width, image.width());
    ASSERT_EQ(bitmap.height, image.height());
    EXPECT_EQ((*bitmap.rgba)[0], 0);
    EXPECT_EQ((*bitmap.rgba)[2], 255);
    EXPECT_EQ((*bitmap.rgba)[3], 255);
}

TEST(SnapshotAnchor, ThePanesButtonsAndBorderAreLeftOutOfTheCapture)
{
    TwoRows rows;
    // A yellow button on the pane and a green border over all of it, both
    // marked as chrome; a white label over the pane is part of its image.
    QWidget *button = colouredPane(Qt::yellow, rows.rightPane);
    button->setGeometry(10, 10, 30, 20);
    SnapshotAnchor::markAsChrome(button);
    QWidget *border = colouredPane(Qt::green, rows.rightPane);
    border->setGeometry(0, 0, 4, 4);
    SnapshotAnchor::markAsChrome(border);
    QWidget *label = colouredPane(Qt::white, rows.rightPane);
    label->setGeometry(50, 10, 20, 10);
    // A button of the other pane stays where it is.
    QWidget *neighbour = colouredPane(Qt::yellow, rows.leftPane);
    neighbour->setGeometry(10, 10, 30, 20);
    SnapshotAnchor::markAsChrome(neighbour);
    for (QWidget *widget : {button, border, label, neighbour})
        widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    settle();

    const QImage image = SnapshotAnchor::captureImage(rows.rightAnchor);
    const qreal scale = rows.window.devicePixelRatioF();
    const auto count = [&](QColor colour) {
        return widgettest::countPixels(image, image.rect(), [&](QColor c) { return c == colour; });
    };
    EXPECT_EQ(count(Qt::yellow), 0);
    EXPECT_EQ(count(Qt::green), 0);
    EXPECT_EQ(count(Qt::white), int(std::lround(20 * scale) * std::lround(10 * scale)));
    // Shown again at once, and the window draws them as before.
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(border->isVisible());
    EXPECT_TRUE(neighbour->isVisible());
    EXPECT_TRUE(SnapshotAnchor::isChrome(button));
    EXPECT_FALSE(SnapshotAnchor::isChrome(label));
}

TEST(SnapshotAnchor, CaptureFailuresSayWhy)
{
    EXPECT_EQ(failureOf(nullptr), QStringLiteral("The selected viewport is no longer visible."));
    Workspace workspace;
    {
        // Not in a shown window.
        QWidget hidden;
        auto *anchor = new SnapshotAnchor(&workspace, Pane::fused, &hidden);
        EXPECT_EQ(failureOf(anchor), QStringLiteral("The selected viewport is no longer visible."));
    }
    {
        // A window that is not on the screen.
        QWidget window;
        auto *anchor = new SnapshotAnchor(&workspace, Pane::fused, &window);
        window.resize(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        settleUntil([&] { return window.isMinimized(); }, 2000);
        if (window.isVisible())
            EXPECT_EQ(failureOf(anchor), QStringLiteral("The workstation window is unavailable for capture."));
    }
    {
        // A pane that lays itself out anew while the window is drawn for the capture.
        QWidget window;
        auto *pane = new QWidget(&window);
        pane->setGeometry(10, 10, 50, 50);
        auto *anchor = new SnapshotAnchor(&workspace, Pane::fused, pane);
        class Mover final : public QWidget
        {
        public:
            using QWidget::QWidget;
            QWidget *moved = nullptr;
            bool armed = false;

        protected:
            void paintEvent(QPaintEvent *) override
            {
                if (armed && moved)
                    moved->move(moved->pos() + QPoint(1, 0));
                armed = false;
            }
        };
        auto *mover = new Mover(&window);
        mover->setGeometry(70, 10, 20, 20);
        mover->moved = pane;
        window.resize(100, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        mover->armed = true;
        EXPECT_EQ(failureOf(anchor), QStringLiteral("The layout changed while capturing. Take the snapshot again."));
    }
}

TEST(WindowCapture, FindsPanesOnlyInTheKeyWindow)
{
    TwoRows rows;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    rows.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows.window));
    WindowCapture capture;
    const ViewportCapture::Grab grab = capture.find(rows.left, Pane::fused);
    ASSERT_TRUE(grab);
    const Bitmap bitmap = grab();
    EXPECT_EQ(bitmap.width, qRound(rows.leftPane->width() * rows.window.devicePixelRatioF()));
    EXPECT_EQ((*bitmap.rgba)[0], 255) << "red";
    EXPECT_FALSE(capture.find(rows.left, Pane::axial));

    // A pane of another window is not the key window's.
    Workspace other;
    QWidget second;
    new SnapshotAnchor(&other, Pane::fused, &second);
    second.resize(80, 80);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    rows.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows.window));
    EXPECT_FALSE(capture.find(other, Pane::fused));
}


// A capture owned by a widget searches that widget's window, whichever window
// is active or when none is (as just after a modal dialog closed), and finds
// nothing once its owner is gone.
TEST(WindowCapture, AnOwnedCaptureSearchesItsOwnersWindow)
{
    TwoRows rows;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    auto *owner = new QWidget(rows.leftPane);
    WindowCapture capture(owner);

    Workspace other;
    QWidget second;
    new SnapshotAnchor(&other, Pane::fused, &second);
    second.resize(80, 80);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));

    const ViewportCapture::Grab grab = capture.find(rows.right, Pane::fused);
    ASSERT_TRUE(grab) << "the owner's window, though another is active";
    EXPECT_EQ((*grab().rgba)[2], 255) << "blue";
    EXPECT_EQ(capture.paneSize(rows.right, Pane::fused), QSizeF(rows.rightPane->size()));
    EXPECT_FALSE(capture.find(other, Pane::fused)) << "the active window is not searched";
    EXPECT_FALSE(capture.paneSize(other, Pane::fused));

    // The active window hidden: at once no window is active.
    second.hide();
    EXPECT_TRUE(capture.find(rows.left, Pane::fused)) << "after the active window closed";

    delete owner;
    EXPECT_FALSE(capture.find(rows.left, Pane::fused)) << "an owner that is gone has no window";
    EXPECT_FALSE(capture.paneSize(rows.left, Pane::fused));
}

} // namespace snapshotanchortest
