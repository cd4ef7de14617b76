#pragma once

// Opening a study folder in a window the way a user does: imported through
// the launcher into the catalogue, then launched from the worklist. For the
// window tests (header only: it needs the views).

#include "app/ui/StudySession.h"
#include "app/ui/TarnwellApp.h"
#include "app/ui/ViewerWindow.h"
#include "app/ui/Workstation.h"
#include "app/ui/WorkstationContent.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "support/PetCtStudy.h"
#include "support/WidgetApplication.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace widgettest {

// Imports the folder through the window's launcher and launches what the
// import selected; true once the workstation screen shows with nothing loading.
inline bool openThroughLauncher(Workstation &station, const QString &folder, int milliseconds = 60000)
{
    QPointer<StudyDatabaseLauncher> launcher = qobject_cast<StudyDatabaseLauncher *>(station.currentScreen());
    if (!launcher)
        return false;
    launcher->importItems({folder});
    if (!QTest::qWaitFor([&] { return launcher && !launcher->state().status().busy(); }, milliseconds) || !launcher
        || launcher->state().listing().selection().isEmpty())
        return false;
    // The catalogue is written in the background; the imported rows follow.
    if (!QTest::qWaitFor([&] { return launcher && !launcher->state().listing().selectedRows().empty(); }, milliseconds))
        return false;
    launcher->launchSelection();
    return QTest::qWaitFor([&] { return station.showsScreen() && !station.workspace().studies().loading(); }, milliseconds);
}

// A new window of the application, shown, with the folder's study opened in
// it through the launcher: its workstation screen, or null when it did not
// open. The window is handed back through window.
inline WorkstationContent *openInNewWindow(TarnwellApp &application, const QString &folder, ViewerWindow *&window)
{
    window = application.newWindow();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    Workstation &station = window->session().workstation();
    if (!openThroughLauncher(station, folder))
        return nullptr;
    return qobject_cast<WorkstationContent *>(station.currentScreen());
}

// The generated PET/CT written under a temporary home (user defaults and
// catalogue there too), a new application, and the study opened in a new
// window of it: the window's screen, or null when any step failed.
inline WorkstationContent *openPetCtInNewWindow(const QTemporaryDir &home, std::unique_ptr<TarnwellApp> &application,
                                                ViewerWindow *&window)
{
    ensureApplication();
    useTemporaryHome(home);
    const QString folder = home.filePath(QStringLiteral("PETCT"));
    if (!QDir().mkpath(folder) || !dicomtest::writePetCtStudy(folder))
        return nullptr;
    application = std::make_unique<TarnwellApp>();
    return openInNewWindow(*application, folder, window);
}

} // namespace widgettest
