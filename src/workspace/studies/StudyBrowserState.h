#pragma once

// The studies a workspace has opened and how the series browser lists them:
// the browser entries and the volumes and reference series gathered from
// them, the folders imported so far, whether a folder is loading, the notices
// of the imports, the pending fusion review of a drop and the browser's
// visibility. Its importer asks for folders, reads them and files what the
// workspace takes into the window's catalogue.
//
// Part of a Workspace, reached by studies(): the workspace owns it and announces
// its writes. It knows the rest of the workspace only through the workspace
// it is built with; its members are defined in this folder.

#include "base/Published.h"
#include "base/Vec3.h"
#include "browser/BrowserStudy.h"
#include "browser/FusionDropReview.h"
#include "database/StudyImporter.h"
#include "preferences/PaneGridPreset.h"
#include "volume/ReferenceSeries.h"
#include "workspace/WorkspaceAspect.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Workspace;
struct StationConfiguration;
struct StudyImport;
struct Volume;

class StudyBrowserState
{
public:
    // Part of `workspace`; writes announce themselves to the publisher.
    StudyBrowserState(Workspace &workspace, PublishedOwner &publisher);
    StudyBrowserState(const StudyBrowserState &) = delete;
    StudyBrowserState &operator=(const StudyBrowserState &) = delete;
    ~StudyBrowserState();

private:
    Workspace &workspace_;
    PublishedOwner &publisher_;

public:
    Published<QString> pairingNotice{publisher_, WorkspaceAspect::session};
    QUuid browserSession = QUuid::createUuid();
    Published<std::optional<FusionDropReview>> fusionDropReview{publisher_, WorkspaceAspect::session};
    Published<bool> browserVisible{publisher_, WorkspaceAspect::session, true};
    Published<bool> loading{publisher_, WorkspaceAspect::session, false};
    Published<QStringList> issues{publisher_, WorkspaceAspect::session};
    Published<std::vector<ReferenceSeries>> references{publisher_, WorkspaceAspect::session};
    Published<std::vector<BrowserStudy>> browserStudies{publisher_, WorkspaceAspect::session};
    // Folder path → the study identifiers its import produced.
    std::map<QString, std::set<QString>> importedFolders;
    Published<QString> folderName{publisher_, WorkspaceAspect::session, QStringLiteral("No folder loaded")};
    Published<bool> details{publisher_, WorkspaceAspect::session, false};
    // Asks for the folders this workspace opens, reads them and files every
    // import it takes into the window's catalogue; nothing is asked or filed
    // until the window gives it its services.
    StudyImporter importer;
    Published<bool> databaseVisible{publisher_, WorkspaceAspect::session, true};

    void toggleStudyExpanded(const QString &study);
    void toggleAcquisitionExpanded(const QString &acquisition, const QString &study);
    // Series the program wrote itself, shown in their study's entry; a series
    // written again replaces its older copy.
    void mergeWrittenSeries(const StudyImport &written, const QString &study);

    // --- Opening a folder (FolderOpening.cpp) --------------------------------

    // Asks the importer's chooser; nothing while a folder is loading or
    // without a chooser.
    void chooseFolder(bool asComparison);
    // Has the importer read the folder off the main thread and applies the
    // result; ignored while another folder loads. A comparison folder read
    // before only shows its studies again.
    void loadFolder(const QString &folder, bool asComparison);
    // The main-thread half of loadFolder: the read runs on the pool and its
    // result is applied here, unless this workspace is gone by then; loading
    // ends after the result is applied.
    void runFolderImport(const QString &folder, bool asComparison);

    // --- Opening a study (StudyLoading.cpp) ----------------------------------

    // Turns the result of one folder or catalogue import into browser
    // entries and, unless it adds a comparison study, a fresh view of it;
    // the importer files its records.
    // An import without any series leaves an open study as it is and only
    // adds its notices. Never fails: problems arrive and stay as notices in
    // issues.
    void applyImport(const StudyImport &import, const QString &folder, bool asComparison);

    // --- Pairing and loading volumes (VolumePairing.cpp) ---------------------

    // The order candidates are offered in: more slices, then modality text,
    // then corrections of PET, then more voxels. A strict weak ordering.
    static bool ranksBefore(const Volume &a, const Volume &b);
    // Shows a volume with the current partner of the other kind.
    void fuseVolume(const std::shared_ptr<Volume> &volume);
    // An MR study: one slot per sequence kind (T1, T2, FLAIR, DWI).
    void chooseInitialLayout();
    // Chooses the anatomy and emission volume that belong together.
    void pairVolumes();
    // A pair whose ids differ from the shown ones resets what belonged to the
    // previous pair; the view (cursor, zoom, rotations) always resets.
    void loadVolumes(const std::shared_ptr<Volume> &anatomy, const std::shared_ptr<Volume> &nuclear, Vec3 cursor);

private:
    // Steps of opening a study (StudyLoading.cpp).
    void expandShownAcquisitions();
    // An import without any series: its own notices, else one saying so,
    // and the notice list opens.
    void showNothingFound(const StudyImport &import, const QStringList &handOffNotices, const QString &name);
    void layOutImport(const PaneGridPreset &chosen);
    // The import's notices added to issues, each after its source's name
    // when one is given.
    void noteImportNotices(const QStringList &brought, const std::optional<QString> &source);
    // The import's studies merged into the browser list (an entry per study
    // key, new series appended), and volumes and references gathered from it;
    // returns the browser keys the import produced.
    std::set<QString> mergeIntoBrowser(const StudyImport &import, const QString &folder, const QStringList &keys);
    // A comparison import: its first scan fills an empty prior row.
    void fillPriorRow(const std::set<QString> &browserKeys);
    // A fresh study: tabs, rows and per-pane switches end, and the grid is
    // laid out for the import.
    void resetForFreshStudy(const StudyImport &import, const QStringList &keys, const QString &name,
                            const StationConfiguration &station);

private:
    // The workspace this part belongs to; its operations reach the other
    // parts through it.
    Workspace &workspace() { return workspace_; }
    const Workspace &workspace() const { return workspace_; }
};
