#include "launcher/ui/StudyDatabaseLauncher.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "catalog/StudyFilters.h"
#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "launcher/DatabaseFolderNotice.h"
#include "launcher/ExportMenu.h"
#include "launcher/ExportRoad.h"
#include "launcher/ImportFolder.h"
#include "launcher/ImportRun.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherKeyDecision.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherMerging.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/LauncherThumbnailCache.h"
#include "launcher/MediaWatch.h"
#include "launcher/ReportRoad.h"
#include "launcher/ReportTemplateEntries.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/StatusCell.h"
#include "launcher/StudyReveal.h"
#include "launcher/ui/AlbumEditorSheet.h"
#include "launcher/ui/AlbumTabStrip.h"
#include "launcher/ui/ComparePickerSheet.h"
#include "launcher/ui/CustomStatusEditor.h"
#include "launcher/ui/ExportPopover.h"
#include "launcher/ui/FilterPopover.h"
#include "launcher/ui/ImportNoticesSheet.h"
#include "launcher/ui/LauncherSeriesPreview.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/LauncherWorkArea.h"
#include "launcher/ui/ReportCell.h"
#include "launcher/ui/ReportPopover.h"
#include "launcher/ui/RowMenuView.h"
#include "launcher/ui/SeriesImageExport.h"
#include "launcher/ui/SeriesImagePanel.h"
#include "launcher/ui/SeriesTagViewer.h"
#include "launcher/ui/StudyEditSheet.h"
#include "launcher/ui/StudySummarySheet.h"
#include "launcher/ui/TableDividers.h"
#include "launcher/ui/WorklistDelegate.h"
#include "launcher/ui/WorklistModel.h"
#include "platform/BackgroundTask.h"
#include "platform/DefaultsFlag.h"
#include "platform/DesktopOpener.h"
#include "platform/FileSystem.h"
#include "platform/ItemChooser.h"
#include "platform/UserDefaults.h"
#include "platform/VolumeSource.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ExportFolder.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace launcherscreen_parts {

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

// The worklist table: Return launches the selection. A study row with a
// status is washed in its colour beneath the cells, and outlined in the
// accent colour while selected: one shape per row, not per cell.
class WorklistTable final : public QTableView
{
public:
    std::function<void()> launch;
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        std::vector<std::pair<QRect, QColor>> tinted;
        if (model()) {
            const int first = std::max(0, rowAt(0));
            int last = rowAt(viewport()->height() - 1);
            if (last < 0)
                last = model()->rowCount() - 1;
            for (int row = first; row <= last; ++row) {
                const QColor tint = model()->index(row, 0).data(WorklistModel::statusTintRole).value<QColor>();
                if (!tint.isValid())
                    continue;
                const QRect line(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
                tinted.emplace_back(line, tint);
            }
        }
        {
            QPainter painter(viewport());
            for (const auto &[line, tint] : tinted) {
                QColor wash = tint;
                wash.setAlphaF(0.14f);
                painter.fillRect(line, wash);
            }
        }
        QTableView::paintEvent(event);
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(currentAccentColor(), 1));
        painter.setBrush(Qt::NoBrush);
        for (const auto &[line, tint] : tinted) {
            const int row = rowAt(line.center().y());
            if (row >= 0 && selectionModel() && selectionModel()->isRowSelected(row, {}))
                painter.drawRoundedRect(QRectF(line).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }

    // The outline runs along the row's grid lines, which a repaint of the
    // changed cells leaves out: the whole line of each row is repainted.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override
    {
        QTableView::selectionChanged(selected, deselected);
        for (const QItemSelection *change : {&selected, &deselected})
            for (const QItemSelectionRange &range : *change)
                viewport()->update(QRect(0, rowViewportPosition(range.top()) - 1, viewport()->width(),
                                         rowViewportPosition(range.bottom()) + rowHeight(range.bottom())
                                             - rowViewportPosition(range.top()) + 2));
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // The editor's Return, which it leaves to its parent, comes here too.
        if (returnKey_.pressed(event->key(), event->isAutoRepeat(), state() == EditingState) && launch) {
            launch();
            return;
        }
        QTableView::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent *event) override
    {
        returnKey_.released(event->key(), event->isAutoRepeat());
        QTableView::keyReleaseEvent(event);
    }

private:
    WorklistReturnKey returnKey_;
};

// The narrowest a column may become: its own minimum, or room for the widest
// value it usually shows between the cell's insets, whichever is wider.
int minimumWidth(int column, const QFontMetrics &metrics)
{
    const WorklistModel::Width width = WorklistModel::width(column);
    if (!width.widest)
        return width.minimum;
    constexpr int insets = 4 + 4 + 2;
    return std::max(width.minimum, metrics.horizontalAdvance(QString::fromUtf8(width.widest)) + insets);
}

// A window-modal alert over the launcher with a title and a message, both
// plain text (they may hold names the user typed or that came from files).
QMessageBox *plainAlert(QWidget *parent, const QString &title, const QString &message)
{
    auto *alert = new QMessageBox(parent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    return alert;
}

} // namespace launcherscreen_parts

StudyDatabaseLauncher::StudyDatabaseLauncher(Workspace &model, StudyFilters &filters, LauncherEnvironment environment,
                                             QWidget *parent)
    : QWidget(parent), model_(model), environment_(std::move(environment))
{
    startRoads(filters);
    buildTable();
    buildEmptyState();
    arrangeScreen();
    connectState();
    qApp->installEventFilter(this);

    republish();
    showSortIndicator();
    refreshChrome();
    followPreviewedStudy();
    ImportNoticesSheet::follow(noticesSheet_, model_, this);
}

// The launcher's state and the roads that work on it: reports, series
// previews, export and the removable-media watch.
void StudyDatabaseLauncher::startRoads(StudyFilters &filters)
{
    state_ = new LauncherState(model_, *environment_.database, filters, *environment_.albumKey,
                               DefaultsFlag::standard(QString::fromLatin1(LauncherListing::byNameKey), false), this);
    state_->launching().studyLoader = environment_.services.studyLoader;
    if (environment_.services.reports.fillTemplate) {
        // The screen's report jobs: their busy flag and sentences are the launcher's.
        reports_ = new ReportRoad(*environment_.database, environment_.services.reports, nullptr, this);
        connect(reports_, &ReportRoad::busyChanged, this, [this] { state_->status().setBusy(reports_->busy()); });
        connect(reports_, &ReportRoad::messageChanged, this, [this] { state_->status().setMessage(reports_->message()); });
    }
    previewState_ = new SeriesPreviewState(*state_, UserDefaults::standard(), this);
    seriesDICOMExport = [this](const StudyRecord &record, const SeriesIndex &series) {
        exportStudies({record}, series);
    };
    setAcceptDrops(true);
    exportRoad_ = new ExportRoad(*state_,
                                 {environment_.services.exportChooser, environment_.services.authenticate,
                                  environment_.services.exporter, {}}, this);
    if (environment_.services.volumes) {
        StationPreferences &preferences =
            environment_.preferences ? *environment_.preferences : StationPreferences::shared();
        mediaWatch_ = new MediaWatch(*state_, *environment_.services.volumes, preferences,
                                     [this](const QStringList &roots) {
                                         importItems(roots);
                                         return !run_.isNull();
                                     },
                                     this);
    }
}

// The worklist table, its columns, its delegate and what its clicks do.
void StudyDatabaseLauncher::buildTable()
{
    rows_ = new WorklistModel(this);
    auto *table = new launcherscreen_parts::WorklistTable(this);
    table_ = table;
    table->launch = [this] { launchSelection(); };
    table_->setModel(rows_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Study rows drag onto the album tabs.
    table_->setDragEnabled(true);
    table_->setDragDropMode(QAbstractItemView::DragOnly);
    table_->setDefaultDropAction(Qt::CopyAction);
    table_->verticalHeader()->hide();
    table_->setShowGrid(true);
    table_->setWordWrap(false);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setHighlightSections(false);
    int tableWidth = 0;
    minimumWidths_.assign(WorklistModel::columns, 0);
    for (int column = 0; column < WorklistModel::columns; ++column) {
        minimumWidths_[std::size_t(column)] = launcherscreen_parts::minimumWidth(column, table_->fontMetrics());
        table_->setColumnWidth(column, std::max(WorklistModel::width(column).ideal, minimumWidths_[std::size_t(column)]));
        tableWidth += minimumWidths_[std::size_t(column)];
    }
    table_->horizontalHeader()->setMinimumSectionSize(34);
    table_->horizontalHeader()->setStretchLastSection(true);
    // The sorted column shows its arrow, pointing its way.
    table_->horizontalHeader()->setSortIndicatorShown(true);
    state_->listing().minimumStudyTableWidth = std::max(870, tableWidth);
    auto *delegate = new WorklistDelegate(
        [this](int column, const QString &rowID, const QString &text) {
            const QString key = column == WorklistModel::comment ? MetadataEdit::comment : MetadataEdit::studyType;
            // Refused text stays in the editor to be mended; the cell keeps what it stored last.
            if (const std::optional<QString> refusal = MetadataEdit::cellRefusal(key, text)) {
                state_->status().setMessage(refusal);
                return;
            }
            if (column == WorklistModel::comment)
                environment_.database->setComment(text, rowID);
            else if (column == WorklistModel::studyType)
                environment_.database->setStudyType(text, rowID);
        },
        this);
    table_->setItemDelegate(delegate);
    connect(delegate, &WorklistDelegate::chevronClicked, this, [this](int row) {
        if (row >= 0 && row < int(rows_->rows().size()))
            state_->listing().toggleExpanded(rows_->rows()[std::size_t(row)].id());
    });
    connect(delegate, &WorklistDelegate::statusClicked, this, [this](int row, const QRect &cell) {
        if (row >= 0 && row < int(rows_->rows().size()))
            showStatusMenu(rows_->rows()[std::size_t(row)].record().id,
                           table_->viewport()->mapToGlobal(cell.bottomLeft()));
    });
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        if (pendingReset_)
            QMetaObject::invokeMethod(this, &StudyDatabaseLauncher::republish, Qt::QueuedConnection);
    });
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (const std::optional<LauncherSortKey> key = WorklistModel::sortKey(column))
            state_->listing().sortBy(*key);
        // The header moves its arrow on every click, "Report" too: it shows the state's order.
        showSortIndicator();
    });
    connect(table_, &QAbstractItemView::doubleClicked, this, [this] { launchSelection(); });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &StudyDatabaseLauncher::showRowMenu);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StudyDatabaseLauncher::selectionFromTable);
}

// The empty state, which lies over the table.
void StudyDatabaseLauncher::buildEmptyState()
{
    empty_ = new QWidget(table_->viewport());
    auto *emptyLayout = new QVBoxLayout(empty_);
    auto *symbol = new QLabel(empty_);
    const QColor secondary = secondaryTextColor(*this);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::image(QStringLiteral("tray"), QSizeF(40, 40), secondary,
                                                            devicePixelRatioF())));
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    emptyTitle_ = new QLabel(empty_);
    emptyTitle_->setTextFormat(Qt::PlainText);
    QFont titleFont = workstationFont(workstationHeadline);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 4);
    titleFont.setBold(true);
    emptyTitle_->setFont(titleFont);
    emptyText_ = new QLabel(empty_);
    emptyText_->setTextFormat(Qt::PlainText);
    for (QLabel *label : {symbol, emptyTitle_, emptyText_}) {
        label->setAlignment(Qt::AlignHCenter);
        emptyLayout->addWidget(label, 0, Qt::AlignHCenter);
    }
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Tiles, header, the worklist column beside the series preview, and the
// status line, top to bottom.
void StudyDatabaseLauncher::arrangeScreen()
{
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTileRow());
    layout->addWidget(divider);
    layout->addWidget(buildHeader());
    // The worklist column (album tabs over the table) beside or above the series preview.
    auto *worklist = new QWidget(this);
    auto *worklistLayout = new QVBoxLayout(worklist);
    worklistLayout->setContentsMargins(0, 0, 0, 0);
    worklistLayout->setSpacing(0);
    albumTabs_ = new AlbumTabStrip(*state_, worklist);
    worklistLayout->addWidget(albumTabs_);
    auto *tabDivider = new QFrame(worklist);
    tabDivider->setFrameShape(QFrame::HLine);
    tabDivider->setFrameShadow(QFrame::Plain);
    worklistLayout->addWidget(tabDivider);
    worklistLayout->addWidget(table_, 1);
    seriesPreview_ = new LauncherSeriesPreview(previewState_->selection(), LauncherThumbnailCache::shared(), this);
    seriesPreview_->action = [this](SeriesPreviewAction action, const StudyRecord &record,
                                    const SeriesIndex &series) { performSeriesAction(action, record, series); };
    seriesPreview_->canPerform = [this](SeriesPreviewAction action) {
        return action != SeriesPreviewAction::dicom || static_cast<bool>(seriesDICOMExport);
    };
    workArea_ = new LauncherWorkArea(*previewState_, worklist, seriesPreview_, this);
    layout->addWidget(workArea_, 1);
    tableDividers_ = new TableDividers(
        *table_,
        [this](int column) {
            return double(minimumWidths_[std::size_t(std::clamp(column, 0, int(WorklistModel::columns) - 1))]);
        },
        // The worklist never asks for less than the 870 points it starts with.
        [this](double width) { previewState_->reportMinimumTableWidth(std::max(870.0, width)); }, this);
    layout->addWidget(buildStatusLine());
    setMinimumSize(int(std::max(865.0, state_->listing().minimumStudyTableWidth)), 520);
}

// What the screen follows of the state, the preview, the export road and the
// workspace.
void StudyDatabaseLauncher::connectState()
{
    connect(&state_->listing(), &LauncherListing::rowsChanged, this, &StudyDatabaseLauncher::republish);
    connect(&state_->listing(), &LauncherListing::rowsChanged, this, &StudyDatabaseLauncher::showSortIndicator);
    connect(&state_->listing(), &LauncherListing::selectionChanged, this, [this] {
        if (syncingSelection_)
            return;
        // Selection set by the state (an import's studies): shown in the table.
        syncingSelection_ = true;
        QItemSelection selection;
        for (int row = 0; row < int(rows_->rows().size()); ++row)
            if (state_->listing().selection().contains(rows_->rows()[std::size_t(row)].id()))
                selection.select(rows_->index(row, 0), rows_->index(row, WorklistModel::columns - 1));
        table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        syncingSelection_ = false;
        revealImported();
        refreshChrome();
    });
    connect(&state_->status(), &LauncherStatus::busyChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(exportRoad_, &ExportRoad::runningChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(exportRoad_, &ExportRoad::progressChanged, this, &StudyDatabaseLauncher::showProgress);
    connect(&state_->status(), &LauncherStatus::messageChanged, this, [this] {
        refreshChrome();
        ImportNoticesSheet::follow(runNoticesSheet_, *state_, this);
    });
    connect(&model_, &Workspace::sessionChanged, this, [this] {
        refreshChrome();
        ImportNoticesSheet::follow(noticesSheet_, model_, this);
    });
    connect(&model_, &Workspace::imageChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(search_, &QLineEdit::textChanged, &state_->listing(), &LauncherListing::setQuery);
    connect(&state_->listing(), &LauncherListing::filtersChanged, this, &StudyDatabaseLauncher::refreshChrome);
    connect(state_, &LauncherState::sheetChanged, this, &StudyDatabaseLauncher::followSheet);
    connect(&state_->editing(), &LauncherEditing::editRecordChanged, this, &StudyDatabaseLauncher::followEditRecord);
    connect(&state_->albums(), &LauncherAlbumTabs::pendingAlbumChanged, this, &StudyDatabaseLauncher::followPendingAlbum);
    connect(&state_->listing(), &LauncherListing::selectionChanged, this, &StudyDatabaseLauncher::followPreviewedStudy);
    connect(&state_->listing(), &LauncherListing::rowsChanged, this, &StudyDatabaseLauncher::followPreviewedStudy);
    connect(previewState_, &SeriesPreviewState::seriesDetailsChanged, this,
            &StudyDatabaseLauncher::followSeriesDetails);
    connect(previewState_, &SeriesPreviewState::pendingSeriesChanged, this,
            &StudyDatabaseLauncher::followPendingSeries);
    connect(previewState_, &SeriesPreviewState::minimumTableWidthChanged, this, [this] {
        setMinimumSize(int(std::max(865.0, std::ceil(state_->listing().minimumStudyTableWidth))), 520);
    });
    imageExportTick_ = new QTimer(this);
    imageExportTick_->setInterval(100);
    connect(imageExportTick_, &QTimer::timeout, this, &StudyDatabaseLauncher::showSeriesExportProgress);
    connect(&state_->deleting(), &LauncherDeleting::deletionChanged, this, &StudyDatabaseLauncher::followDeletion);
    connect(&state_->merging(), &LauncherMerging::mergeSelectionChanged, this, &StudyDatabaseLauncher::followMergeSelection);
    connect(&state_->launching(), &LauncherLaunching::compareRecordChanged, this, &StudyDatabaseLauncher::followCompareRecord);
}

StudyDatabaseLauncher::~StudyDatabaseLauncher()
{
    qApp->removeEventFilter(this);
    // A running import stops with the screen; the catalogue keeps what it ingested.
    if (run_)
        run_->cancel();
    // So does a series image export; its staging folder is removed on the pool.
    if (imageExport_)
        imageExport_->stop.request_stop();
    exportRoad_->cancel();
}

ImportNoticesSheet *StudyDatabaseLauncher::noticesSheet() const
{
    return noticesSheet_ ? noticesSheet_ : runNoticesSheet_;
}

LauncherTile *StudyDatabaseLauncher::tile(const QString &title) const
{
    for (LauncherTile *tile : {settingsTile_, importTile_, exportTile_, launchTile_, editTile_, deleteTile_,
                               filterTile_, reportTile_, helpTile_})
        if (tile && tile->text() == title)
            return tile;
    return nullptr;
}

QWidget *StudyDatabaseLauncher::buildTileRow()
{
    auto *outer = new QWidget(this);
    auto *outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(15, 9, 15, 9);
    auto *row = new LauncherTileRow(outer);
    row->setObjectName(QStringLiteral("tileRow"));
    auto *tiles = new QHBoxLayout(row);
    tiles->setContentsMargins(8, 8, 8, 8);
    tiles->setSpacing(7);
    const LauncherServices &services = environment_.services;
    if (services.showSettings) {
        settingsTile_ = new LauncherTile(QStringLiteral("Settings"), row);
        connect(settingsTile_, &QAbstractButton::clicked, this, [this] { environment_.services.showSettings(); });
        tiles->addWidget(settingsTile_);
    }
    importTile_ = new LauncherTile(QStringLiteral("Import"), row);
    connect(importTile_, &QAbstractButton::clicked, this, &StudyDatabaseLauncher::chooseImport);
    tiles->addWidget(importTile_);
    if (exportRoad_->available()) {
        exportTile_ = new LauncherTile(QStringLiteral("Export"), row);
        connect(exportTile_, &QAbstractButton::clicked, this, &StudyDatabaseLauncher::toggleExportPopover);
        tiles->addWidget(exportTile_);
    }
    launchTile_ = new LauncherTile(QStringLiteral("Launch"), row);
    connect(launchTile_, &QAbstractButton::clicked, this, &StudyDatabaseLauncher::launchSelection);
    tiles->addWidget(launchTile_);
    editTile_ = new LauncherTile(QStringLiteral("Edit"), row);
    connect(editTile_, &QAbstractButton::clicked, this, [this] { state_->editing().editSelectedStudy(); });
    tiles->addWidget(editTile_);
    deleteTile_ = new LauncherTile(QStringLiteral("Delete"), row);
    connect(deleteTile_, &QAbstractButton::clicked, this, [this] { state_->deleting().askToDelete(state_->listing().selectedStudies()); });
    tiles->addWidget(deleteTile_);
    filterTile_ = new LauncherTile(QStringLiteral("Filter"), row);
    connect(filterTile_, &QAbstractButton::clicked, this, &StudyDatabaseLauncher::toggleFilterPopover);
    tiles->addWidget(filterTile_);
    if (reports_) {
        reportTile_ = new LauncherTile(QStringLiteral("Report"), row);
        connect(reportTile_, &QAbstractButton::clicked, this, &StudyDatabaseLauncher::toggleReportPopover);
        tiles->addWidget(reportTile_);
    }
    tiles->addStretch(1);
    tiles->addSpacing(10);
    if (services.showUserGuide) {
        helpTile_ = new LauncherTile(QStringLiteral("Help"), row);
        connect(helpTile_, &QAbstractButton::clicked, this, [this] { environment_.services.showUserGuide(); });
        tiles->addWidget(helpTile_);
    }
    outerLayout->addWidget(row);
    tileRow_ = outer;
    return outer;
}

QWidget *StudyDatabaseLauncher::buildHeader()
{
    header_ = new QWidget(this);
    auto *layout = new QHBoxLayout(header_);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto *symbol = new QLabel(header_);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::image(
        QStringLiteral("magnifyingglass"), QSizeF(14, 14), secondaryTextColor(*this), devicePixelRatioF())));
    search_ = new QLineEdit(header_);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Search studies"));
    spinner_ = new QProgressBar(header_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    resume_ = new QPushButton(QStringLiteral("Resume viewer"), header_);
    connect(resume_, &QPushButton::clicked, this, [this] { model_.databaseVisible.set(false); });
    layout->addWidget(symbol);
    layout->addWidget(search_, 1);
    layout->addWidget(spinner_);
    createAlbum_ = new QPushButton(QStringLiteral("Create Album"), header_);
    connect(createAlbum_, &QPushButton::clicked, this, [this] { state_->albums().createAlbum(); });
    layout->addWidget(resume_);
    layout->addWidget(createAlbum_);
    return header_;
}

QWidget *StudyDatabaseLauncher::buildStatusLine()
{
    auto *line = new QWidget(this);
    line->setMinimumHeight(30);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(14, 4, 14, 4);
    count_ = new QLabel(line);
    count_->setTextFormat(Qt::PlainText);
    importing_ = new QLabel(line);
    importing_->setTextFormat(Qt::PlainText);
    progress_ = new QProgressBar(line);
    progress_->setObjectName(QStringLiteral("importProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), line);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_->cancel();
        exportRoad_->cancel();
        if (reports_ && reports_->busy())
            reports_->cancel();
        if (imageExport_)
            imageExport_->stop.request_stop();
    });
    message_ = new QLabel(line);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 2 + 2);
    for (QLabel *label : {count_, importing_, message_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(*this));
        label->setPalette(palette);
    }
    layout->addWidget(count_);
    layout->addWidget(importing_);
    layout->addWidget(progress_);
    layout->addWidget(cancel_);
    // The notices of the last import run open in the sheet the workstation
    // shows its own in.
    notices_ = new QPushButton(line);
    notices_->setFlat(true);
    notices_->hide();
    connect(notices_, &QPushButton::clicked, this, [this] { state_->status().setImportNoticesShown(true); });
    layout->addStretch(1);
    layout->addWidget(message_, 2);
    layout->addWidget(notices_);
    return line;
}

void StudyDatabaseLauncher::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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

void StudyDatabaseLauncher::republish()
{
    const std::vector<LauncherRow> &rows = state_->listing().rowList();
    bool sameIDs = rows.size() == rows_->rows().size();
    for (std::size_t i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows[i].id() == rows_->rows()[i].id();
    // A reset would close an open editor under the user's typing: it waits
    // until the editor closes.
    const bool editing = table_->viewport()->findChild<QLineEdit *>() != nullptr;
    if (!sameIDs && editing) {
        pendingReset_ = true;
        return;
    }
    pendingReset_ = false;
    const int studies = int(state_->listing().studyRows().size());
    const bool reset = rows_->publish(rows, state_->listing().expanded());
    refreshReportCells();
    count_->setText(countedNoun(studies, u"study", u"studies"));

    // Rows no longer listed leave the selection: the selected rows are those listed.
    QSet<QString> kept;
    for (const LauncherRow &row : state_->listing().selectedRows())
        kept.insert(row.id());
    if (kept != state_->listing().selection())
        state_->listing().setSelection(kept);
    else if (reset)
        Q_EMIT state_->listing().selectionChanged();

    empty_->setVisible(studies == 0);
    const auto unusable = [this] {
        return DatabaseFolderNotice::check(FileSystem::folderOf(environment_.database->file()),
                                           StationConfiguration::defaults().databasePath);
    };
    if (environment_.database->worklist().empty()) {
        if (const std::optional<DatabaseFolderNotice> notice = unusable()) {
            emptyTitle_->setText(QString::fromUtf8(DatabaseFolderNotice::title));
            emptyText_->setText(notice->text());
        } else {
            emptyTitle_->setText(QStringLiteral("No studies imported"));
            emptyText_->setText(QStringLiteral("Import a DICOM folder to add studies."));
        }
    } else if (state_->albums().showsEmptyAlbum()) {
        emptyTitle_->setText(QStringLiteral("Empty album"));
        emptyText_->setText(QStringLiteral("Drag study rows from All Studies onto this album tab."));
    } else {
        emptyTitle_->setText(QStringLiteral("No matching studies"));
        emptyText_->setText(QStringLiteral("Adjust the search or filters."));
    }
    placeEmptyState();
    refreshChrome();
}

void StudyDatabaseLauncher::showSortIndicator()
{
    QHeaderView *header = table_->horizontalHeader();
    const std::vector<LauncherSort> &sort = state_->listing().sort();
    if (sort.empty()) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(WorklistModel::columnOf(sort.front().key),
                             sort.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void StudyDatabaseLauncher::placeEmptyState()
{
    empty_->adjustSize();
    empty_->move(std::max(0, (table_->viewport()->width() - empty_->width()) / 2),
                 std::max(0, (table_->viewport()->height() - empty_->height()) / 3));
}

void StudyDatabaseLauncher::selectionFromTable()
{
    if (syncingSelection_)
        return;
    QSet<QString> ids;
    for (const QModelIndex &index : table_->selectionModel()->selectedRows())
        if (index.row() < int(rows_->rows().size()))
            ids.insert(rows_->rows()[std::size_t(index.row())].id());
    syncingSelection_ = true;
    state_->listing().setSelection(ids);
    syncingSelection_ = false;
    refreshChrome();
}

void StudyDatabaseLauncher::refreshChrome()
{
    const bool disabled = state_->status().busy() || model_.loading();
    tileRow_->setEnabled(!disabled);
    header_->setEnabled(!disabled);
    table_->setEnabled(!disabled);
    seriesPreview_->setEnabled(!disabled);
    workArea_->divider()->setEnabled(!disabled);
    spinner_->setVisible(state_->status().busy());
    resume_->setVisible(model_.primaryVolume() != nullptr || !model_.references().empty());
    const std::vector<LauncherRow> selected = state_->listing().selectedRows();
    launchTile_->setEnabled(selected.size() == 1 || canCompare(selected));
    editTile_->setEnabled(state_->editing().canEditSelection());
    deleteTile_->setEnabled(state_->listing().selectedStudyCount() > 0);
    if (exportTile_)
        exportTile_->setEnabled(state_->listing().selectedStudyCount() > 0);
    filterTile_->setActive(state_->listing().filtersActive());
    message_->setText(state_->status().message().value_or(QString()));
    message_->setVisible(state_->status().message().has_value());
    notices_->setText(countedNoun(state_->status().importNotices().size(), u"import notice", u"import notices"));
    notices_->setVisible(!state_->status().importNotices().isEmpty());
    showProgress();
}

void StudyDatabaseLauncher::showProgress()
{
    if (imageExport_) {
        showSeriesExportProgress();
        return;
    }
    const bool exporting = exportRoad_->running();
    const bool running = !run_.isNull() || exporting;
    // A report job: a busy bar and "Cancel".
    const bool reporting = !running && reports_ && reports_->busy();
    importing_->setVisible(running);
    progress_->setVisible(running || reporting);
    cancel_->setVisible(running || reporting);
    if (reporting)
        progress_->setRange(0, 0);
    if (!running)
        return;
    if (exporting) {
        const DatabaseFiles::ExportProgress progress = exportRoad_->progress();
        importing_->setText(QStringLiteral("Exporting"));
        if (progress.total <= 0) {
            progress_->setRange(0, 0);
        } else {
            progress_->setRange(0, progress.total);
            progress_->setValue(std::clamp(progress.done, 0, progress.total));
        }
        return;
    }
    const ImportRun::Status &status = run_->status();
    QString name = status.itemName;
    if (status.items > 1)
        name += QStringLiteral(" (%1 of %2)").arg(status.item).arg(status.items);
    importing_->setText(name);
    if (status.progress.stage == ImportProgress::Stage::finding || status.progress.total <= 0) {
        progress_->setRange(0, 0);
    } else {
        // Counts of files fit an int only up to a point: scaled to thousandths.
        const double fraction = std::clamp(double(status.progress.done) / double(status.progress.total), 0.0, 1.0);
        progress_->setRange(0, 1000);
        progress_->setValue(int(fraction * 1000.0));
    }
}

bool StudyDatabaseLauncher::armed() const
{
    return !state_->status().busy() && !model_.loading();
}

void StudyDatabaseLauncher::chooseImport()
{
    if (!armed() || !environment_.services.itemChooser)
        return;
    const QPointer<StudyDatabaseLauncher> self(this);
    UserDefaults &defaults = UserDefaults::standard();
    const QString start =
        ImportFolder::startFolder(defaults.string(QString::fromLatin1(ImportFolder::lastFolderKey)), QDir::homePath());
    environment_.services.itemChooser->choose(this, start, [self, &defaults](const QStringList &paths) {
        if (!self)
            return;
        if (const QString folder = ImportFolder::lastFolder(paths); !folder.isEmpty())
            defaults.setString(QString::fromLatin1(ImportFolder::lastFolderKey), folder);
        self->importItems(paths);
    });
}

void StudyDatabaseLauncher::importItems(const QStringList &paths)
{
    if (!armed())
        return;
    run_ = ImportRun::start(*state_, paths, environment_.services.importer);
    if (!run_)
        return;
    connect(run_, &ImportRun::progressChanged, this, &StudyDatabaseLauncher::showProgress);
    connect(run_, &ImportRun::ended, this, [this] {
        run_.clear();
        // The imported studies are selected; the first is scrolled to once it is listed.
        revealImport_ = true;
        revealImported();
        refreshChrome();
    });
    refreshChrome();
}

void StudyDatabaseLauncher::revealImported()
{
    if (!revealImport_)
        return;
    const std::vector<LauncherRow> &selected = state_->listing().selectedRows();
    if (selected.empty())
        return;
    if (const std::optional<int> row = rows_->rowOf(selected.front().id())) {
        table_->scrollTo(rows_->index(*row, 0));
        revealImport_ = false;
    }
}

void StudyDatabaseLauncher::launchSelection()
{
    const std::vector<LauncherRow> rows = state_->listing().selectedRows();
    std::optional<QString> seriesID;
    if (rows.size() == 1 && rows.front().series)
        seriesID = rows.front().series->id;
    state_->launching().launch(rows, seriesID);
}

QMenu *StudyDatabaseLauncher::rowMenu() const
{
    return rowMenu_;
}

RowMenuHandlers StudyDatabaseLauncher::rowMenuHandlers()
{
    RowMenuHandlers handlers = RowMenu::stateHandlers(*state_);

    // Exports and the file manager.
    handlers.exportStudies = [this](const std::vector<StudyRecord> &studies) { exportStudies(studies, std::nullopt); };
    handlers.anonymizeAndExport = [this](const std::vector<StudyRecord> &studies) {
        anonymizeAndExport(studies, std::nullopt);
    };
    handlers.reveal = [this](const StudyRecord &study) { revealInFileManager(study); };

    // Reports: "Write Report" lists the templates as they are now.
    if (reports_) {
        const QPointer<StudyDatabaseLauncher> self(this);
        handlers.reportTemplates = [self](const StudyRecord &study) {
            if (!self)
                return std::vector<RowMenuEntry>();
            self->reports_->refreshTemplates();
            return ReportTemplateEntries::entries(self->reports_->templates(), study,
                                                  [self](const QString &path, const StudyRecord &record) {
                                                      if (self)
                                                          self->writeReport(path, record);
                                                  });
        };
        handlers.attachReport = [self](const StudyRecord &study) {
            if (self)
                self->attachReport(study);
        };
    }

    return handlers;
}

void StudyDatabaseLauncher::showRowMenu(const QPoint &viewportPosition)
{
    if (!armed())
        return;
    const QModelIndex index = table_->indexAt(viewportPosition);
    if (!index.isValid() || index.row() >= int(rows_->rows().size()))
        return;
    const QString clicked = rows_->rows()[std::size_t(index.row())].id();
    QSet<QString> ids = state_->listing().selection();
    if (!ids.contains(clicked)) {
        ids = {clicked};
        state_->listing().setSelection(ids);
    }
    const std::vector<RowMenuEntry> entries = RowMenu::entries(*state_, ids, rowMenuHandlers());
    if (entries.empty())
        return;
    if (rowMenu_)
        rowMenu_->close();
    rowMenu_ = RowMenuView::build(entries, this);
    rowMenu_->popup(table_->viewport()->mapToGlobal(viewportPosition));
}

bool StudyDatabaseLauncher::acceptsDrops() const
{
    return armed();
}

void StudyDatabaseLauncher::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrops() && !launcherscreen_parts::localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void StudyDatabaseLauncher::dropEvent(QDropEvent *event)
{
    const QStringList paths = launcherscreen_parts::localFiles(event->mimeData());
    if (!acceptsDrops() || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    importItems(paths);
}

bool StudyDatabaseLauncher::textHasFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)
        || qobject_cast<QAbstractSpinBox *>(focus))
        return true;
    const auto *box = qobject_cast<QComboBox *>(focus);
    return box && box->isEditable();
}

bool StudyDatabaseLauncher::modalShown() const
{
    if (QApplication::activeModalWidget())
        return true;
    for (const QDialog *dialog : window()->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    return false;
}

bool StudyDatabaseLauncher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == table_->viewport() && event->type() == QEvent::Resize)
        placeEmptyState();
    // A click in the table ends the preview's series selection; the table still takes it.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        previewState_->tableClick();
    if (startsAction(watched, event)) {
        state_->status().beginAction();
        // The user moved on: an import listed late does not pull the view away.
        revealImport_ = false;
    }
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != window() || !isVisible())
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    LauncherKeyPress press;
    press.key = key->key();
    press.modifiers = key->modifiers();
    press.autoRepeat = key->isAutoRepeat();
    press.armed = armed();
    press.windowActive = window()->isActiveWindow();
    press.modalShown = modalShown();
    press.textFocus = textHasFocus();
    const LauncherKeyAction action = decideLauncherKey(press);
    if (action == LauncherKeyAction::pass)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken here before any action of the window: the press follows.
        event->accept();
        return true;
    }
    if (action == LauncherKeyAction::openImport)
        chooseImport();
    else if (action == LauncherKeyAction::requestDeletion)
        requestDeletion();
    return true;
}

bool StudyDatabaseLauncher::startsAction(QObject *watched, QEvent *event) const
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool key = event->type() == QEvent::KeyPress;
    if (!press && !key)
        return false;
    // The filter sees the event before its widget does, so the message goes
    // before the action can put its own.
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || !isVisible() || !isAncestorOf(target))
        return false;
    // Selecting the message's own text keeps it, and so does opening the
    // notices it announces.
    for (const QWidget *kept : {static_cast<QWidget *>(message_), static_cast<QWidget *>(notices_)})
        if (target == kept || kept->isAncestorOf(target))
            return false;
    if (!key)
        return true;
    const auto *keyEvent = static_cast<const QKeyEvent *>(event);
    switch (keyEvent->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default: return !keyEvent->isAutoRepeat();
    }
}

AlbumEditorSheet *StudyDatabaseLauncher::albumEditor() const
{
    return albumEditor_;
}

QMessageBox *StudyDatabaseLauncher::albumAlert() const
{
    return albumAlert_;
}

FilterPopover *StudyDatabaseLauncher::filterPopover() const
{
    return filterPopover_;
}

void StudyDatabaseLauncher::toggleFilterPopover()
{
    if (filterPopover_ && filterPopover_->isVisible()) {
        filterPopover_->close();
        return;
    }
    filterPopover_ = new FilterPopover(*state_, *filterTile_, {}, this);
    filterPopover_->open();
}

void StudyDatabaseLauncher::followSheet()
{
    const std::optional<QString> &sheet = state_->sheet();
    const bool albumSheet =
        sheet && (*sheet == QStringLiteral("Create Album") || *sheet == QStringLiteral("Edit Album"));
    if (albumEditor_)
        albumEditor_->dismiss();
    if (summarySheet_)
        summarySheet_->dismiss();
    if (sheet && *sheet == QStringLiteral("Study report")) {
        summarySheet_ = new StudySummarySheet(*state_, environment_.services.chooseSummaryFile, this);
        summarySheet_->open();
        return;
    }
    if (!albumSheet)
        return;
    albumEditor_ = new AlbumEditorSheet(*state_, this);
    albumEditor_->open();
}

StudyEditSheet *StudyDatabaseLauncher::editSheet() const
{
    return editSheet_;
}

void StudyDatabaseLauncher::followEditRecord()
{
    const std::optional<StudyRecord> &record = state_->editing().editRecord();
    if (!record) {
        // A sheet that is closing already ended the edit itself.
        if (editSheet_ && editSheet_->isVisible())
            editSheet_->close();
        return;
    }
    if (editSheet_)
        return;
    editSheet_ = new StudyEditSheet(*state_, *record, this);
    editSheet_->open();
}

void StudyDatabaseLauncher::followPendingAlbum()
{
    const std::optional<StudyAlbum> &album = state_->albums().pendingAlbum();
    // An alert that is closing (deleted later) does not count.
    if (!album || (albumAlert_ && albumAlert_->isVisible()))
        return;
    // The name is the user's own text: never read as markup.
    QMessageBox *alert = launcherscreen_parts::plainAlert(this, QStringLiteral("Delete album?"), album->name);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete Album"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    const StudyAlbum pending = *album;
    connect(remove, &QPushButton::clicked, this, [this, pending] { state_->albums().deleteAlbum(pending); });
    connect(alert, &QMessageBox::finished, this, [this] { state_->albums().setPendingAlbum(std::nullopt); });
    albumAlert_ = alert;
    alert->open();
}

QMenu *StudyDatabaseLauncher::statusMenu() const
{
    return statusMenu_;
}

void StudyDatabaseLauncher::showStatusMenu(const QString &studyID, const QPoint &at)
{
    std::optional<StudyRecord> record;
    for (const StudyRecord &candidate : environment_.database->worklist())
        if (candidate.id == studyID)
            record = candidate;
    if (!record)
        return;
    if (statusMenu_)
        statusMenu_->close();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(QStringLiteral("Set status"));
    QPointer<StudyDatabase> database(environment_.database);
    const auto store = [database, studyID](const StatusCell::Choice &choice) {
        if (database)
            database->setStatusForStudy(choice.name, choice.rgb, studyID);
    };
    for (const StatusColors::BuiltIn &status : StatusColors::builtIn()) {
        QPixmap dot(12, 12);
        dot.fill(Qt::transparent);
        {
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(status.color.red, status.color.green, status.color.blue));
            painter.drawEllipse(QRectF(0.5, 0.5, 11, 11));
        }
        const QString name = status.name;
        connect(menu->addAction(QIcon(dot), name), &QAction::triggered, this,
                [store, name] { store(StatusCell::builtIn(name)); });
    }
    connect(menu->addAction(QStringLiteral("Custom…")), &QAction::triggered, this, [this, database, studyID, at] {
        if (!database)
            return;
        for (const StudyRecord &candidate : database->worklist())
            if (candidate.id == studyID) {
                auto *editor = new CustomStatusEditor(
                    candidate,
                    [database, studyID](const QString &name, StatusRGB color) {
                        if (database) {
                            const StatusCell::Choice choice = StatusCell::custom(name, color);
                            database->setStatusForStudy(choice.name, choice.rgb, studyID);
                        }
                    },
                    this);
                customStatus_ = editor;
                editor->move(at);
                editor->open();
                return;
            }
    });
    menu->addSeparator();
    QAction *clear = menu->addAction(QStringLiteral("Clear Status"));
    clear->setEnabled(StatusCell::canClear(*record));
    connect(clear, &QAction::triggered, this, [store] { store(StatusCell::clear()); });
    statusMenu_ = menu;
    menu->popup(at);
}

CustomStatusEditor *StudyDatabaseLauncher::customStatusEditor() const
{
    return customStatus_;
}

ExportPopover *StudyDatabaseLauncher::exportPopover() const
{
    return exportPopover_;
}

void StudyDatabaseLauncher::toggleExportPopover()
{
    if (exportPopover_ && exportPopover_->isVisible()) {
        exportPopover_->close();
        return;
    }
    if (!exportTile_)
        return;
    // The series preview's selection: the one selected series row of the worklist.
    const std::optional<ExportMenuSeries> series =
        exportMenuSeries(state_->listing().selectedStudies(), ExportPreviewSelection{previewState_->selection().studyID,
                                                                           previewState_->selection().seriesID()});
    ExportPopover::Actions actions;
    // The selection is taken when the entry is chosen: an empty one only closes.
    actions.exportStudies = [this] { exportStudies(state_->listing().selectedStudies(), std::nullopt); };
    actions.exportAnonymizedStudies = [this] { anonymizeAndExport(state_->listing().selectedStudies(), std::nullopt); };
    actions.exportSeries = [this](const ExportMenuSeries &chosen) { exportStudies({chosen.study}, chosen.series); };
    actions.exportAnonymizedSeries = [this](const ExportMenuSeries &chosen) {
        anonymizeAndExport({chosen.study}, chosen.series);
    };
    exportPopover_ = new ExportPopover(series, actions, *exportTile_, this);
    exportPopover_->open();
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
    const QPointer<LauncherState> state(state_);
    revealStudy(record, opener, [state](std::optional<QString> failure) {
        if (state && failure)
            state->status().setMessage(failure);
    });
}

ReportPopover *StudyDatabaseLauncher::reportPopover() const
{
    return reportPopover_;
}

StudySummarySheet *StudyDatabaseLauncher::summarySheet() const
{
    return summarySheet_;
}

void StudyDatabaseLauncher::toggleReportPopover()
{
    if (!reports_ || !reportTile_)
        return;
    if (reportPopover_ && reportPopover_->isVisible()) {
        reportPopover_->close();
        return;
    }
    // A template put into the folder meanwhile is listed at once.
    reports_->refreshTemplates();
    const std::vector<StudyRecord> studies = state_->listing().selectedStudies();
    std::optional<StudyRecord> study;
    if (studies.size() == 1)
        study = studies.front();
    ReportPopover::Actions actions;
    const QPointer<StudyDatabaseLauncher> self(this);
    actions.writeReport = [self](const QString &path, const StudyRecord &record) {
        if (self)
            self->writeReport(path, record);
    };
    actions.addTemplates = [self] {
        if (self)
            self->importReportTemplates();
    };
    actions.attachReport = [self](const StudyRecord &record) {
        if (self)
            self->attachReport(record);
    };
    actions.showSummary = [self] {
        if (self)
            self->state_->setSheet(QStringLiteral("Study report"));
    };
    reportPopover_ =
        new ReportPopover(reports_->templates(), study, int(studies.size()), std::move(actions), *reportTile_, this);
    reportPopover_->open();
}

void StudyDatabaseLauncher::writeReport(const QString &templatePath, const StudyRecord &study)
{
    if (!reports_ || !armed())
        return;
    // Each command's sentence replaces the last, even when it reads the same.
    reports_->setMessage(std::nullopt);
    reports_->writeReport(templatePath, study);
}

QStringList StudyDatabaseLauncher::chooseReportFiles(const QString &filter, bool several, const QString &prompt)
{
    if (environment_.services.chooseReportFiles)
        return environment_.services.chooseReportFiles(this, filter, several, prompt);
    QFileDialog panel(this);
    panel.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setNameFilter(filter);
    if (!prompt.isEmpty())
        panel.setLabelText(QFileDialog::Accept, prompt);
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedFiles();
}

void StudyDatabaseLauncher::attachReport(const StudyRecord &study)
{
    if (!reports_ || !armed())
        return;
    const QStringList chosen = chooseReportFiles(QStringLiteral("Reports (*.docx *.pdf *.pages)"), false,
                                                 QStringLiteral("Attach"));
    if (chosen.isEmpty() || !armed())
        return;
    reports_->setMessage(std::nullopt);
    reports_->attachExistingReport(chosen.front(), study);
}

void StudyDatabaseLauncher::importReportTemplates()
{
    if (!reports_ || !armed())
        return;
    const QStringList chosen = chooseReportFiles(QStringLiteral("Report templates (*.docx *.pages)"), true, QString());
    if (chosen.isEmpty() || !armed())
        return;
    reports_->importTemplates(chosen);
}

void StudyDatabaseLauncher::openReport(const StudyReport &report)
{
    if (!reports_)
        return;
    reports_->setMessage(std::nullopt);
    reports_->openAttachedReport(report);
}

ReportCell *StudyDatabaseLauncher::reportCell(int row) const
{
    return qobject_cast<ReportCell *>(table_->indexWidget(rows_->index(row, WorklistModel::report)));
}

void StudyDatabaseLauncher::refreshReportCells()
{
    if (!reports_)
        return;
    const QPointer<StudyDatabaseLauncher> self(this);
    for (int row = 0; row < int(rows_->rows().size()); ++row) {
        const LauncherRow &line = rows_->rows()[std::size_t(row)];
        const QModelIndex index = rows_->index(row, WorklistModel::report);
        const std::vector<StudyReport> reports =
            line.isStudyRow() ? line.record().reports.value_or(std::vector<StudyReport>()) : std::vector<StudyReport>();
        auto *shown = qobject_cast<ReportCell *>(table_->indexWidget(index));
        if (reports.empty()) {
            if (shown)
                table_->setIndexWidget(index, nullptr);
            continue;
        }
        if (shown && shown->reports() == reports)
            continue;
        table_->setIndexWidget(index, new ReportCell(reports, [self](const StudyReport &report) {
            if (self)
                self->openReport(report);
        }));
    }
}

// --- the series preview ------------------------------------------------------

void StudyDatabaseLauncher::followPreviewedStudy()
{
    seriesPreview_->setRecord(previewState_->previewedStudy());
}

void StudyDatabaseLauncher::requestDeletion()
{
    if (!previewState_->requestSeriesDeletion())
        state_->deleting().requestDeletion();
}

void StudyDatabaseLauncher::performSeriesAction(SeriesPreviewAction action, const StudyRecord &record,
                                                const SeriesIndex &series)
{
    switch (action) {
    case SeriesPreviewAction::open:
        state_->launching().launch({LauncherRow(record, std::nullopt, series)}, series.id);
        return;
    case SeriesPreviewAction::dicom:
        if (seriesDICOMExport)
            seriesDICOMExport(record, series);
        return;
    case SeriesPreviewAction::images:
        chooseSeriesImageExport(series);
        return;
    case SeriesPreviewAction::tags:
        previewState_->setSeriesDetails(SeriesDetails{series});
        return;
    }
}

SeriesTagViewer *StudyDatabaseLauncher::tagViewer() const
{
    return tagViewer_;
}

void StudyDatabaseLauncher::followSeriesDetails()
{
    const std::optional<SeriesDetails> &details = previewState_->seriesDetails();
    if (!details) {
        if (tagViewer_ && tagViewer_->isVisible())
            tagViewer_->close();
        return;
    }
    if (tagViewer_)
        return;
    tagViewer_ = new SeriesTagViewer(*details, this);
    // Every way of closing the sheet ends the state that shows it.
    connect(tagViewer_, &QDialog::finished, this, [this] { previewState_->setSeriesDetails(std::nullopt); });
    tagViewer_->open();
}

QMessageBox *StudyDatabaseLauncher::seriesAlert() const
{
    return seriesAlert_;
}

void StudyDatabaseLauncher::followPendingSeries()
{
    const std::optional<SeriesIndex> &series = previewState_->pendingSeries();
    if (!series || (seriesAlert_ && seriesAlert_->isVisible()))
        return;
    // The name is the file's own text: never read as markup.
    QMessageBox *alert =
        launcherscreen_parts::plainAlert(this, QStringLiteral("Remove series from the database?"), series->name);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete Series"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    const SeriesIndex pending = *series;
    connect(remove, &QPushButton::clicked, this, [this, pending] { previewState_->removeSeries(pending); });
    connect(alert, &QMessageBox::finished, this, [this] { previewState_->setPendingSeries(std::nullopt); });
    seriesAlert_ = alert;
    alert->open();
}

void StudyDatabaseLauncher::chooseSeriesImageExport(const SeriesIndex &series)
{
    if (!armed() || imageExport_)
        return;
    const QString start = ExportFolder::start().value_or(QString());
    const QPointer<StudyDatabaseLauncher> self(this);
    auto done = [self, series](std::optional<SeriesImageDestination> destination) {
        if (self && destination && !destination->folder.isEmpty())
            self->exportSeriesImages(series, destination->folder, destination->png);
    };
    if (environment_.services.seriesImageChooser)
        environment_.services.seriesImageChooser(this, start, std::move(done));
    else
        SeriesImagePanel::choose(this, start, std::move(done));
}

void StudyDatabaseLauncher::exportSeriesImages(const SeriesIndex &series, const QString &folder, bool png)
{
    if (!armed() || imageExport_)
        return;
    auto running = std::make_shared<ImageExport>();
    running->total = series.frameCount();
    imageExport_ = running;
    state_->status().setBusy(true);
    imageExportTick_->start();
    showProgress();
    struct Outcome {
        bool ok = false;
        QString text;
    };
    runInBackground(
        QThreadPool::globalInstance(), this,
        [series, folder, png, running]() -> Outcome {
            try {
                const QString made = SeriesImageExport::exportSeriesImages(
                    series, folder, png, running->stop.get_token(), [running](std::int64_t written, std::int64_t total) {
                        running->written = written;
                        running->total = total;
                    });
                return {true, made};
            } catch (const ImportError &error) {
                return {false, error.message};
            } catch (const std::bad_alloc &) {
                return {false, QStringLiteral("Not enough memory to export the series images.")};
            }
        },
        [this, running, folder](Outcome outcome) {
            if (imageExport_ != running)
                return;
            if (outcome.ok)
                ExportFolder::remember(folder);
            imageExport_.reset();
            imageExportTick_->stop();
            state_->status().setMessage(outcome.ok ? QStringLiteral("Exported series images to ") + QFileInfo(outcome.text).fileName()
                                          : outcome.text);
            state_->status().setBusy(false);
            refreshChrome();
        });
}

void StudyDatabaseLauncher::showSeriesExportProgress()
{
    if (!imageExport_) {
        showProgress();
        return;
    }
    importing_->setText(QStringLiteral("Exporting series images"));
    importing_->setVisible(true);
    progress_->setVisible(true);
    cancel_->setVisible(true);
    const std::int64_t total = imageExport_->total;
    const std::int64_t written = imageExport_->written;
    if (total <= 0) {
        progress_->setRange(0, 0);
        return;
    }
    const double fraction = std::clamp(double(written) / double(total), 0.0, 1.0);
    progress_->setRange(0, 1000);
    progress_->setValue(int(fraction * 1000.0));
}

QMessageBox *StudyDatabaseLauncher::deleteAlert() const
{
    return deleteAlert_;
}

QMessageBox *StudyDatabaseLauncher::mergeAlert() const
{
    return mergeAlert_;
}

ComparePickerSheet *StudyDatabaseLauncher::comparePicker() const
{
    return comparePicker_;
}

void StudyDatabaseLauncher::followDeletion()
{
    if (!state_->deleting().deletePresented()) {
        if (deleteAlert_ && deleteAlert_->isVisible())
            deleteAlert_->close();
        return;
    }
    // An alert that is closing (deleted later) does not count.
    if (deleteAlert_ && deleteAlert_->isVisible())
        return;
    const std::size_t n = state_->deleting().studiesToDelete().size();
    QMessageBox *alert =
        launcherscreen_parts::plainAlert(this, LauncherDeleting::deleteTitle(n), LauncherDeleting::deleteMessage(n));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(LauncherDeleting::deleteButton(n), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { state_->deleting().cancelDeletion(); });
    connect(remove, &QPushButton::clicked, this, [this] { state_->deleting().deleteStudies(); });
    connect(alert, &QMessageBox::finished, this, [this] { state_->deleting().dismissDeletion(); });
    deleteAlert_ = alert;
    alert->open();
}

void StudyDatabaseLauncher::followMergeSelection()
{
    const std::vector<StudyRecord> &studies = state_->merging().mergeSelection();
    if (studies.empty()) {
        if (mergeAlert_ && mergeAlert_->isVisible())
            mergeAlert_->close();
        return;
    }
    if (mergeAlert_ && mergeAlert_->isVisible())
        return;
    QMessageBox *alert = launcherscreen_parts::plainAlert(this, LauncherMerging::mergeTitle(studies.size()),
                                                          LauncherMerging::mergeMessage(studies));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *merge = alert->addButton(QStringLiteral("Merge Studies"), QMessageBox::AcceptRole);
    alert->setDefaultButton(cancel);
    const std::vector<StudyRecord> presented = studies;
    connect(merge, &QPushButton::clicked, this, [this, presented] {
        // The alert is gone before the merge starts.
        state_->merging().setMergeSelection({});
        state_->merging().merge(presented);
    });
    connect(alert, &QMessageBox::finished, this, [this] { state_->merging().setMergeSelection({}); });
    mergeAlert_ = alert;
    alert->open();
}

void StudyDatabaseLauncher::followCompareRecord()
{
    const std::optional<StudyRecord> &record = state_->launching().compareRecord();
    if (!record) {
        if (comparePicker_ && comparePicker_->isVisible())
            comparePicker_->close();
        return;
    }
    if (comparePicker_ && comparePicker_->isVisible())
        return;
    const StudyRecord current = *record;
    const QPointer<LauncherState> state(state_);
    auto *sheet = new ComparePickerSheet(current, environment_.database->worklist(),
                                         [state, current](const StudyRecord &picked) {
                                             if (state)
                                                 state->launching().launchPair(picked, current);
                                         },
                                         this);
    connect(sheet, &QDialog::finished, this, [this] { state_->launching().setCompareRecord(std::nullopt); });
    comparePicker_ = sheet;
    sheet->open();
}
