/*
 * Builds the strip at the top of the launcher and keeps it in step with the launcher's state. The
 * constructor makes the tiles and the search line and connects each to a part of the state, to a
 * service or to one of the screen's actions; from then on a click or an edit goes straight there.
 * The way back is refresh(), which reads the state anew and remembers nothing, so it has to be
 * called after a change. Optional tiles stay null when left out, and a popover is made afresh each
 * time it opens.
 */
#include "launcher/ui/LauncherHeader.h"

#include "launcher/ExportMenu.h"
#include "launcher/ExportRoad.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherServices.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ReportRoad.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/ExportPopover.h"
#include "launcher/ui/FilterPopover.h"
#include "launcher/ui/LauncherReports.h"
#include "launcher/ui/LauncherTile.h"
#include "launcher/ui/ReportPopover.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace launcherheader_parts {

// What the report popover's entries do: the screen's report commands, and
// "Study report" as the state's sheet.
ReportPopover::Actions reportActions(LauncherReports *launcherReports, LauncherState &launcherState)
{
    // The entries hold guarded pointers, not plain ones: an entry chosen after the reports or the
    // state have been destroyed does nothing.
    ReportPopover::Actions actions;
    const QPointer<LauncherReports> reports(launcherReports);
    actions.writeReport = [reports](const QString &path, const StudyRecord &record) {
        if (reports)
            reports->writeReport(path, record);
    };
    actions.addTemplates = [reports] {
        if (reports)
            reports->importTemplates();
    };
    actions.attachReport = [reports](const StudyRecord &record) {
        if (reports)
            reports->attachReport(record);
    };
    const QPointer<LauncherState> state(&launcherState);
    actions.showSummary = [state] {
        if (state)
            state->setSheet(QStringLiteral("Study report"));
    };
    return actions;
}

} // namespace launcherheader_parts

// The state, the export road and the preview are kept by reference and the reports by plain
// pointer, so they must outlive the header. The services are read only while the tile row is
// built; what a tile needs of them is copied into its connection.
LauncherHeader::LauncherHeader(LauncherState &state, const LauncherServices &services, ExportRoad &exports,
                               LauncherReports *reports, SeriesPreviewState &preview, Actions actions,
                               QWidget *parent)
    : QWidget(parent), state_(state), exports_(exports), reports_(reports), preview_(preview),
      actions_(std::move(actions))
{
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTileRow(services));
    layout->addWidget(divider);
    layout->addWidget(buildSearchLine());
    // Has to come after buildSearchLine(), which creates search_. textChanged also fires when the
    // text is set by code, so the listing's query follows that as well as typing.
    connect(search_, &QLineEdit::textChanged, &state_.listing(), &LauncherListing::setQuery);
}

// Returns the outer widget, whose margins surround the painted row. That one is also kept as
// tileRow_, so disabling it covers every tile at once.
QWidget *LauncherHeader::buildTileRow(const LauncherServices &services)
{
    auto *outer = new QWidget(this);
    auto *outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(15, 9, 15, 9);
    auto *row = new LauncherTileRow(outer);
    row->setObjectName(QStringLiteral("tileRow"));
    auto *tiles = new QHBoxLayout(row);
    tiles->setContentsMargins(8, 8, 8, 8);
    tiles->setSpacing(7);
    // Tiles stand in the order of these calls, so moving a call moves its tile. The receiver is
    // the connection's context: once it is destroyed, the click no longer runs the function.
    const auto addTile = [row, tiles](const QString &title, QObject *receiver, std::function<void()> clicked) {
        auto *tile = new LauncherTile(title, row);
        connect(tile, &QAbstractButton::clicked, receiver, std::move(clicked));
        tiles->addWidget(tile);
        return tile;
    };
    // Without the service the tile is never made and its pointer stays null; the same goes for
    // Export, Report and Help below.
    if (services.showSettings)
        settingsTile_ = addTile(QStringLiteral("Settings"), this, services.showSettings);
    importTile_ = addTile(QStringLiteral("Import"), this, [this] { actions_.import(); });
    if (exports_.available())
        exportTile_ = addTile(QStringLiteral("Export"), this, [this] { toggleExportPopover(); });
    launchTile_ = addTile(QStringLiteral("Launch"), this, [this] { actions_.launch(); });
    editTile_ = addTile(QStringLiteral("Edit"), this, [this] { state_.editing().editSelectedStudy(); });
    // The selected studies are read at the click, not when the row is built, so the question is
    // about the selection of that moment.
    deleteTile_ = addTile(QStringLiteral("Delete"), this,
                          [this] { state_.deleting().askToDelete(state_.listing().selectedStudies()); });
    filterTile_ = addTile(QStringLiteral("Filter"), this, [this] { toggleFilterPopover(); });
    if (reports_)
        reportTile_ = addTile(QStringLiteral("Report"), this, [this] { toggleReportPopover(); });
    // The stretch pushes Help to the right end, and the fixed spacing keeps a gap of at least 10
    // before it when the window leaves the stretch no room.
    tiles->addStretch(1);
    tiles->addSpacing(10);
    if (services.showUserGuide)
        helpTile_ = addTile(QStringLiteral("Help"), this, services.showUserGuide);
    outerLayout->addWidget(row);
    tileRow_ = outer;
    return outer;
}

QWidget *LauncherHeader::buildSearchLine()
{
    searchLine_ = new QWidget(this);
    auto *layout = new QHBoxLayout(searchLine_);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto *symbol = new QLabel(searchLine_);
    symbol->setPixmap(QPixmap::fromImage(SymbolImage::image(
        QStringLiteral("magnifyingglass"), QSizeF(14, 14), secondaryTextColor(*this), devicePixelRatioF())));
    search_ = new QLineEdit(searchLine_);
    search_->setFrame(false);
    search_->setPlaceholderText(QStringLiteral("Search studies"));
    spinner_ = new QProgressBar(searchLine_);
    // A range from 0 to 0 makes Qt show a moving busy bar instead of a share done.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 10);
    resume_ = new QPushButton(QStringLiteral("Resume viewer"), searchLine_);
    // Only the workspace's flag is changed here; the header does not switch screens itself.
    connect(resume_, &QPushButton::clicked, this, [this] { state_.workspace().studies().databaseVisible.set(false); });
    layout->addWidget(symbol);
    layout->addWidget(search_, 1);
    layout->addWidget(spinner_);
    createAlbum_ = new QPushButton(QStringLiteral("Create Album"), searchLine_);
    connect(createAlbum_, &QPushButton::clicked, this, [this] { state_.albums().createAlbum(); });
    layout->addWidget(resume_);
    layout->addWidget(createAlbum_);
    return searchLine_;
}

// Finds a tile by its shown text, which must match exactly, capitals included. Tiles that were
// left out are null and are skipped.
LauncherTile *LauncherHeader::tile(const QString &title) const
{
    for (LauncherTile *tile : {settingsTile_, importTile_, exportTile_, launchTile_, editTile_, deleteTile_,
                               filterTile_, reportTile_, helpTile_})
        if (tile && tile->text() == title)
            return tile;
    return nullptr;
}

// Disables the two containers, not the single tiles. Qt remembers which children were disabled on
// their own, so a Delete tile that refresh() turned off stays off when the row is enabled again.
void LauncherHeader::setControlsEnabled(bool enabled)
{
    tileRow_->setEnabled(enabled);
    searchLine_->setEnabled(enabled);
}

void LauncherHeader::refresh()
{
    const Workspace &workspace = state_.workspace();
    spinner_->setVisible(state_.status().busy());
    // Offered as soon as there is something to go back to: a primary volume, or at least one study
    // reference.
    resume_->setVisible(workspace.primaryVolume() != nullptr || !workspace.studies().references().empty());
    const std::vector<LauncherRow> selected = state_.listing().selectedRows();
    // One selected row can be launched by itself; for any other number canCompare() decides.
    launchTile_->setEnabled(selected.size() == 1 || canCompare(selected));
    editTile_->setEnabled(state_.editing().canEditSelection());
    deleteTile_->setEnabled(state_.listing().selectedStudyCount() > 0);
    // The only optional tile touched here, hence the check; the tiles refreshed around it are
    // built in every case.
    if (exportTile_)
        exportTile_->setEnabled(state_.listing().selectedStudyCount() > 0);
    filterTile_->setActive(state_.listing().filtersActive());
}

FilterPopover *LauncherHeader::filterPopover() const
{
    return filterPopover_;
}

ExportPopover *LauncherHeader::exportPopover() const
{
    return exportPopover_;
}

ReportPopover *LauncherHeader::reportPopover() const
{
    return reportPopover_;
}

// A pointer that is set does not prove the popover is open, since a closed one may still await its
// deletion. Visibility is therefore asked too, and a hidden one is replaced by a new popover.
void LauncherHeader::toggleFilterPopover()
{
    if (filterPopover_ && filterPopover_->isVisible()) {
        filterPopover_->close();
        return;
    }
    filterPopover_ = new FilterPopover(state_, *filterTile_, {}, this);
    filterPopover_->open();
}

void LauncherHeader::toggleExportPopover()
{
    if (exportPopover_ && exportPopover_->isVisible()) {
        exportPopover_->close();
        return;
    }
    if (!exportTile_)
        return;
    // The series preview's selection: the one selected series row of the worklist.
    const std::optional<ExportMenuSeries> series = exportMenuSeries(
        state_.listing().selectedStudies(),
        ExportPreviewSelection{preview_.selection().studyID, preview_.selection().seriesID()});
    // The study entries read the selection when chosen, while the series entries are handed the
    // series that was worked out above when the popover opened.
    ExportPopover::Actions actions;
    // The selection is taken when the entry is chosen: an empty one only closes.
    actions.exportStudies = [this] { actions_.exportStudies(state_.listing().selectedStudies(), std::nullopt); };
    actions.exportAnonymizedStudies = [this] {
        actions_.anonymizeAndExport(state_.listing().selectedStudies(), std::nullopt);
    };
    // A series goes out as a list of its one study together with the series; the study entries
    // pass no series instead.
    actions.exportSeries = [this](const ExportMenuSeries &chosen) {
        actions_.exportStudies({chosen.study}, chosen.series);
    };
    actions.exportAnonymizedSeries = [this](const ExportMenuSeries &chosen) {
        actions_.anonymizeAndExport({chosen.study}, chosen.series);
    };
    exportPopover_ = new ExportPopover(series, actions, *exportTile_, this);
    exportPopover_->open();
}

void LauncherHeader::toggleReportPopover()
{
    if (!reports_ || !reportTile_)
        return;
    // Comes before the templates are read again, so closing the popover costs no look at the
    // folder.
    if (reportPopover_ && reportPopover_->isVisible()) {
        reportPopover_->close();
        return;
    }
    // A template put into the folder meanwhile is listed at once.
    reports_->road().refreshTemplates();
    const std::vector<StudyRecord> studies = state_.listing().selectedStudies();
    // Filled only when exactly one study is selected. With three selected the popover gets no
    // study and the count 3, with none selected no study and the count 0, so it can tell the two
    // cases apart.
    std::optional<StudyRecord> study;
    if (studies.size() == 1)
        study = studies.front();
    reportPopover_ = new ReportPopover(reports_->road().templates(), study, int(studies.size()), launcherheader_parts::reportActions(reports_, state_),
                                       *reportTile_, this);
    reportPopover_->open();
}
