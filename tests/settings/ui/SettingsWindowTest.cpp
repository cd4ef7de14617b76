/*
 * Follows the settings window through its controller: when it opens at once, when an administrator
 * is asked first, what becomes of an earlier window and where the next one appears. Each test
 * builds its own Settings, so the store, the windows and the list of requested actions start
 * afresh. The backend's grants flag decides the answer, and its list of actions shows how often
 * the platform was asked. Opening, closing and activation finish in the event loop, so the tests
 * wait for them before they judge.
 */
#include "settings/ui/SettingsWindow.h"

#include "base/ImportError.h"
#include "settings/ui/SettingsWidgets.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Counts by content among the program's top-level widgets, so a second settings window that the
// controller no longer points to is found as well.
int settingsWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += widget->findChild<PreferencesView *>() && widget->isVisible() ? 1 : 0;
    return count;
}

// Another window of the program, as a workstation window would be.
struct OtherWindow {
    QWidget window;
    // Takes the active state away from the settings window. The outcome of the wait is not
    // reported, so a test that relies on it checks isKeyWindow() itself.
    OtherWindow()
    {
        window.resize(300, 200);
        window.show();
        window.activateWindow();
        testloop::spinUntil([this] { return window.isActiveWindow(); }, 5000);
    }
};

} // namespace

TEST(SettingsWindowTest, WithoutSecurityItOpensAtOnceAndASecondShowOnlyRaisesIt)
{
    Settings settings;
    QWidget *window = settings.open();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(settings.backend->actions.isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwell Settings"));
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_FALSE(settings.controller.opening());

    // A second window would give another pointer here or raise the count below.
    settings.controller.show(*settings.database, *settings.windows);
    EXPECT_EQ(settings.controller.window(), window) << "raised at once, no check";
    // A check would answer through a queued call: none is pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.controller.window(), window);
    EXPECT_EQ(settingsWindows(), 1);
    EXPECT_TRUE(settings.backend->actions.isEmpty());
}

TEST(SettingsWindowTest, WithSecurityTwoQuickRequestsAskOnceAndARefusalOpensNothing)
{
    Settings settings;
    settings.secure(true);
    settings.backend->grants = false;
    // The first request starts the check and the second arrives before its answer, so the single
    // action recorded below shows that both shared one check.
    settings.controller.show(*settings.database, *settings.windows);
    settings.controller.show(*settings.database, *settings.windows);
    EXPECT_TRUE(settings.controller.opening());
    ASSERT_TRUE(testloop::spinUntil([&] { return !settings.controller.opening(); }, 10000));
    EXPECT_EQ(settings.backend->actions, QStringList{QStringLiteral("local.tarnwell.open-settings")});
    EXPECT_EQ(settings.controller.window(), nullptr);
    EXPECT_EQ(settingsWindows(), 0);
    EXPECT_TRUE(openAlerts().empty()) << "a refusal says nothing";

    // A later request asks again, and a grant opens the window.
    settings.backend->grants = true;
    // open() hands back the controller's window after waiting for it, so a non-null result means
    // the grant has been dealt with.
    EXPECT_NE(settings.open(), nullptr);
    EXPECT_EQ(settings.backend->actions.size(), 2);
}

TEST(SettingsWindowTest, AMinimisedWindowIsReplacedAfterTheCheck)
{
    Settings settings;
    settings.secure(true);
    QWidget *first = settings.open();
    ASSERT_NE(first, nullptr);
    // QPointer becomes null when the widget is deleted, so the end of the window can be tested
    // without touching the plain pointer.
    const QPointer<QWidget> old(first);
    first->showMinimized();
    // Minimising takes effect through the window system; a request made sooner could still find an
    // ordinary window and only raise it.
    ASSERT_TRUE(testloop::spinUntil([&] { return first->isMinimized(); }, 5000));

    settings.controller.show(*settings.database, *settings.windows);
    ASSERT_TRUE(testloop::spinUntil([&] { return !settings.controller.opening(); }, 10000));
    // One action for the first opening and one for the replacement. From here on `first` may
    // dangle, so only `old` is read.
    EXPECT_EQ(settings.backend->actions.size(), 2);
    EXPECT_TRUE(old.isNull()) << "the minimised window is gone";
    ASSERT_NE(settings.controller.window(), nullptr);
    EXPECT_TRUE(settings.controller.window()->isVisible());
    EXPECT_EQ(settingsWindows(), 1);
}

TEST(SettingsWindowTest, TheWindowIsKeyWhileActiveAndForgottenWhenClosed)
{
    Settings settings;
    QWidget *window = settings.open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(testloop::spinUntil([&] { return window->isActiveWindow(); }, 5000));
    EXPECT_TRUE(settings.controller.isKeyWindow());
    {
        // The inner block destroys the other window before the settings window is closed.
        OtherWindow other;
        EXPECT_FALSE(settings.controller.isKeyWindow());
    }

    const QPointer<QWidget> closed(window);
    window->close();
    ASSERT_TRUE(testloop::spinUntil([&] { return closed.isNull(); }, 5000)) << "deleted on close";
    EXPECT_EQ(settings.controller.window(), nullptr);
    EXPECT_FALSE(settings.controller.isKeyWindow());
}

TEST(SettingsWindowTest, TheFirstWindowIsCentredAndLaterOnesOpenWhereTheLastWasLeft)
{
    Settings settings;
    QWidget *first = settings.open();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(970, 670));
    EXPECT_EQ(first->minimumSize(), QSize(870, 580));
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The length is the sum of both axes, so this allows one pixel of rounding across and one
    // down.
    EXPECT_LE((first->geometry().center() - centre).manhattanLength(), 2);

    // The size lies above the minimum of 870 by 580, so it can be restored unchanged.
    first->setGeometry(40, 50, 900, 600);
    ASSERT_TRUE(testloop::spinUntil([&] { return first->geometry() == QRect(40, 50, 900, 600); }, 5000));
    const QRect moved = first->geometry();
    first->close();
    // The old window must be forgotten first, or the next request would raise it instead of making
    // a new one.
    testloop::spinUntil([&] { return settings.controller.window() == nullptr; }, 5000);

    QWidget *second = settings.open();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), QSize(900, 600));
    // pos() counts the window's frame and geometry() does not, so a few pixels of difference are
    // let through.
    EXPECT_LE((second->pos() - moved.topLeft()).manhattanLength(), 8);

    second->resize(300, 200);
    EXPECT_EQ(second->size(), QSize(870, 580)) << "never below the minimum";
}

TEST(SettingsWindowTest, ADamagedSavedFrameOpensCentred)
{
    Settings settings;
    // Stored before the window opens, so that the damaged value is there when the first frame is
    // chosen.
    settings.store.defaults.setData(QString::fromLatin1(SettingsWindow::frameKey), QByteArray("not a frame"));
    QWidget *window = settings.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(970, 670));
}

TEST(SettingsWindowTest, CustomCTWindowsNeedNoSecondCheckInsideTheKeySettingsWindow)
{
    Settings settings;
    QWidget *window = settings.open();
    ASSERT_NE(window, nullptr);
    // Security is turned on only after opening, so the opening leaves no action in the list and
    // any entry seen later comes from the presets.
    settings.secure(true);
    window->activateWindow();
    ASSERT_TRUE(testloop::spinUntil([&] { return settings.controller.isKeyWindow(); }, 5000));

    settings.windows->save(QStringLiteral("Head Soft"), Vec2{150, 90});
    EXPECT_TRUE(settings.backend->actions.isEmpty());
    ASSERT_EQ(settings.windows->saved().size(), 1u);

    // From a workstation window an administrator must confirm; a refusal
    // leaves the presets as they were.
    OtherWindow workstation;
    ASSERT_FALSE(settings.controller.isKeyWindow());
    settings.backend->grants = false;
    // The refusal reaches the caller as an exception out of save(); the line after the call runs
    // only if save() returns.
    try {
        settings.windows->save(QStringLiteral("Spine Dense"), Vec2{2000, 500});
        ADD_FAILURE() << "saved without an administrator";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QStringLiteral("Authentication cancelled."));
    }
    // A single entry, from the refused save: the save inside the key window added none.
    EXPECT_EQ(settings.backend->actions, QStringList{QStringLiteral("local.tarnwell.administer")});
    EXPECT_EQ(settings.windows->saved().size(), 1u);

    settings.backend->grants = true;
    // Removing passes the same check as saving, which makes the second action.
    settings.windows->remove(QStringLiteral("Head Soft"));
    EXPECT_EQ(settings.backend->actions.size(), 2);
    EXPECT_TRUE(settings.windows->saved().empty());
}

TEST(SettingsWindowTest, TheEntryPointsAskThePlatformOnlyWhileSecurityIsOn)
{
    Settings settings;
    settings.secure(true);
    QObject context;
    int ran = 0;
    // Refused first, then granted: both rounds ask, but only the second runs the callback, hence
    // one run and two actions.
    for (const bool grants : {false, true}) {
        settings.backend->grants = grants;
        settings.controller.requireAdministrator(QStringLiteral("Change SUV normalization"), &context,
                                                 [&ran] { ++ran; });
        // The fake administrator answers through a queued call.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(settings.backend->actions,
              QStringList({"local.tarnwell.change-suv-normalization", "local.tarnwell.change-suv-normalization"}));

    settings.backend->grants = false;
    // This form returns the answer itself, so no events need processing before the result is read.
    EXPECT_FALSE(settings.controller.requireAdministrator());
    EXPECT_EQ(settings.backend->actions.last(), QStringLiteral("local.tarnwell.administer"));
    settings.secure(false);
    // The backend still refuses, so the true result can only come from security being off; the
    // count stays at three, two from the loop and one from the call above.
    EXPECT_TRUE(settings.controller.requireAdministrator());
    EXPECT_EQ(settings.backend->actions.size(), 3);
}
