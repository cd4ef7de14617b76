// The preferences file and the database folder as the user meets them in the
// real windows: a setting that cannot be saved says so in the settings window
// and its control shows the stored value again; a preferences file that is
// not a file is named in an alert over the first window and left as it is; a
// database folder setting that names no folder is said on the launcher
// instead of an empty worklist. The windows are grabbed into artifacts/ of
// the build folder.
//
// Links are planted in the test's own folder and point only at files the
// test made.

#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "settings/ui/PreferencesView.h"
#include "settings/ui/SettingsWindow.h"
#include "settings/ui/SwitchToggle.h"
#include "support/EventLoop.h"
#include "support/FakeAdminBackend.h"
#include "support/WidgetApplication.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// User defaults and the database in a folder of the test's own.
struct StationHome {
    QTemporaryDir folder;
    QString defaultsFile = folder.filePath(QStringLiteral("defaults.ini"));

    explicit StationHome(const QString &databasePath = {})
    {
        widgettest::ensureApplication();
        UserDefaults::useFileForStandard(defaultsFile);
        StationConfiguration configuration = StationConfiguration::defaults();
        configuration.databasePath =
            databasePath.isEmpty() ? folder.filePath(QStringLiteral("Database")) : databasePath;
        if (databasePath.isEmpty())
            QDir().mkpath(configuration.databasePath);
        EXPECT_EQ(StationPreferences::shared().setConfiguration(configuration), std::nullopt);
    }
};

struct Station {
    std::shared_ptr<dicomtest::FakeAdminBackend> backend = std::make_shared<dicomtest::FakeAdminBackend>(true);
    TarnwellApp application{backend};
    ViewerWindow *window = nullptr;

    bool show()
    {
        window = application.newWindow();
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
};

// The visible alert whose text is the message, if there is one.
QMessageBox *alertSaying(const QString &message)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible() && box->text() == message)
            return box;
    return nullptr;
}

QWidget *openSettings(Station &station)
{
    for (QAction *action : station.window->menuBar()->findChildren<QAction *>())
        if (action->text() == QStringLiteral("Settings\u2026"))
            action->trigger();
    SettingsWindow &settings = station.application.settings();
    if (!testloop::spinUntil([&] { return settings.window() && settings.window()->isVisible(); }, 10000))
        return nullptr;
    return QTest::qWaitForWindowExposed(settings.window()) ? settings.window() : nullptr;
}

// The screen where the window and its alert lie: the alert is a window of
// its own, which a grab of the window leaves out.
QImage screenAround(QWidget &window, QWidget &alert)
{
    testloop::spin(300); // the sheet's slide-in
    const QRect area = window.frameGeometry().united(alert.frameGeometry());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

SwitchToggle *toggleNamed(QWidget &window, const QString &name)
{
    for (SwitchToggle *toggle : window.findChildren<SwitchToggle *>())
        if (toggle->accessibleName() == name && toggle->isVisible())
            return toggle;
    return nullptr;
}

} // namespace

TEST(PreferencesFileWindowTest, ASettingThatCannotBeSavedSaysSoAndItsControlShowsTheStoredValue)
{
    StationHome home;
    Station station;
    ASSERT_TRUE(station.show());
    QWidget *settingsWindow = openSettings(station);
    ASSERT_NE(settingsWindow, nullptr);
    PreferencesView *view = station.application.settings().view();
    view->form().choosePage(SettingsPage::display);
    SwitchToggle *name = toggleNamed(*settingsWindow, QStringLiteral("Patient Name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->isChecked());
    const QByteArray stored = [&] {
        QFile file(home.defaultsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    {
        const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral("defaults.ini"));
        QTest::mouseClick(name, Qt::LeftButton);
    }
    const QString message = QStringLiteral("The setting could not be saved: No space left on device.");
    ASSERT_TRUE(testloop::spinUntil([&] { return alertSaying(message) != nullptr; }, 5000));
    EXPECT_TRUE(name->isChecked()) << "the switch shows the stored value again";
    EXPECT_TRUE(StationPreferences::current().hiddenOverlays.empty());
    QFile file(home.defaultsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    widgettest::keepArtifact(screenAround(*settingsWindow, *alertSaying(message)),
                             QStringLiteral("settings-not-saved.png"));

    alertSaying(message)->accept();
    // With room again the same click is stored.
    QTest::mouseClick(name, Qt::LeftButton);
    EXPECT_FALSE(name->isChecked());
    EXPECT_EQ(StationPreferences::current().hiddenOverlays, std::set<QString>{QStringLiteral("Patient Name")});
    EXPECT_EQ(UserDefaults(home.defaultsFile).jsonText(QString::fromLatin1(StationPreferences::storageKey)),
              StationPreferences::current().toJson());
    station.application.quit();
}

TEST(PreferencesFileWindowTest, APreferencesFileThatIsALinkIsNamedOverTheFirstWindowAndLeftAsItIs)
{
    StationHome home;
    const QString target = home.folder.filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(target);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the user's own notes\n");
    }
    const QString link = home.folder.filePath(QStringLiteral("Tarnwell.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    UserDefaults::useFileForStandard(link);

    Station station;
    ASSERT_TRUE(station.show());
    const QString notice = QStringLiteral("The preferences file \u201C%1\u201D is a symbolic link: it is left as it is, "
                                          "the settings start at their defaults, and changes to them cannot be saved.")
                               .arg(link);
    ASSERT_TRUE(testloop::spinUntil([&] { return alertSaying(notice) != nullptr; }, 5000));
    widgettest::keepArtifact(screenAround(*station.window, *alertSaying(notice)),
                             QStringLiteral("preferences-file-link.png"));
    alertSaying(notice)->accept();

    // The window's own writes (its frame, the sidebar) never reach the target.
    station.window->resize(station.window->size() + QSize(40, 30));
    UserDefaults::standard().setBool(QStringLiteral("hidePatientData"), true);
    EXPECT_EQ(UserDefaults::standard().sync(), QStringLiteral("\u201CTarnwell.ini\u201D is a symbolic link"));
    QFile notes(target);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("the user's own notes\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    station.application.quit();
    UserDefaults::useFileForStandard(home.defaultsFile);
}

TEST(PreferencesFileWindowTest, ADatabaseFolderThatIsAFileIsSaidOnTheLauncher)
{
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("studies.txt"));
    {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    StationHome home(file);
    Station station;
    ASSERT_TRUE(station.show());
    QLabel *title = nullptr;
    ASSERT_TRUE(testloop::spinUntil(
        [&] {
            for (QLabel *label : station.window->findChildren<QLabel *>())
                if (label->isVisible() && label->text() == QStringLiteral("Database folder unavailable"))
                    title = label;
            return title != nullptr;
        },
        10000));
    bool reasonShown = false;
    for (QLabel *label : station.window->findChildren<QLabel *>())
        reasonShown = reasonShown
                   || (label->isVisible()
                       && label->text()
                              == QStringLiteral("The database folder \u201C%1\u201D is not a folder.\nChoose the "
                                                "database folder in Settings \u2192 Database & Storage.")
                                     .arg(file));
    EXPECT_TRUE(reasonShown);
    for (QLabel *label : station.window->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("No studies imported"));
    widgettest::keepArtifact(widgettest::grab(*station.window, 200), QStringLiteral("launcher-database-unavailable.png"));
    station.application.quit();
}
