#pragma once

// What the launcher asks of the application: the import panel, the importer,
// the study loader and the windows the tiles open. The application fills the
// standard set once; tests give a launcher their own. An empty seam leaves
// its feature out (a tile without its window is not shown).

#include "launcher/ImportRun.h"
#include "launcher/ReportRoad.h"
#include "workspace/Workspace.h"

#include <functional>
#include <memory>

class CTWindowLibrary;
class ItemChooser;
class StudyDatabase;
class QWidget;

struct LauncherServices {
    std::shared_ptr<ItemChooser> itemChooser;
    // Empty: DatabaseFiles::importFiles.
    ImportRun::Importer importer;
    // Empty: loadStudyInBackground.
    Workspace::StudyLoader studyLoader;
    std::function<void()> showSettings;
    std::function<void()> showUserGuide;
    // The report code behind the Report tile, "Write Report" and "Attach
    // Report…"; without a fillTemplate the launcher offers no reports.
    ReportSeams reports;
    // The file panels of the report commands: the chosen files, none when
    // cancelled. Empty: the desktop's own panels.
    std::function<QStringList(QWidget *parent, const QString &filter, bool several, const QString &prompt)>
        chooseReportFiles;
    std::function<QString(QWidget *parent, const QString &proposedName)> chooseSummaryFile;

    // The process's set, filled by the application before its first window.
    static LauncherServices &standard();
};

// What a launcher screen is built with besides its workspace and filters.
struct LauncherEnvironment {
    StudyDatabase *database = nullptr;
    CTWindowLibrary *ctWindows = nullptr;
    // The window's active album tab ("" for all studies), kept by its study
    // session beside the filters.
    QString *albumKey = nullptr;
    LauncherServices services = LauncherServices::standard();
};
