/*
 * Tests the window around the guide: it is created at the first show, takes its frame from saved
 * defaults, and is hidden rather than destroyed on closing. Each test has its own defaults file in
 * a temporary folder, and windows made within one test share it, which is how a saved frame passes
 * from one to the next. Most checks spin the event loop first, because the platform applies
 * geometry and window states with a delay.
 */
#include "guide/ui/ClinicalGuideWindow.h"

#include "guide/GuideFixture.h"
#include "guide/ui/ClinicalGuide.h"
#include "guide/ui/GuideTestWidgets.h"
#include "platform/UserDefaults.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace guidetest;

class GuideWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgettest::ensureApplication();
        ASSERT_TRUE(folder_.isValid());
        defaults_ = std::make_unique<UserDefaults>(folder_.filePath(QStringLiteral("defaults.ini")));
    }

    // The window gets the fixture's defaults, so a test must let go of it before the fixture is
    // destroyed.
    std::unique_ptr<ClinicalGuideWindow> make() const
    {
        return std::make_unique<ClinicalGuideWindow>(decoded(workstationManual()), *defaults_);
    }

    // Counts top-level widgets with a ClinicalGuide somewhere below them. Callers compare with an
    // earlier count, so other windows in the process do not matter.
    static int guideWindows()
    {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += widget->findChild<ClinicalGuide *>() ? 1 : 0;
        return count;
    }

    // Declared before defaults_, so it is destroyed after it and the folder outlives the object
    // that uses its file.
    QTemporaryDir folder_;
    std::unique_ptr<UserDefaults> defaults_;
};

} // namespace

TEST_F(GuideWindow, NothingIsBuiltBeforeTheFirstShowAndTwoShowsMakeOneWindow)
{
    const int before = guideWindows();
    auto guide = make();
    EXPECT_EQ(guide->window(), nullptr);
    guide->show();
    QWidget *first = guide->window();
    ASSERT_NE(first, nullptr);
    guide->show();
    EXPECT_EQ(guide->window(), first);
    EXPECT_EQ(guideWindows(), before + 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Tarnwell\u2122 Ovira User Manual"));
    EXPECT_TRUE(first->isVisible());
}

TEST_F(GuideWindow, WithoutASavedFrameItIsCentredAtItsDefaultSize)
{
    auto guide = make();
    guide->show();
    QWidget *window = guide->window();
    testloop::spin(30);
    EXPECT_EQ(window->size(), QSize(990, 700));
    EXPECT_EQ(window->minimumSize(), QSize(760, 480));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows 2 pixels in all for rounding, as the centre of an even size falls between two pixels.
    EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);
    keepArtifact(grab(*window), QStringLiteral("user-guide-window.png"));
}

TEST_F(GuideWindow, TheSavedFrameIsUsedAndADamagedOneIsIgnored)
{
    // Kept outside the block, because the first window is closed and destroyed there before the
    // second one reads the saved frame.
    QRect saved;
    {
        auto first = make();
        first->show();
        // Larger than the minimum of 760 by 480, so the size is not clamped, and different from
        // the default 990 by 700.
        first->window()->setGeometry(60, 70, 820, 600);
        testloop::spin(30);
        saved = first->window()->geometry();
        first->window()->close();
    }
    auto second = make();
    second->show();
    testloop::spin(30);
    EXPECT_EQ(second->window()->size(), QSize(820, 600));
    // The place may move by the width of a window frame the platform adds.
    EXPECT_LE((second->window()->pos() - saved.topLeft()).manhattanLength(), 8);


    // Overwrites the good frame with bytes that cannot be restored, so the third window has to
    // fall back to its default size.
    defaults_->setData(QString::fromLatin1(ClinicalGuideWindow::frameKey), QByteArray("not a frame"));
    auto third = make();
    third->show();
    testloop::spin(30);
    EXPECT_EQ(third->window()->size(), QSize(990, 700));
}

TEST_F(GuideWindow, ClosingHidesAndTheNextShowBringsBackTheSameState)
{
    auto guide = make();
    guide->show();
    ClinicalGuide *view = guide->guide();
    // Builds up three pieces of state to survive closing: a selected topic, a folded chapter and a
    // search text. The search is cleared in between so that Reports is folded in the full list.
    view->searchField()->setText(QStringLiteral("a"));
    QTest::mouseClick(rowTitled(*view, QStringLiteral("Data panel")), Qt::LeftButton);
    view->searchField()->clear();
    QTest::mouseClick(rowTitled(*view, QStringLiteral("Reports")), Qt::LeftButton);
    view->searchField()->setText(QStringLiteral("region"));
    QWidget *window = guide->window();

    EXPECT_TRUE(window->close());
    testloop::spin(20);
    EXPECT_FALSE(window->isVisible());
    guide->show();
    EXPECT_EQ(guide->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("region"));
    EXPECT_EQ(view->browser().selected(), QStringLiteral("Data panel"));
    EXPECT_FALSE(view->browser().expanded().contains(QStringLiteral("Reports")));
}

TEST_F(GuideWindow, AMinimisedWindowIsRestoredAndRaised)
{
    auto guide = make();
    guide->show();
    QWidget *window = guide->window();
    window->showMinimized();
    // The window system minimises in its own time. Calling show() earlier would not test
    // restoring.
    ASSERT_TRUE(testloop::spinUntil([&] { return window->isMinimized(); }));
    guide->show();
    EXPECT_TRUE(testloop::spinUntil([&] { return !window->isMinimized() && window->isVisible(); }));
}

TEST_F(GuideWindow, TheGuideNeverKeepsTheProgramRunning)
{
    auto guide = make();
    guide->show();
    // Qt ends the program when the last visible window with this attribute closes, so an open
    // guide without it does not hold that up.
    EXPECT_FALSE(guide->window()->testAttribute(Qt::WA_QuitOnClose));
}
