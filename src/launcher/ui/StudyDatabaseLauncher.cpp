/*
 * Assembles the launcher's main screen and routes the user's actions from its widgets to the
 * objects that do the work. The constructor builds in a fixed order, since later parts take
 * references to earlier ones: state and roads, table, header, layout, connections, input filter.
 * Changes in the state, the workspace or a running job come back as signals to refreshChrome(),
 * which enables the controls by armed(). Imports from the chooser, a drop or the media watch meet
 * in importItems(), while exports go to exportRoad_ and launches to the state.
 */
#include "launcher/ui/StudyDatabaseLauncher.h"

#include "catalog/StudyFilters.h"
#include "database/DatabaseFiles.h"
#include "launcher/ExportRoad.h"
#include "launcher/ImportFolder.h"
#include "launcher/ImportRun.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/LauncherThumbnailCache.h"
#include "launcher/MediaWatch.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/StudyReveal.h"
#include "launcher/ui/AlbumTabStrip.h"
#include "launcher/ui/LauncherHeader.h"
#include "launcher/ui/LauncherInputFilter.h"
#include "launcher/ui/LauncherReports.h"
#include "launcher/ui/LauncherSeriesPreview.h"
#include "launcher/ui/LauncherSheets.h"
#include "launcher/ui/LauncherStatusLine.h"
#include "launcher/ui/LauncherWorkArea.h"
#include "launcher/ui/SeriesImageExportRun.h"
#include "launcher/ui/TableDividers.h"
#include "launcher/ui/WorklistTable.h"
#include "platform/DefaultsFlag.h"
#include "platform/DesktopOpener.h"
#include "platform/ItemChooser.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QVBoxLayout>

namespace launcherscreen_parts {

// Keeps only URLs that name a local path, in their given order. Dropping one file together with
// one web link gives one path; missing data or data without URLs gives an empty list, which the
// drag handlers treat as nothing to import.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

QFrame *plainDivider(QWidget *parent)
{
    auto *divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

} // namespace launcherscreen_parts

StudyDatabaseLauncher::StudyDatabaseLauncher(Workspace &workspace, StudyFilters &filters,
                                             LauncherEnvironment environment, QWidget *parent)
    : QWidget(parent), workspace_(workspace), environment_(std::move(environment))
{
    startRoads(filters);
    buildTable();
    buildHeader();
    arrangeScreen();
    connectState();
    listenToInput();

    // The connections already stand, so a published() from this first fill reaches the status
    // line's count.
    table_->republish();
    table_->showSortIndicator();
    refreshChrome();
    // A study already selected before the connections were made sends no signal, so the preview is
    // brought up to date by hand.
    followPreviewedStudy();
    sheets_->followWorkspaceNotices();
}

// QObject deletes the remaining children only after this body, so the state and the roads are
// still alive while the cancels run.
StudyDatabaseLauncher::~StudyDatabaseLauncher()
{
    // The screen hears no more input while its parts go.
    delete input_;
    // A running import stops with the screen; the catalogue keeps what it
    // ingested. A series image export stops with its run, whose staging
    // folder is removed on the pool.
    if (run_)
        run_->cancel();
    exportRoad_->cancel();
}

// The launcher's state and the roads that work on it: reports, series
// previews, series images, export and the removable-media watch.
void StudyDatabaseLauncher::startRoads(StudyFilters &filters)
{
    // The environment must hold a database and an album key: both are dereferenced without a test,
    // unlike the optional services below.
    state_ = new LauncherState(workspace_, *environment_.database, filters, *environment_.albumKey,
                               DefaultsFlag::standard(QString::fromLatin1(LauncherListing::byNameKey), false), this);
    state_->launching().studyLoader = environment_.services.studyLoader;
    const LauncherServices &services = environment_.services;
    // Reports are optional. Without a template filler reports_ stays unset, and the table, the row
    // menu and the status line each leave out their report part.
    if (services.reports.fillTemplate)
        reports_ = new LauncherReports(*state_, services, *this);
    previewState_ = new SeriesPreviewState(*state_, UserDefaults::standard(), this);
    seriesImages_ = new SeriesImageExportRun(*state_, services.seriesImageChooser, *this);
    setAcceptDrops(true);
    exportRoad_ = new ExportRoad(*state_, {services.exportChooser, services.authenticate, services.exporter, {}}, this);
    if (!services.volumes)
        return;
    StationPreferences &preferences =
        environment_.preferences ? *environment_.preferences : StationPreferences::shared();
    mediaWatch_ = new MediaWatch(*state_, *services.volumes, preferences,
                                 [this](const QStringList &roots) {
                                     // importItems() returns nothing, so the watch's answer is
                                     // read from run_: null means that no import is running after
                                     // the call.
                                     importItems(roots);
                                     return !run_.isNull();
                                 },
                                 this);
}

void StudyDatabaseLauncher::buildTable()
{
    WorklistTable::Actions actions;
    actions.launch = [this] { launchSelection(); };
    actions.rowMenuHandlers = [this] { return rowMenuHandlers(); };
    if (reports_) {
        // A weak pointer turns a late call into a no-op once the reports are gone.
        const QPointer<LauncherReports> reports(reports_);
        actions.openReport = [reports](const StudyReport &report) {
            if (reports)
                reports->openReport(report);
        };
    }
    // A click in the table ends the preview's series selection.
    actions.clicked = [this] { previewState_->tableClick(); };
    table_ = new WorklistTable(*state_, std::move(actions), *this);
}

void StudyDatabaseLauncher::buildHeader()
{
    LauncherHeader::Actions actions;
    actions.import = [this] { chooseImport(); };
    actions.launch = [this] { launchSelection(); };
    // Exports from the header pass through the screen's own methods, which check armed() before
    // they reach the export road.
    actions.exportStudies = [this](const std::vector<StudyRecord> &studies, const std::optional<SeriesIndex> &series) {
        exportStudies(studies, series);
    };
    actions.anonymizeAndExport = [this](const std::vector<StudyRecord> &studies,
                                        const std::optional<SeriesIndex> &series) {
        anonymizeAndExport(studies, series);
    };
    header_ = new LauncherHeader(*state_, environment_.services, *exportRoad_, reports_, *previewState_,
                                 std::move(actions), this);
}

// The header, the worklist column beside or above the series preview, and
// the status line, top to bottom.
void StudyDatabaseLauncher::arrangeScreen()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    // The column and the preview must both exist before the work area, which takes them as its two
    // panes.
    QWidget *worklist = buildWorklistColumn();
    buildSeriesPreview();
    workArea_ = new LauncherWorkArea(*previewState_, worklist, seriesPreview_, this);
    layout->addWidget(workArea_, 1);
    tableDividers_ = new TableDividers(
        *table_, [this](int column) { return table_->minimumColumnWidth(column); },
        // The worklist never asks for less than the 870 points it starts with.
        [this](double width) { previewState_->reportMinimumTableWidth(std::max(870.0, width)); }, this);
    // Without reports the status line gets a null report road.
    statusLine_ = new LauncherStatusLine(state_->status(), *exportRoad_, reports_ ? &reports_->road() : nullptr,
                                         *seriesImages_, this);
    layout->addWidget(statusLine_);
    // 865 is the floor: a table minimum of 700 still gives 865, one of 940 gives 940. The
    // connection in connectState() keeps the value current.
    setMinimumSize(int(std::max(865.0, state_->listing().minimumStudyTableWidth)), 520);
}

// The album tabs over the table.
QWidget *StudyDatabaseLauncher::buildWorklistColumn()
{
    auto *worklist = new QWidget(this);
    auto *layout = new QVBoxLayout(worklist);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    albumTabs_ = new AlbumTabStrip(*state_, worklist);
    layout->addWidget(albumTabs_);
    layout->addWidget(launcherscreen_parts::plainDivider(worklist));
    // The table was made with the screen as its parent; adding it here moves it under the column.
    layout->addWidget(table_, 1);
    return worklist;
}

void StudyDatabaseLauncher::buildSeriesPreview()
{
    seriesPreview_ = new LauncherSeriesPreview(previewState_->selection(), LauncherThumbnailCache::shared(), this);
    seriesPreview_->action = [this](SeriesPreviewAction action, const StudyRecord &record,
                                    const SeriesIndex &series) { performSeriesAction(action, record, series); };
}

// What the screen follows of the state, the roads and the workspace; the
// sheets follow the state on their own.
void StudyDatabaseLauncher::connectState()
{
    connectTable();
    // Every one of these signals leads to the same full refresh. It reads the current state
    // instead of the signal's arguments, so repeated signals or another order of arrival do no
    // harm.
    connect(&state_->status(), &LauncherStatus::busyChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(exportRoad_, &ExportRoad::runningChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(seriesImages_, &SeriesImageExportRun::ended, this, &StudyDatabaseLauncher::refreshChrome);
    connect(&state_->status(), &LauncherStatus::messageChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(&workspace_, &Workspace::sessionChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(&workspace_, &Workspace::imageChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(&state_->listing(), &LauncherListing::filtersChanged, this, &StudyDatabaseLauncher::refreshChrome);
    // Both signals are needed: the previewed study can change because the selection moves, or
    // because the rows are replaced under an unchanged selection.
    connect(&state_->listing(), &LauncherListing::selectionChanged, this, &StudyDatabaseLauncher::followPreviewedStudy);
    connect(&state_->listing(), &LauncherListing::rowsChanged, this, &StudyDatabaseLauncher::followPreviewedStudy);
    connect(previewState_, &SeriesPreviewState::minimumTableWidthChanged, this, [this] {
        // Rounded up because int() cuts off the fraction: 900.2 becomes 901, not 900, so the table
        // gets all the width it asks for.
        setMinimumSize(int(std::max(865.0, std::ceil(state_->listing().minimumStudyTableWidth))), 520);
    });
    sheets_ = new LauncherSheets(*state_, *previewState_, environment_.services.chooseSummaryFile, *this);
}

void StudyDatabaseLauncher::connectTable()
{
    // The count is handed over before refreshChrome(), whose refresh of the status line then works
    // with the new number.
    connect(table_, &WorklistTable::published, this, [this](int studies) {
        statusLine_->showCount(studies);
        refreshChrome();
    });
    connect(table_, &WorklistTable::selectionShown, this, &StudyDatabaseLauncher::refreshChrome);
}

// Ctrl+O, Ctrl+Backspace and the start of each action of the user, which
// ends the message of the last.
void StudyDatabaseLauncher::listenToInput()
{
    LauncherInputFilter::Actions actions;
    actions.armed = [this] { return armed(); };
    actions.openImport = [this] { chooseImport(); };
    actions.requestDeletion = [this] { requestDeletion(); };
    actions.beginAction = [this] {
        state_->status().beginAction();
        // The user moved on: an import listed late does not pull the view away.
        table_->forgetImport();
    };
    actions.keepsMessage = [this](const QWidget *target) { return statusLine_->keepsMessage(target); };
    // The callbacks hold a bare this, which is valid because the destructor deletes the filter
    // before anything else.
    input_ = new LauncherInputFilter(*this, std::move(actions));
}

void StudyDatabaseLauncher::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the screen is hidden and shown; the work below belongs to
    // the first one only. Sorting chosen later therefore survives a hide.
    if (shown_)
        return;
    shown_ = true;
    state_->listing().resetSort();
    // The catalogue's own job: it goes on when this screen goes.
    DatabaseFiles::refreshOutdatedRecords(*environment_.database);
    // DICOMDIR media mounted before the screen was shown are taken now.
    if (mediaWatch_)
        mediaWatch_->screenShown();
}

void StudyDatabaseLauncher::refreshChrome()
{
    // Read once, so that all the controls get the same answer within one refresh.
    const bool enabled = armed();
    header_->setControlsEnabled(enabled);
    table_->setEnabled(enabled);
    seriesPreview_->setEnabled(enabled);
    workArea_->divider()->setEnabled(enabled);
    header_->refresh();
    statusLine_->refresh();
}

// The gate for the user's actions. Imports, drops and exports ask it again when they are called,
// because shortcuts, the media watch and answers from a chooser do not depend on a widget being
// enabled.
bool StudyDatabaseLauncher::armed() const
{
    return state_->armed();
}

void StudyDatabaseLauncher::chooseImport()
{
    // Without a chooser service the command does nothing.
    if (!armed() || !environment_.services.itemChooser)
        return;
    // The choice may arrive after the screen is gone; the weak pointer then drops it.
    const QPointer<StudyDatabaseLauncher> self(this);
    UserDefaults &defaults = UserDefaults::standard();
    const QString start =
        ImportFolder::startFolder(defaults.string(QString::fromLatin1(ImportFolder::lastFolderKey)), QDir::homePath());
    environment_.services.itemChooser->choose(this, start, [self, &defaults](const QStringList &paths) {
        if (!self)
            return;
        // An empty result leaves the remembered folder as it was.
        if (const QString folder = ImportFolder::lastFolder(paths); !folder.isEmpty())
            defaults.setString(QString::fromLatin1(ImportFolder::lastFolderKey), folder);
        // importItems() checks armed() again, since the state may have changed while the chooser
        // was open.
        self->importItems(paths);
    });
}

void StudyDatabaseLauncher::importItems(const QStringList &paths)
{
    if (!armed())
        return;
    // start() may give no run; the status line and the controls are then left as they are.
    run_ = ImportRun::start(*state_, paths, environment_.services.importer);
    if (!run_)
        return;
    statusLine_->follow(run_);
    connect(run_, &ImportRun::ended, this, [this] {
        // Cleared before refreshChrome() and before the media watch can ask again, so an ended run
        // no longer counts as a running one.
        run_.clear();
        statusLine_->follow(nullptr);
        // The imported studies are selected; the first is scrolled to once it is listed.
        table_->revealImport();
        refreshChrome();
    });
    // Brings the controls in line with the started run at once instead of at the next signal.
    refreshChrome();
}

// Names a series only when exactly one row is selected and it is a series row. Two selected series
// rows are both passed on, but without a series id. An empty selection is passed on as an empty
// list.
void StudyDatabaseLauncher::launchSelection()
{
    const std::vector<LauncherRow> rows = state_->listing().selectedRows();
    std::optional<QString> seriesID;
    if (rows.size() == 1 && rows.front().series)
        seriesID = rows.front().series->id;
    state_->launching().launch(rows, seriesID);
}

RowMenuHandlers StudyDatabaseLauncher::rowMenuHandlers()
{
    // Starts from the handlers that need only the state and adds those that need the screen's
    // services. The row menu exports whole studies, hence no series in the two export calls.
    RowMenuHandlers handlers = RowMenu::stateHandlers(*state_);
    handlers.exportStudies = [this](const std::vector<StudyRecord> &studies) { exportStudies(studies, std::nullopt); };
    handlers.anonymizeAndExport = [this](const std::vector<StudyRecord> &studies) {
        anonymizeAndExport(studies, std::nullopt);
    };
    handlers.reveal = [this](const StudyRecord &study) { revealInFileManager(study); };
    // Without reports the two handlers below stay as stateHandlers() left them.
    if (!reports_)
        return handlers;
    // "Write Report" lists the templates as they are now.
    const QPointer<LauncherReports> reports(reports_);
    handlers.reportTemplates = [reports](const StudyRecord &study) {
        return reports ? reports->templateEntries(study) : std::vector<RowMenuEntry>();
    };
    handlers.attachReport = [reports](const StudyRecord &study) {
        if (reports)
            reports->attachReport(study);
    };
    return handlers;
}

void StudyDatabaseLauncher::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted on entry, so this test decides whether
    // dropEvent() is reached.
    if (armed() && !launcherscreen_parts::localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void StudyDatabaseLauncher::dropEvent(QDropEvent *event)
{
    const QStringList paths = launcherscreen_parts::localFiles(event->mimeData());
    // Asked again because the screen can become unarmed while the drag hovers over it.
    if (!armed() || paths.isEmpty()) {
        event->ignore();
        return;
    }
    // Accepted before the import starts, so the drag source gets its answer even if no run
    // results.
    event->acceptProposedAction();
    importItems(paths);
}

void StudyDatabaseLauncher::exportStudies(const std::vector<StudyRecord> &studies,
                                          const std::optional<SeriesIndex> &series)
{
    if (!armed())
        return;
    exportRoad_->exportDICOM(false, studies, series);
}

void StudyDatabaseLauncher::anonymizeAndExport(const std::vector<StudyRecord> &studies,
                                               const std::optional<SeriesIndex> &series)
{
    if (!armed())
        return;
    exportRoad_->exportAnonymized(studies, series);
}

void StudyDatabaseLauncher::revealInFileManager(const StudyRecord &record)
{
    DesktopOpener &opener = environment_.services.opener ? *environment_.services.opener : DesktopOpener::standard();
    // The outcome may arrive after the screen is gone, so the state is held weakly. Success leaves
    // the current message alone.
    const QPointer<LauncherState> state(state_);
    revealStudy(record, opener, [state](std::optional<QString> failure) {
        if (state && failure)
            state->status().setMessage(failure);
    });
}

// --- the series preview ------------------------------------------------------

void StudyDatabaseLauncher::followPreviewedStudy()
{
    seriesPreview_->setRecord(previewState_->previewedStudy());
}

void StudyDatabaseLauncher::requestDeletion()
{
    // A series selected in the preview comes first. The selected rows are asked about only when
    // the preview did not take the request, so one key press never starts both deletions.
    if (!previewState_->requestSeriesDeletion())
        state_->deleting().requestDeletion();
}

void StudyDatabaseLauncher::performSeriesAction(SeriesPreviewAction action, const StudyRecord &record,
                                                const SeriesIndex &series)
{
    // The switch has no default, so compilers can warn when an action is added without a case.
    switch (action) {
    case SeriesPreviewAction::open:
        // Builds the same request launchSelection() makes for a single series row: one row
        // carrying the series, plus its id.
        state_->launching().launch({LauncherRow(record, std::nullopt, series)}, series.id);
        return;
    case SeriesPreviewAction::dicom:
        exportStudies({record}, series);
        return;
    case SeriesPreviewAction::images:
        seriesImages_->choose(series);
        return;
    case SeriesPreviewAction::tags:
        // Only the state is set here; the tag sheet follows the details and opens through
        // SeriesTagViewer::follow().
        previewState_->setSeriesDetails(SeriesDetails{series});
        return;
    }
}
