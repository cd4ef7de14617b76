#pragma once

// The launcher screen of one window, made afresh each time the window shows
// it: the tile row, the search header, the worklist table and the status
// line. It imports into the catalogue (the panel, Ctrl+O, drops) with
// progress and a Cancel, and launches the chosen rows into the window's
// workspace, which then shows the workstation screen. Decisions live in
// LauncherState, ImportRun and LaunchTask; this widget paints and forwards.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"
#include "launcher/LauncherServices.h"
#include "launcher/RowMenu.h"

#include "catalog/StudyRecord.h"
#include "launcher/SeriesDetails.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class AlbumEditorSheet;
class ExportPopover;
class ExportRoad;
class MediaWatch;
class ReportCell;
class ReportPopover;
class ReportRoad;
class StudySummarySheet;
struct StudyRecord;
struct StudyReport;
class AlbumTabStrip;
class ComparePickerSheet;
class CustomStatusEditor;
class FilterPopover;
class ImportNoticesSheet;
class ImportRun;
class LauncherState;
class LauncherTile;
class LauncherSeriesPreview;
class LauncherWorkArea;
class SeriesPreviewState;
class SeriesTagViewer;
class TableDividers;
class StudyEditSheet;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class WorklistModel;
class Workspace;
struct StudyFilters;

class StudyDatabaseLauncher final : public QWidget
{
    Q_OBJECT

public:
    StudyDatabaseLauncher(Workspace &model, StudyFilters &filters, LauncherEnvironment environment,
                          QWidget *parent = nullptr);
    ~StudyDatabaseLauncher() override;

    LauncherState &state() const { return *state_; }
    // The open notices sheet (the workspace's, else the last run's), else null.
    ImportNoticesSheet *noticesSheet() const;
    // "N import notices" beside the last run's summary, shown while it has any.
    QPushButton *noticesButton() const { return notices_; }
    QTableView *table() const { return table_; }
    // The tile of that title, null when the row leaves it out.
    LauncherTile *tile(const QString &title) const;

    AlbumTabStrip *albumTabs() const { return albumTabs_; }
    // The open album editor, the open "Delete album?" alert and the open
    // filter popover, else null.
    AlbumEditorSheet *albumEditor() const;
    QMessageBox *albumAlert() const;
    FilterPopover *filterPopover() const;
    // The Filter tile: opens the popover under it, or closes it when open.
    void toggleFilterPopover();

    // A study row's status menu: the built-in statuses, "Custom…" and "Clear Status".
    void showStatusMenu(const QString &studyID, const QPoint &at);
    // The open status menu and the open "Custom…" editor, else null.
    QMenu *statusMenu() const;
    CustomStatusEditor *customStatusEditor() const;

    // The open "Edit Study" sheet, else null.
    StudyEditSheet *editSheet() const;

    // The report commands of this screen; null when the application has no
    // report code (then neither the Report tile nor the report entries show).
    ReportRoad *reports() const { return reports_; }
    // The Report tile: re-reads the templates, then opens the popover under
    // the tile, or closes it when open.
    void toggleReportPopover();
    ReportPopover *reportPopover() const;
    // The open "Study report" sheet, else null.
    StudySummarySheet *summarySheet() const;
    // "Write Report": fills the template for the study, attaches and opens the report.
    void writeReport(const QString &templatePath, const StudyRecord &study);
    // "Attach Report…": the file panel, then the chosen file attached to the study.
    void attachReport(const StudyRecord &study);
    // "Add / Save Report Template…": the file panel, then the chosen templates imported.
    void importReportTemplates();
    // A report of the Report cell: opened with the desktop's default application.
    void openReport(const StudyReport &report);
    // The Report cell of the study row, null for a row without reports.
    ReportCell *reportCell(int row) const;

    // The import panel, then a run over what was chosen.
    void chooseImport();
    // A run over the paths; ignored while busy or loading.
    void importItems(const QStringList &paths);
    // Launches the selected rows (double-click, Return, the Launch tile).
    void launchSelection();

    // --- the series preview ------------------------------------------------
    SeriesPreviewState &previewState() const { return *previewState_; }
    LauncherSeriesPreview *seriesPreview() const { return seriesPreview_; }
    LauncherWorkArea *workArea() const { return workArea_; }
    TableDividers *tableDividers() const { return tableDividers_; }
    // The open "DICOM Tags / Info" sheet and "Remove series from the
    // database?" alert, else null.
    SeriesTagViewer *tagViewer() const;
    QMessageBox *seriesAlert() const;
    // Ctrl+Backspace: with one study selected and its series selected in the
    // preview, "Remove series from the database?"; else the studies' confirmation.
    void requestDeletion();
    // A series action of the preview for a study and one of its series.
    void performSeriesAction(SeriesPreviewAction action, const StudyRecord &record, const SeriesIndex &series);
    // Runs "Export Series to DICOM…" for one series of a study; until it is
    // set the preview's entry is shown disabled.
    std::function<void(const StudyRecord &, const SeriesIndex &)> seriesDICOMExport;
    // "Export Series as PNG / JPEG…": the folder and format, then the export
    // on the pool while busy, with the status line's bar and "Cancel".
    void chooseSeriesImageExport(const SeriesIndex &series);
    void exportSeriesImages(const SeriesIndex &series, const QString &folder, bool png);
    bool exportingSeriesImages() const { return imageExport_ != nullptr; }
    // --- DICOM export and the file manager -----------------------------------
    ExportRoad &exportRoad() const { return *exportRoad_; }
    // The open export popover, else null.
    ExportPopover *exportPopover() const;
    // The Export tile: opens the popover under it, or closes it when open.
    void toggleExportPopover();
    // The plain export of the studies (one series of the one study when set).
    void exportStudies(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series);
    // The anonymised export, after the administrator check.
    void anonymizeAndExport(const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series);
    // "Reveal in File Manager" of one study.
    void revealInFileManager(const StudyRecord &record);
    // The removable-media import, null without a volume source.
    MediaWatch *mediaWatch() const { return mediaWatch_; }

    // The worklist's context menu for a right click at the point of the
    // table's viewport: on a selected row it acts on the selection, on
    // another row it selects that row alone and acts on it.
    void showRowMenu(const QPoint &viewportPosition);
    // The open context menu, else null.
    QMenu *rowMenu() const;
    // What the menu's entries do in this window (see RowMenuHandlers).
    RowMenuHandlers rowMenuHandlers();

    // The open delete-studies and merge alerts and the open "Compare With"
    // sheet, else null.
    QMessageBox *deleteAlert() const;
    QMessageBox *mergeAlert() const;
    ComparePickerSheet *comparePicker() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The steps of the constructor, in order.
    void startRoads(StudyFilters &filters);
    void buildTable();
    void buildEmptyState();
    void arrangeScreen();
    void connectState();
    QWidget *buildTileRow();
    QWidget *buildHeader();
    QWidget *buildStatusLine();
    void republish();
    void revealImported();
    void showSortIndicator();
    void placeEmptyState();
    void selectionFromTable();
    void refreshChrome();
    void showProgress();
    bool acceptsDrops() const;
    bool armed() const;
    bool textHasFocus() const;
    // Whether the event begins another action of the user on this screen.
    bool startsAction(QObject *watched, QEvent *event) const;
    bool modalShown() const;
    void followSheet();
    void followPendingAlbum();
    void followEditRecord();
    void refreshReportCells();
    QStringList chooseReportFiles(const QString &filter, bool several, const QString &prompt);
    void followPreviewedStudy();
    void followSeriesDetails();
    void followPendingSeries();
    void showSeriesExportProgress();
    void followDeletion();
    void followMergeSelection();
    void followCompareRecord();

    Workspace &model_;
    LauncherEnvironment environment_;
    LauncherState *state_ = nullptr;
    WorklistModel *rows_ = nullptr;
    QTableView *table_ = nullptr;
    QWidget *empty_ = nullptr;
    QLabel *emptyTitle_ = nullptr;
    QLabel *emptyText_ = nullptr;
    QWidget *tileRow_ = nullptr;
    QWidget *header_ = nullptr;
    LauncherTile *importTile_ = nullptr;
    LauncherTile *launchTile_ = nullptr;
    LauncherTile *editTile_ = nullptr;
    LauncherTile *deleteTile_ = nullptr;
    LauncherTile *settingsTile_ = nullptr;
    LauncherTile *filterTile_ = nullptr;
    LauncherTile *helpTile_ = nullptr;
    LauncherTile *exportTile_ = nullptr;
    ExportRoad *exportRoad_ = nullptr;
    MediaWatch *mediaWatch_ = nullptr;
    QPointer<ExportPopover> exportPopover_;
    LauncherTile *reportTile_ = nullptr;
    ReportRoad *reports_ = nullptr;
    QPointer<ReportPopover> reportPopover_;
    QPointer<StudySummarySheet> summarySheet_;
    AlbumTabStrip *albumTabs_ = nullptr;
    QPushButton *createAlbum_ = nullptr;
    QPointer<AlbumEditorSheet> albumEditor_;
    QPointer<QMessageBox> albumAlert_;
    QPointer<FilterPopover> filterPopover_;
    QPointer<QMenu> statusMenu_;
    QPointer<QMenu> rowMenu_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMessageBox> mergeAlert_;
    QPointer<ComparePickerSheet> comparePicker_;
    QPointer<CustomStatusEditor> customStatus_;
    QPointer<StudyEditSheet> editSheet_;
    QLineEdit *search_ = nullptr;
    QProgressBar *spinner_ = nullptr;
    QPushButton *resume_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *importing_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *message_ = nullptr;
    QPushButton *notices_ = nullptr;
    QPointer<ImportRun> run_;
    QPointer<ImportNoticesSheet> noticesSheet_;
    // The sheet of the last import run's notices.
    QPointer<ImportNoticesSheet> runNoticesSheet_;
    SeriesPreviewState *previewState_ = nullptr;
    LauncherSeriesPreview *seriesPreview_ = nullptr;
    LauncherWorkArea *workArea_ = nullptr;
    TableDividers *tableDividers_ = nullptr;
    QPointer<SeriesTagViewer> tagViewer_;
    QPointer<QMessageBox> seriesAlert_;
    // A running series image export: its stop and the frames written of all.
    struct ImageExport {
        std::stop_source stop;
        std::atomic<std::int64_t> written{0};
        std::atomic<std::int64_t> total{0};
    };
    std::shared_ptr<ImageExport> imageExport_;
    QTimer *imageExportTick_ = nullptr;
    // Each column's minimum width in the table's font.
    std::vector<int> minimumWidths_;
    // An import ended and its first study is to be scrolled into view.
    bool revealImport_ = false;
    bool shown_ = false;
    bool syncingSelection_ = false;
    bool pendingReset_ = false;
};
