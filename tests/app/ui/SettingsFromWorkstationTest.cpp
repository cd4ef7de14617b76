// The settings window as a user reaches it from a workstation window: its
// changes act on the open study's window at once, nothing reopened, and a
// refused administrator check opens nothing. The settings window is grabbed
// as artifacts/settings-general.png in the build folder.

#include "app/ui/CommandIcon.h"
#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "preferences/WorkstationTheme.h"
#include "preferences/ui/WorkstationStyle.h"
#include "settings/ui/AccentSelector.h"
#include "settings/ui/PETPageView.h"
#include "settings/ui/SettingsPageView.h"
#include "viewport/ui/DICOMCorners.h"
#include "settings/ui/PreferencesView.h"
#include "settings/ui/SettingsWindow.h"
#include "settings/ui/SwitchToggle.h"
#include "support/FakeAdminBackend.h"
#include "support/LauncherRoad.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// User defaults and the catalogue in a folder of the test's own.
struct SettingsHome {
    // Declared first so that the folder exists when the constructor body asks it for paths.
    // QTemporaryDir removes it again on destruction.
    QTemporaryDir folder;
    explicit SettingsHome(bool security)
    {
        widgettest::ensureApplication();
        // The defaults are pointed at the test's file before the configuration is set. The other
        // way round, the test's database path and security setting would be set while the standard
        // defaults were still in use.
        UserDefaults::useFileForStandard(folder.filePath(QStringLiteral("defaults.ini")));
        StationConfiguration configuration = StationConfiguration::defaults();
        configuration.databasePath = folder.filePath(QStringLiteral("Database"));
        configuration.security = security;
        StationPreferences::shared().setConfiguration(configuration);
    }
};

// The whole text has to match, including the single ellipsis character in "Settings…"; three dots
// would find nothing. The first match wins, and null means there is no such action.
QAction *settingsMenuAction(const ViewerWindow &window, const QString &text)
{
    for (QAction *action : window.menuBar()->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Opens the generated PET/CT study in the window through its launcher.
bool openStudyForSettings(ViewerWindow &window, const QString &folder)
{
    return widgettest::openThroughLauncher(window.session().workstation(), folder);
}

// The three channels are compared one by one, and the largest difference decides. With a tolerance
// of 30, (100, 100, 100) is near (130, 70, 100) but not near (131, 100, 100).
bool accentNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The tolerance of 30 lets slightly blended pixels count along with those of the exact colour.
int settingsPixelsNear(QWidget &widget, const QColor &colour)
{
    const QImage image = widgettest::grab(widget, 50);
    return widgettest::countPixels(image, image.rect(), [&](QColor c) { return accentNear(c, colour, 30); });
}

// Every second pixel of every second row is read, starting at 0. The divisor rounds up to match: a
// height of 5 reads rows 0, 2 and 4, and (5 + 1) / 2 is 3, while a height of 4 reads rows 0 and 2.
// The result runs from 0 for black to 1 for white.
double settingsMeanLightness(QWidget &widget)
{
    const QImage image = widgettest::grab(widget, 100);
    double sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            sum += image.pixelColor(x, y).lightnessF();
    return sum / (((image.height() + 1) / 2) * ((image.width() + 1) / 2));
}

// The row of the combo box that shows the text.
void chooseSettingsItem(QComboBox &combo, const QString &text)
{
    // findText gives -1 when the text is missing. The ASSERT then leaves only this helper, so the
    // calling test carries on with the old choice and its next checks fail too.
    const int row = combo.findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    combo.setCurrentIndex(row);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. It is
    // emitted by hand so that handlers tied to that signal run as well.
    Q_EMIT combo.activated(row);
}

// The generated PET/CT study open in a workstation window of an application
// of its own, without the security setting.
struct PetCtStation {
    // The order of the members matters: the home redirects the user defaults before the
    // application is made, and on the way out the application ends before the folder is removed.
    SettingsHome home{false};
    // Shared with the application, so that a test can read afterwards which checks the backend was
    // asked for.
    std::shared_ptr<dicomtest::FakeAdminBackend> backend = std::make_shared<dicomtest::FakeAdminBackend>(true);
    TarnwellApp application{backend};
    // Set by open() and still null if the study could not be written, so a test has to check the
    // result of open() before it uses the window.
    ViewerWindow *window = nullptr;

    // Whether the study opened within 60 s.
    bool open()
    {
        const QString study = home.folder.filePath(QStringLiteral("PETCT"));
        if (!QDir().mkpath(study) || !dicomtest::writePetCtStudy(study))
            return false;
        window = application.newWindow();
        window->show();
        return QTest::qWaitForWindowExposed(window) && openStudyForSettings(*window, study);
    }
};

// "settings-ct-mr.png" for "CT & MR".
QString settingsArtifactName(SettingsPage page)
{
    // For "CT & MR" the letters give "ct", the first space adds a dash, the ampersand and the
    // second space add nothing because the slug already ends in one, and "mr" follows: "ct-mr". A
    // separator at the very start is dropped because the slug is still empty.
    QString slug;
    for (const QChar c : rawValue(page).toLower()) {
        if (c.isLetterOrNumber())
            slug.append(c);
        else if (!slug.isEmpty() && !slug.endsWith(u'-'))
            slug.append(u'-');
    }
    // A separator at the end of the title leaves one dash behind, which would otherwise stand
    // before ".png".
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return QStringLiteral("settings-") + slug + QStringLiteral(".png");
}

// Only a box that is visible counts, so the page that holds it has to be chosen first. Null means
// no such box is showing.
QComboBox *settingsPicker(QWidget &window, const QString &name)
{
    for (QComboBox *combo : window.findChildren<QComboBox *>())
        if (combo->accessibleName() == name && combo->isVisible())
            return combo;
    return nullptr;
}

// Light pixels of the corner texts in the top-left quarter of the first
// pane's corners that show patient lines.
int patientTextPixels(DICOMCorners &corners)
{
    // The quarter is worked out from the size of the grabbed image, not from the widget, so it
    // stays the top-left quarter at any pixel ratio.
    const QImage image = widgettest::grab(corners, 150);
    const QRect quarter(0, 0, image.width() / 2, image.height() / 2);
    return widgettest::countPixels(image, quarter, [](QColor c) { return c.lightnessF() > 0.6; });
}

} // namespace

TEST(SettingsFromWorkstationTest, EveryPageShowsAndItsChangesReachTheOpenPETCTStudyAtOnce)
{
    PetCtStation station;
    ASSERT_TRUE(station.open()) << "the study did not open within 60 s";
    TarnwellApp &application = station.application;
    ViewerWindow *window = station.window;
    Workspace &windowWorkspace = window->session().workstation().workspace();
    // Both series have to be loaded: the later steps change the fusion as well as the anatomical
    // window, and read the patient's name from the anatomy.
    ASSERT_TRUE(windowWorkspace.anatomy() && windowWorkspace.nuclear());

    settingsMenuAction(*window, QStringLiteral("Settings\u2026"))->trigger();
    SettingsWindow &settings = application.settings();
    // The settings window may not exist yet when trigger() returns, so the wait tests the pointer
    // before it asks whether the window is visible.
    ASSERT_TRUE(testloop::spinUntil([&] { return settings.window() && settings.window()->isVisible(); }, 10000));
    QWidget *settingsWindow = settings.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    PreferencesView *view = settings.view();
    ASSERT_NE(view, nullptr);

    // Every page, as the user reaches it from the sidebar.
    for (const SettingsPage page : allCases<SettingsPage>()) {
        view->form().choosePage(page);
        // The page is fetched again after each choice instead of being kept, since choosing a page
        // may put another widget in its place.
        ASSERT_NE(view->page(), nullptr);
        EXPECT_EQ(view->page()->page(), page);
        EXPECT_FALSE(view->page()->sections().empty()) << rawValue(page).toStdString();
        widgettest::keepArtifact(widgettest::grab(*settingsWindow, 200), settingsArtifactName(page));
    }

    // PET & SPECT: the balance and the default colour map.
    view->form().choosePage(SettingsPage::pet);
    // The cast gives null if any other kind of page is showing, so it also proves that the choice
    // took effect.
    auto *pet = qobject_cast<PETPageView *>(view->page());
    ASSERT_NE(pet, nullptr);
    auto *balance = pet->findChild<QSlider *>();
    ASSERT_NE(balance, nullptr);
    // The slider counts in hundredths: 37 has to arrive in the workspace as an alpha of 0.37.
    balance->setValue(37);
    EXPECT_FLOAT_EQ(windowWorkspace.alpha(), 0.37f);
    QComboBox *lut = settingsPicker(*settingsWindow, QStringLiteral("Default LUT"));
    ASSERT_NE(lut, nullptr);
    chooseSettingsItem(*lut, QStringLiteral("Rainbow"));
    // One choice has to reach two places, the palette kept for the fusion and the one the fused
    // pane draws with.
    EXPECT_EQ(windowWorkspace.fusionPalette(), Palette::rainbow);
    EXPECT_EQ(windowWorkspace.palette(Pane::fused), Palette::rainbow);

    // CT & MR: the startup window.
    view->form().choosePage(SettingsPage::ctMR);
    QComboBox *startup = settingsPicker(*settingsWindow, QStringLiteral("Startup window"));
    ASSERT_NE(startup, nullptr);
    chooseSettingsItem(*startup, QStringLiteral("Lung"));
    // The setting is read from the focused pane of the study that is already open, so a change
    // that was only stored for the next study would fail here.
    const AnatomicalWindow ct = windowWorkspace.windows().at(windowWorkspace.focusedPane()).anatomicalSetting;
    EXPECT_EQ(ct.values.x, 1500.0f);
    EXPECT_EQ(ct.values.y, -600.0f);
    EXPECT_EQ(ct.presetName, QStringLiteral("Lung"));

    // Display: "Patient Name" off takes the name out of the corner texts.
    DICOMCorners *corners = nullptr;
    // The first visible corners with patient lines are kept. Corners without such lines could not
    // show the name going away.
    for (DICOMCorners *candidate : window->findChildren<DICOMCorners *>())
        if (!corners && candidate->isVisible() && !candidate->lines().patient.isEmpty())
            corners = candidate;
    ASSERT_NE(corners, nullptr);
    ASSERT_FALSE(windowWorkspace.anatomy()->clinicalFrames.empty());
    const QString patient = windowWorkspace.anatomy()->clinicalFrames.front().patient;
    ASSERT_FALSE(patient.isEmpty());
    ASSERT_TRUE(corners->lines().patient.contains(patient));
    // Counted before the switch is touched, as the base for the comparison at the end.
    const int before = patientTextPixels(*corners);
    view->form().choosePage(SettingsPage::display);
    SwitchToggle *name = nullptr;
    for (SwitchToggle *toggle : settingsWindow->findChildren<SwitchToggle *>())
        if (toggle->accessibleName() == QStringLiteral("Patient Name"))
            name = toggle;
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton);
    // The set holds the names that are hidden, so turning a switch off adds its name. Comparing
    // the whole set also shows that no other overlay was hidden along with it.
    EXPECT_EQ(StationPreferences::current().hiddenOverlays, std::set<QString>{QStringLiteral("Patient Name")});
    EXPECT_FALSE(corners->lines().patient.contains(patient));
    const int after = patientTextPixels(*corners);
    // The text lines say that the name is gone from the data; the pixels say that it is gone from
    // the screen. The margin of 20 keeps a few changed edge pixels from passing as a removed name.
    EXPECT_LT(after, before - 20) << before << " light pixels before, " << after << " after";
    widgettest::keepArtifact(widgettest::grab(*window, 200), QStringLiteral("settings-study-after-changes.png"));
    application.quit();
}

TEST(SettingsFromWorkstationTest, SettingsOpensFromTheMenuAndItsChangesReachTheStudyWindowAtOnce)
{
    PetCtStation station;
    ASSERT_TRUE(station.open()) << "the study did not open within 60 s";
    TarnwellApp &application = station.application;
    ViewerWindow *window = station.window;
    const auto &backend = station.backend;

    QAction *settingsAction = settingsMenuAction(*window, QStringLiteral("Settings\u2026"));
    ASSERT_NE(settingsAction, nullptr);
    EXPECT_EQ(settingsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsAction->trigger();
    SettingsWindow &settings = application.settings();
    ASSERT_TRUE(testloop::spinUntil([&] { return settings.window() && settings.window()->isVisible(); }, 10000));
    QWidget *settingsWindow = settings.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsWindow));
    // The station is set up without security, so opening the settings must not have asked the
    // administrator backend for anything.
    EXPECT_TRUE(backend->actions.isEmpty());
    widgettest::keepArtifact(widgettest::grab(*settingsWindow, 200), QStringLiteral("settings-general.png"));

    // The selected command face of the study window takes the new accent.
    CommandIcon *selected = nullptr;
    // If several command faces are selected and visible, the last one found is used. The test
    // needs just one whose colour follows the accent.
    for (CommandIcon *face : window->findChildren<CommandIcon *>())
        if (face->isSelected() && face->isVisible())
            selected = face;
    ASSERT_NE(selected, nullptr) << "no command is in effect";
    const QColor green = toColor(accentAssetColor(QStringLiteral("WorkstationAccent")));
    const QColor teal = toColor(accentAssetColor(QStringLiteral("AccentTeal")));
    // Both colours are counted before and after the change. The teal count of 0 here shows that
    // the teal pixels found later come from the new accent and were not there all along.
    EXPECT_GT(settingsPixelsNear(*selected, green), 10);
    EXPECT_EQ(settingsPixelsNear(*selected, teal), 0);
    auto *accent = settingsWindow->findChild<AccentSelector *>();
    ASSERT_NE(accent, nullptr);
    chooseSettingsItem(*accent, QStringLiteral("Teal"));
    EXPECT_EQ(StationPreferences::current().accent, WorkstationAccent::teal);
    EXPECT_GT(settingsPixelsNear(*selected, teal), 10);
    EXPECT_EQ(settingsPixelsNear(*selected, green), 0);
    // The same widget pointer as before the change: the window took the accent in place.
    EXPECT_EQ(settings.window(), settingsWindow) << "nothing reopened";
    // The custom colour rows in the window as the user sees them.
    chooseSettingsItem(*accent, QStringLiteral("Custom"));
    widgettest::keepArtifact(widgettest::grab(*settingsWindow, 200), QStringLiteral("settings-general-custom-dark.png"));

    // "Light Mode" lightens both windows at once.
    const double studyBefore = settingsMeanLightness(*window->menuBar());
    QWidget *page = settingsWindow->findChild<QScrollArea *>();
    ASSERT_NE(page, nullptr);
    // Taken while the dark theme is still in effect; the theme box further down changes both
    // windows, and the two values could not be measured any more.
    const double settingsBefore = settingsMeanLightness(*page);
    QComboBox *theme = nullptr;
    for (QComboBox *combo : settingsWindow->findChildren<QComboBox *>())
        if (combo->accessibleName() == QStringLiteral("Theme"))
            theme = combo;
    ASSERT_NE(theme, nullptr);
    chooseSettingsItem(*theme, QStringLiteral("Light Mode"));
    // On a scale from 0 to 1 a rise of 0.3 is far more than a changed highlight could cause, so it
    // stands for a change of the whole background.
    EXPECT_GT(settingsMeanLightness(*window->menuBar()), studyBefore + 0.3);
    EXPECT_GT(settingsMeanLightness(*page), settingsBefore + 0.3);
    widgettest::keepArtifact(widgettest::grab(*settingsWindow, 200), QStringLiteral("settings-general-light.png"));
    application.quit();
}

TEST(SettingsFromWorkstationTest, WithSecurityOnARefusedCheckOpensNothingAndSaysNothing)
{
    SettingsHome home(true);
    // The false makes this backend refuse. It is made outside the application so that the test can
    // read its list of actions.
    const auto backend = std::make_shared<dicomtest::FakeAdminBackend>(false);
    TarnwellApp application(backend);
    ViewerWindow *window = application.newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so without this wait
    // Ctrl+, could be lost and nothing would be asked.
    ASSERT_TRUE(testloop::spinUntil([&] { return window->isActiveWindow(); }, 5000));

    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    // Shows that the shortcut did reach the check. Without it, the missing settings window below
    // could just as well mean that the key did nothing.
    ASSERT_TRUE(testloop::spinUntil([&] { return !backend->actions.isEmpty(); }, 5000)) << "Ctrl+, asked nobody";
    ASSERT_TRUE(testloop::spinUntil([&] { return !application.settings().opening(); }, 5000));
    // Gives a window or message that was queued after the refusal its chance to appear before the
    // checks look for one.
    QCoreApplication::processEvents();
    // The whole list is compared, so a second question after the refusal would fail as well.
    EXPECT_EQ(backend->actions, QStringList{QStringLiteral("local.tarnwell.open-settings")});
    EXPECT_EQ(application.settings().window(), nullptr);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QMessageBox *>(top) && top->isVisible()) << "a refusal shows no message";
    application.quit();
}
