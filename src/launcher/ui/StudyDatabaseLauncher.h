#pragma once

// The launcher screen of one window, made afresh each time the window shows
// it. It arranges its parts top to bottom (the header with the tiles and the
// search line; the album tabs over the worklist table beside or above the
// series preview; the status line), connects them to the state and to each
// other, and carries out the commands they forward: imports (the panel,
// Ctrl+O, drops on the screen) with progress and a Cancel, launches of the
// chosen rows into the window's workspace, exports and the series actions.
// The sheets follow the state on their own (LauncherSheets). Decisions live
// in LauncherState and its parts, ImportRun and LaunchTask.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"
#include "launcher/LauncherServices.h"
#include "launcher/RowMenu.h"
#include "launcher/SeriesDetails.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class AlbumTabStrip;
class ExportRoad;
class ImportRun;
class LauncherHeader;
class LauncherInputFilter;
class LauncherReports;
class LauncherSeriesPreview;
class LauncherSheets;
class LauncherState;
class LauncherStatusLine;
class LauncherWorkArea;
class MediaWatch;
class SeriesImageExportRun;
class SeriesPreviewState;
class TableDividers;
class WorklistTable;
class Workspace;
struct StudyFilters;

class StudyDatabaseLauncher final : public QWidget
{
    Q_OBJECT

public:
    StudyDatabaseLauncher(Workspace &workspace, StudyFilters &filters, LauncherEnvironment environment,
                          QWidget *parent = nullptr);
    ~StudyDatabaseLauncher() override;

    LauncherState &state() const { return *state_; }
    SeriesPreviewState &previewState() const { return *previewState_; }

    // --- the parts of the screen ---------------------------------------------
    LauncherHeader &header() const { return *header_; }
    WorklistTable *table() const { return table_; }
    AlbumTabStrip *albumTabs() const { return albumTabs_; }
    LauncherSeriesPreview *seriesPreview() const { return seriesPreview_; }
    LauncherWorkArea *workArea() const { return workArea_; }
    TableDividers *tableDividers() const { return tableDividers_; }
    LauncherStatusLine &statusLine() const { return *statusLine_; }
    LauncherSheets &sheets() const { return *sheets_; }
    // The report commands; null when the application has no report code
    // (then neither the Report tile nor the report entries show).
    LauncherReports *reports() const { return reports_; }
    ExportRoad &exportRoad() const { return *exportRoad_; }
    SeriesImageExportRun &seriesImages() const { return *seriesImages_; }
    // The removable-media import, null without a volume source.
    MediaWatch *mediaWatch() const { return mediaWatch_; }

    // --- the commands --------------------------------------------------------
    // The import panel, then a run over what was chosen.
    void chooseImport();
    // A run over the paths; ignored while busy or loading.
    void importItems(const QStringList &paths);
    // Launches the selected rows (double-click, Return, the Launch tile).
    void launchSelection();
    // Ctrl+Backspace: with one study selected and its series selected in the
    // preview, "Remove series from the database?"; else the studies' confirmation.
    void requestDeletion();
    // A series action of the preview for a study and one of its series.
    void performSeriesAction(SeriesPreviewAction action, const StudyRecord &record, const SeriesIndex &series);
    // The plain export of the studies (one series of the one study when set).
    void exportStudies(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series);
    // The anonymised export, after the administrator check.
    void anonymizeAndExport(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series);
    // "Reveal in File Manager" of one study.
    void revealInFileManager(const StudyRecord &record);
    // What the row menu's entries do in this window (see RowMenuHandlers).
    RowMenuHandlers rowMenuHandlers();

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The steps of the constructor, in order.
    void startRoads(StudyFilters &filters);
    void buildTable();
    void buildHeader();
    void arrangeScreen();
    QWidget *buildWorklistColumn();
    void buildSeriesPreview();
    void connectState();
    void connectTable();
    void listenToInput();

    // Which parts take input, and what the header and status line show.
    void refreshChrome();
    void followPreviewedStudy();
    bool armed() const;

    Workspace &workspace_;
    LauncherEnvironment environment_;
    LauncherState *state_ = nullptr;
    SeriesPreviewState *previewState_ = nullptr;
    ExportRoad *exportRoad_ = nullptr;
    LauncherReports *reports_ = nullptr;
    SeriesImageExportRun *seriesImages_ = nullptr;
    MediaWatch *mediaWatch_ = nullptr;
    WorklistTable *table_ = nullptr;
    LauncherHeader *header_ = nullptr;
    AlbumTabStrip *albumTabs_ = nullptr;
    LauncherSeriesPreview *seriesPreview_ = nullptr;
    LauncherWorkArea *workArea_ = nullptr;
    TableDividers *tableDividers_ = nullptr;
    LauncherStatusLine *statusLine_ = nullptr;
    LauncherSheets *sheets_ = nullptr;
    LauncherInputFilter *input_ = nullptr;
    QPointer<ImportRun> run_;
    bool shown_ = false;
};
