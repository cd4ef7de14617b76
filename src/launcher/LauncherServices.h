#pragma once

// What the launcher asks of the application: the import panel, the importer,
// the study loader and the windows the tiles open. The application fills the
// standard set once; tests give a launcher their own. An empty seam leaves
// its feature out (a tile without its window is not shown).

#include "launcher/ExportRoad.h"
#include "launcher/ImportRun.h"
#include "launcher/ReportRoad.h"
#include "import/StudyLoader.h"

#include <functional>
#include <memory>
#include <optional>

class CTWindowLibrary;
class DesktopOpener;
class ItemChooser;
class StationPreferences;
class VolumeSource;
class StudyDatabase;
class QWidget;

// Where a series' images go: the chosen folder and PNG (else JPEG).
struct SeriesImageDestination {
    QString folder;
    bool png = true;
};

struct LauncherServices {
    std::shared_ptr<ItemChooser> itemChooser;
    // Empty: DatabaseFiles::importFiles.
    ImportRun::Importer importer;
    // Empty: loadStudyInBackground.
    StudyLoader studyLoader;
    std::function<void()> showSettings;
    std::function<void()> showUserGuide;
    // The DICOM export's folder panel; empty leaves the Export tile out.
    std::shared_ptr<ExportDestinationChooser> exportChooser;
    // Empty: DatabaseFiles::exportStudies.
    StudyExporter exporter;
    // The administrator check before an anonymised export; empty refuses.
    AdministratorCheck authenticate;
    // "Reveal in File Manager"; null: DesktopOpener::standard().
    DesktopOpener *opener = nullptr;
    // The mounted volumes for removable DICOM media; empty: none are watched.
    std::shared_ptr<VolumeSource> volumes;
    // The report code behind the Report tile, "Write Report" and "Attach
    // Report…"; without a fillTemplate the launcher offers no reports.
    ReportSeams reports;
    // The file panels of the report commands: the chosen files, none when
    // cancelled. Empty: the desktop's own panels.
    std::function<QStringList(QWidget *parent, const QString &filter, bool several, const QString &prompt)>
        chooseReportFiles;
    std::function<QString(QWidget *parent, const QString &proposedName)> chooseSummaryFile;
    // Asks for the folder and format of a series image export, starting in
    // the given folder, and answers none when cancelled. Empty: the
    // "Export Series Images" folder panel.
    using SeriesImageChooser = std::function<void(QWidget *parent, const QString &startFolder,
                                                  std::function<void(std::optional<SeriesImageDestination>)> done)>;
    SeriesImageChooser seriesImageChooser;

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
    // The preferences whose removable-media setting is followed; null: the shared ones.
    StationPreferences *preferences = nullptr;
    LauncherServices services = LauncherServices::standard();
};
