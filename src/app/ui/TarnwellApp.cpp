#include "app/ui/TarnwellApp.h"

#include "app/ui/ApplicationTheme.h"
#include "app/ui/ViewerWindow.h"
#include "database/StudyDatabase.h"
#include "guide/ManualChapter.h"
#include "guide/ui/ClinicalGuideWindow.h"
#include "launcher/LauncherServices.h"
#include "measure/ui/MeasurementLabelFont.h"
#include "pane/CTWindowLibrary.h"
#include "platform/AdminAuthorization.h"
#include "platform/RegionPasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ClipboardPasteboard.h"
#include "platform/ui/FolderPanel.h"
#include "platform/ui/ItemPanel.h"
#include "preferences/StationPreferences.h"
#include "preferences/WorkstationTheme.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QSessionManager>

TarnwellApp::TarnwellApp()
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

    administrator_ = std::make_unique<AdminAuthorization>([] { return StationPreferences::current().security; },
                                                          std::make_shared<PolkitAuthorization>());
    AdminAuthorization *administrator = administrator_.get();
    ctWindows_ = std::make_unique<CTWindowLibrary>(UserDefaults::standard(),
                                                   [administrator] { return administrator->authorize(false); });
    // A catalogue of years of studies is read and written on the pool: the
    // launcher shows the worklist when it arrives instead of holding up the
    // start, and no change freezes the window while the file is written.
    database_ = std::make_unique<StudyDatabase>(StudyDatabase::defaultFile(), nullptr,
                                                StudyDatabase::Opening::inBackground,
                                                StudyDatabase::Saving::inBackground);
    // Before the first window: every workspace takes the pasteboard at creation.
    RegionPasteboard::install(std::make_shared<ClipboardPasteboard>());

    // Hit tests on value labels size them in the font the panes draw them in.
    Workspace::setLabelMeasurer(measurementLabelMeasurer());

    // The panel behind "Import DICOM" and "Prior Comparison".
    Workspace::setFolderChooser(std::make_shared<FolderPanel>());
    // What the launcher's tiles and import reach.
    LauncherServices &launcher = LauncherServices::standard();
    launcher.itemChooser = std::make_shared<ItemPanelChooser>();
    launcher.showUserGuide = [this] { showUserGuide(); };

    // The end of the desktop session and Qt's own quit close every window.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { quitting_ = true; });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

TarnwellApp::~TarnwellApp()
{
    quitting_ = true;
    for (const QPointer<ViewerWindow> &window : windows_)
        delete window.data();
}

ViewerWindow *TarnwellApp::newWindow()
{
    auto *window = new ViewerWindow(*database_, *ctWindows_,
                                    {[this] { newWindow()->show(); }, [this] { quit(); }, [this] { return quitting_; }});
    std::erase_if(windows_, [](const QPointer<ViewerWindow> &open) { return open.isNull(); });
    windows_.emplace_back(window);
    return window;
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

void TarnwellApp::quit()
{
    quitting_ = true;
    for (ViewerWindow *window : windows())
        window->close();
    QCoreApplication::quit();
}
