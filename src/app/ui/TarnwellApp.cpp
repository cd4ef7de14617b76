#include "app/ui/TarnwellApp.h"

#include "app/ApplicationReports.h"
#include "app/ui/ApplicationTheme.h"
#include "app/ui/ViewerWindow.h"
#include "database/StudyDatabase.h"
#include "guide/ManualChapter.h"
#include "guide/ui/ClinicalGuideWindow.h"
#include "launcher/LauncherServices.h"
#include "launcher/ui/ExportPanel.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "pane/CTWindowLibrary.h"
#include "platform/AdminAuthorization.h"
#include "platform/RegionPasteboard.h"
#include "platform/StagingFolder.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeSource.h"
#include "platform/ui/FileManagerOpener.h"
#include "platform/ui/ClipboardPasteboard.h"
#include "platform/ui/FolderPanel.h"
#include "platform/ui/ItemPanel.h"
#include "platform/ui/SheetFocus.h"
#include "preferences/StationPreferences.h"
#include "preferences/WorkstationTheme.h"
#include "settings/ui/SettingsWindow.h"
#include "app/ui/Inspector.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QThreadPool>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

TarnwellApp::TarnwellApp(std::shared_ptr<AdminAuthorizationBackend> administratorBackend)
{
    for (const FontSubstitution &substitution : fontSubstitutions)
        QFont::insertSubstitution(QString::fromLatin1(substitution.family), QString::fromLatin1(substitution.substitute));

    StationPreferences &preferences = StationPreferences::shared();
    applyApplicationTheme(StationPreferences::current().theme);
    auto theme = std::make_shared<QString>(StationPreferences::current().theme);
    connect(&preferences, &StationPreferences::configurationChanged, this, [theme] {
        const QString now = StationPreferences::current().theme;
        if (now != *theme) {
            *theme = now;
            applyApplicationTheme(now);
        }
    });

    if (!administratorBackend)
        administratorBackend = std::make_shared<PolkitAuthorization>();
    administrator_ = std::make_unique<AdminAuthorization>([] { return StationPreferences::current().security; },
                                                          std::move(administratorBackend));
    // The panel behind "Import DICOM", "Prior Comparison" and the settings'
    // folder rows.
    const auto folderPanel = std::make_shared<FolderPanel>();
    settings_ = std::make_unique<SettingsWindow>(*administrator_, preferences, UserDefaults::standard(), folderPanel);
    // Custom CT windows saved from the settings window need no second check.
    ctWindows_ = std::make_unique<CTWindowLibrary>(UserDefaults::standard(), settings_->presetEditorCheck());
    // The inspector's SUV normalisation picker asks through the settings window.
    Inspector::setAdministratorGate(settings_.get());
    // A catalogue of years of studies is read and written on the pool: the
    // launcher shows the worklist when it arrives instead of holding up the
    // start, and no change freezes the window while the file is written.
    database_ = std::make_unique<StudyDatabase>(StudyDatabase::defaultFile(), nullptr,
                                                StudyDatabase::Opening::inBackground,
                                                StudyDatabase::Saving::inBackground);
    // A sheet takes the keys whenever the window it blocks is activated.
    SheetFocus::install();
    // Exports killed before they ended left their staging folders, full of
    // patient images, in the folders they wrote into: those are looked
    // through in the background, a folder on a slow stick included.
    QThreadPool::globalInstance()->start(
        [] { StagingFolder::removeStaleInRemembered(UserDefaults::standard()); });
    // Before the first window: every workspace takes the pasteboard at creation.
    RegionPasteboard::install(std::make_shared<ClipboardPasteboard>());

    // Hit tests on value labels size them in the font the panes draw them in.
    MeasurementSession::setLabelMeasurer(measurementLabelMeasurer());

    folders_ = folderPanel;
    // What the launcher's tiles and import reach.
    LauncherServices &launcher = LauncherServices::standard();
    launcher.itemChooser = std::make_shared<ItemPanelChooser>();
    launcher.showUserGuide = [this] { showUserGuide(); };
    launcher.showSettings = [this] { showSettings(); };
    // The report code behind the Report tile and the row menu's report entries.
    launcher.reports = applicationReportSeams();
    launcher.exportChooser = std::make_shared<ExportPanel>();
    launcher.authenticate = [this](const QString &reason, QObject *context, std::function<void(bool)> answer) {
        administrator_->authenticate(reason, context, std::move(answer));
    };
    // Lives with the process: a file manager asked later still has its opener.
    static FileManagerOpener opener;
    launcher.opener = &opener;
    launcher.volumes = std::make_shared<SystemVolumeSource>();

    // The end of the desktop session and Qt's own quit close every window.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { quitting_ = true; });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

TarnwellApp::~TarnwellApp()
{
    quitting_ = true;
    Inspector::setAdministratorGate(nullptr);
    // The launcher's seams that hold on to this application and its event loop.
    LauncherServices::standard().authenticate = {};
    LauncherServices::standard().volumes.reset();
    settings_.reset();
    for (const QPointer<ViewerWindow> &window : windows_)
        delete window.data();
}

ViewerWindow *TarnwellApp::newWindow()
{
    // Named fields: an action added to the window later cannot take another's place.
    auto *window = new ViewerWindow(*database_, *ctWindows_,
                                    {.newWindow = [this] { newWindow()->show(); },
                                     .quit = [this] { quit(); },
                                     .quitting = [this] { return quitting_; },
                                     .showSettings = [this] { showSettings(); },
                                     .showUserGuide = [this] { showUserGuide(); },
                                     .bringAllToFront = [this] { bringAllToFront(); },
                                     .folders = folders_});
    std::erase_if(windows_, [](const QPointer<ViewerWindow> &open) { return open.isNull(); });
    windows_.emplace_back(window);
    if (!preferencesNoticeShown_) {
        preferencesNoticeShown_ = true;
        showPreferencesNotice(window);
    }
    return window;
}

void TarnwellApp::setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    folders_ = std::move(chooser);
}

void TarnwellApp::showPreferencesNotice(ViewerWindow *window)
{
    const std::optional<QString> notice = UserDefaults::standard().notice();
    if (!notice)
        return;
    // Once the window is up: the alert belongs to it.
    QTimer::singleShot(0, window, [window, text = *notice] {
        auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Settings"), text, QMessageBox::Ok, window);
        alert->setTextFormat(Qt::PlainText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    });
}

void TarnwellApp::bringAllToFront()
{
    QWidget *active = QApplication::activeWindow();
    for (ViewerWindow *window : windows()) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
    }
    // The window the command came from stays in front of the others.
    if (active) {
        active->raise();
        active->activateWindow();
    }
}

std::vector<ViewerWindow *> TarnwellApp::windows() const
{
    std::vector<ViewerWindow *> open;
    for (const QPointer<ViewerWindow> &window : windows_)
        if (window)
            open.push_back(window);
    return open;
}

void TarnwellApp::showUserGuide()
{
    if (!guide_)
        guide_ = std::make_unique<ClinicalGuideWindow>(ManualChapter::builtIn(), UserDefaults::standard());
    guide_->show();
}

void TarnwellApp::showSettings()
{
    settings_->show(*database_, *ctWindows_);
}

void TarnwellApp::quit()
{
    quitting_ = true;
    for (ViewerWindow *window : windows())
        window->close();
    QCoreApplication::quit();
}
