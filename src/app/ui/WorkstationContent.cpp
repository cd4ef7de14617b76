/*
 * Lays out the workstation screen and keeps it matched to the tab that the main workspace shows.
 * chooseVisibleWorkspace() picks that tab's workspace; commandHost() is the one commands act on,
 * which differs when an export lies over an oblique tab. The grid and the command column remember
 * what they were built for, and followGrid() and followExportOverTab() rebuild them only when that
 * no longer fits, then bind the keys again. Status and sheets are refreshed from the main
 * workspace's signals, and a timer drives playback in the visible workspace.
 */
#include "app/ui/WorkstationContent.h"

#include "app/StudyStatus.h"
#include "app/ui/AnnotationPresenter.h"
#include "app/ui/BatchSettings.h"
#include "app/ui/CommandToolbar.h"
#include "app/ui/FusionReviewSheet.h"
#include "app/ui/PlanarExportPanels.h"
#include "app/ui/Inspector.h"
#include "app/ui/PositionReadoutLabel.h"
#include "app/ui/ReferenceSheet.h"
#include "app/ui/SidebarSection.h"
#include "app/ui/WorkstationKeyView.h"
#include "launcher/ui/ImportNoticesSheet.h"
#include "platform/ui/WheelGuard.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"
#include "viewport/WorkspaceBrowserPort.h"
#include "grid/WorkspaceGridPort.h"
#include "viewport/WorkspacePaneModel.h"
#include "grid/ui/BatchExportView.h"
#include "viewport/ui/PaneFactory.h"
#include "viewport/ui/PlanarNMView.h"
#include "app/ui/ScanBadge.h"
#include "browser/ui/SeriesBrowserPanel.h"
#include "viewport/ui/SnapshotAnchor.h"
#include "viewport/ui/Viewport.h"
#include "viewport/ui/WindowCapture.h"
#include "viewport/ui/WorkspaceImages.h"
#include "grid/ui/WorkstationGrid.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The operations of the command column: the standard ones, the planar export
// over the window's dialogs and the PNG save of a pane over its save panel.
CommandDispatch::Operations workstationColumnOperations(StudyDatabase *database,
                                                        std::shared_ptr<ViewportCapture> capture, QWidget *column)
{
    CommandDispatch::Operations operations =
        CommandDispatch::standardOperations(database, std::move(capture), PlanarExportPanels::installed());
    // Wrapped only when there is something to wrap: an absent operation stays empty instead of
    // becoming a callable that invokes an empty function. The capture copies the standard
    // operation before the assignment replaces it, so the wrapper does not call itself.
    if (operations.exportPlanarView)
        operations.exportPlanarView = [column = QPointer<QWidget>(column), planar = operations.exportPlanarView](
                                          Workspace &windowWorkspace, Workspace &active, bool fromSave,
                                          CommandDispatch::Completion done) {
            // The alert, the save panel and the progress open over this
            // column's window, where the command was given.
            const PlanarExportPanels::DialogOwner owner(column);
            planar(windowWorkspace, active, fromSave, std::move(done));
        };
    operations.saveImage = [column = QPointer<QWidget>(column)](Workspace &active, CommandDispatch::Completion done) {
        const QPointer<Workspace> model(&active);
        // The save may still ask for a camera after the workspace has ended; it then gets a
        // default one.
        const auto camera = [model](Pane pane, QSizeF size) { return model ? model->views().camera(pane, size) : Camera(); };
        QFuture<std::optional<QString>> saved =
            ProjectionRenderer::savePNG(column ? column->window() : nullptr, active, camera);
        // The GPU finishes at once, the CPU ray caster on the pool.
        auto *context = new QObject(column);
        // The context is a child of the column, so the continuation runs on the column's thread
        // and is cancelled if the column is deleted first; done is not called in that case.
        // Otherwise the context removes itself after the result has arrived.
        saved.then(context, [context, done](const std::optional<QString> &failure) {
            context->deleteLater();
            if (done)
                done(failure);
        });
    };
    return operations;
}

// Dividers between the screen's regions: one pixel of a fixed grey in both
// themes, so that panes and columns keep their edges on any palette.
QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    // Without a frame shape the widget draws nothing of its own; the line is the background fill
    // in the Window colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(56, 56, 56));
    line->setPalette(palette);
    // Only the thickness is fixed; the layout stretches the line along its other direction.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

// A pane of a workspace shown on the screen. It reads its workspace through
// a model it owns, offers the CT window presets, and follows the window's
// overlay-text toggle, which hides and shows every pane's texts.
Viewport *screenPane(Workspace &workspace, Workspace *shown, Pane paneKind, bool selectedSlot, bool showsSwapHandle,
                     const CTWindowLibrary *ctWindows)
{
    // The pane refers to the model without owning it. destroyed is emitted after Viewport's own
    // destructor has run, so the model is still there during that destructor.
    auto *model = new WorkspacePaneModel(workspace);
    auto *pane = new Viewport(*model, paneKind, selectedSlot, showsSwapHandle);
    QObject::connect(pane, &QObject::destroyed, [model] { delete model; });
    // The environment is set as a whole, so it is read, changed in two fields and written back;
    // starting from an empty one would lose the pane's other settings.
    Viewport::Environment environment = pane->environment();
    environment.ctWindows = ctWindows;
    environment.textVisible = workspace.primaryViewportTextVisible();
    pane->setEnvironment(environment);
    // A slot's workspace may end before its pane does.
    const QPointer<Workspace> followed = &workspace;
    const auto followText = [pane, followed] {
        if (!followed)
            return;
        Viewport::Environment current = pane->environment();
        const bool visible = followed->primaryViewportTextVisible();
        // overlayChanged can arrive without a change of the text toggle; the pane is then left
        // alone.
        if (current.textVisible == visible)
            return;
        current.textVisible = visible;
        pane->setEnvironment(current);
    };
    pane->followAsLongAsThePane(QObject::connect(&workspace, &Workspace::overlayChanged, pane, followText));
    // A pane of an assigned slot listens to the shown tab too, but still reads the toggle from its
    // own workspace. The test avoids connecting twice when both are the same workspace.
    if (shown && shown != &workspace)
        pane->followAsLongAsThePane(QObject::connect(shown, &Workspace::overlayChanged, pane, followText));
    return pane;
}

} // namespace

WorkstationContent::WorkstationContent(Services services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), windowWorkspace_(services_.windowWorkspace)
{
    setMinimumSize(minimumContentSize);
    // Comes first because the column, the grid, the status bar and the annotation sheet below are
    // all built for the workspace chosen here.
    chooseVisibleWorkspace();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    tabBar_ = new ViewerTabBar(*windowWorkspace_, tabChrome_, this);
    stack->addWidget(tabBar_);
    stack->addLayout(buildMainRow(), 1);
    stack->addWidget(divider(Qt::Horizontal, this));
    statusBar_ = new StudyStatusBar(*windowWorkspace_, visibleWorkspace(), services_.closeStudy, this);
    stack->addWidget(statusBar_);
    // The sheet in which the Annotate tool's mark gets its text.
    annotations_ = new AnnotationPresenter(this);
    annotations_->follow(visibleWorkspace());
    followWindowWorkspace();
    followPreferences();
    startCine();
    // The keys of the screen and the window's study commands act through it.
    keyView_ = new WorkstationKeyView(this);
    connect(this, &WorkstationContent::studyFileStateChanged, keyView_, &WorkstationKeyView::fileStateChanged);
    bindKeyView();
    // The connections made above report only later changes, so the present state is shown once by
    // hand. The key view is already connected and receives a file state that differs from the
    // initial one.
    tabBar_->refresh();
    refreshStatus();
    refreshSheets();
}

QHBoxLayout *WorkstationContent::buildMainRow()
{
    auto *mainRow = new QHBoxLayout;
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(0);
    column_ = new QScrollArea(this);
    column_->setFixedWidth(columnWidth);
    column_->setFrameShape(QFrame::NoFrame);
    // The content takes the column's fixed width, so only its height can exceed the viewport and
    // only vertical scrolling is needed.
    column_->setWidgetResizable(true);
    column_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling the column past its pickers and sliders changes none of them.
    WheelGuard::install(*column_);
    buildColumn();
    mainRow->addWidget(column_);
    mainRow->addWidget(divider(Qt::Vertical, this));

    // The pane grid of `shown` fills the main area.
    gridArea_ = new QWidget(this);
    gridArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The layout must exist before buildGrid() is called, because that function adds its view
    // through gridArea_->layout().
    auto *gridLayout = new QVBoxLayout(gridArea_);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // The only stretch in the row: the grid gets all the width that the fixed column, the browser
    // and the dividers leave, and grows when the browser is hidden.
    mainRow->addWidget(gridArea_, 1);
    buildGrid();

    browserDivider_ = divider(Qt::Vertical, this);
    mainRow->addWidget(browserDivider_);
    // The series browser reads and acts on the window's main workspace.
    auto *browserPort = new WorkspaceBrowserPort(*windowWorkspace_, this);
    auto *browser = new SeriesBrowserPanel(*browserPort, this);
    browser->setFixedWidth(browserWidth);
    connect(browser, &SeriesBrowserPanel::referenceSheetRequested, this, &WorkstationContent::showReferenceSheet);
    browser_ = browser;
    mainRow->addWidget(browser_);
    return mainRow;
}

// All three signals come from the main workspace, even while another tab is visible; changes
// inside such a tab arrive through the connection made in chooseVisibleWorkspace().
void WorkstationContent::followWindowWorkspace()
{
    connect(windowWorkspace_, &Workspace::sessionChanged, this, [this] {
        refreshStatus();
        refreshSheets();
    });
    connect(windowWorkspace_, &Workspace::imageChanged, this, &WorkstationContent::refreshStatus);
    connect(windowWorkspace_, &Workspace::gridChanged, this, &WorkstationContent::followGrid);
}

void WorkstationContent::followGrid()
{
    // Held weakly: a tab that ended may leave its address to the next one.
    const QPointer<Workspace> before = shown_;
    chooseVisibleWorkspace();
    // Three reasons to rebuild: another visible workspace, another command host, or a switch
    // between grid and export preview. If none applies, as when the main workspace's grid changes
    // within the same tab, the panes stay and only the followers below are updated.
    if (shown_ != before || gridHost_ != &commandHost() || gridShowsExport_ != showsExportView())
        buildGrid();
    // The column has its own record because it depends on export mode, whereas the grid depends on
    // whether the preview shows.
    if (shown_ != before || columnHost_ != &commandHost() || columnInExportMode_ != inExportMode())
        buildColumn();
    bindKeyView();
    statusBar_->follow(visibleWorkspace());
    annotations_->follow(visibleWorkspace());
    tabBar_->refresh();
    refreshStatus();
}

void WorkstationContent::followPreferences()
{
    // Preference changes reach the workspace with the record before them.
    StationPreferences &preferences = StationPreferences::shared();
    // Copies the configuration while the old values are still current; by the time
    // configurationChanged arrives they have been replaced.
    connect(&preferences, &StationPreferences::configurationAboutToChange, this, [this] {
        previousConfiguration_ = std::make_unique<StationConfiguration>(StationPreferences::current());
    });
    connect(&preferences, &StationPreferences::configurationChanged, this, [this] {
        const StationConfiguration current = StationPreferences::current();
        // If no copy was taken beforehand, the current record stands in for the old one and the
        // workspace sees no difference.
        const StationConfiguration previous = previousConfiguration_ ? *previousConfiguration_ : current;
        previousConfiguration_.reset();
        windowWorkspace_->applyPreferenceChanges(previous, current);
        refreshStatus();
    });
}

void WorkstationContent::startCine()
{
    cineClock_.start();
    cineTimer_.setTimerType(Qt::PreciseTimer);
    // The timer only polls, about 62 times a second (1000 / 16). It runs whether or not anything
    // plays; cineTick() decides from the clock whether a step is due.
    cineTimer_.setInterval(16);
    connect(&cineTimer_, &QTimer::timeout, this, &WorkstationContent::cineTick);
    cineTimer_.start();
}

void WorkstationContent::bindKeyView()
{
    // Nothing can be bound until the constructor has created the key view.
    if (!keyView_)
        return;
    WorkstationKeyView::Binding binding;
    binding.shown = &commandHost();
    binding.windowWorkspace = windowWorkspace_;
    binding.ctWindows = services_.ctWindows;
    binding.closeStudy = services_.closeStudy;
    // The callbacks hold the screen weakly and look up the toolbar when they are called, so they
    // keep working after the column is rebuilt. Once the screen is gone no command counts as
    // provided and the file state is the default one.
    const QPointer<WorkstationContent> self(this);
    binding.isProvided = [self](WorkCommand command) {
        return self && self->studyToolbar_ && self->studyToolbar_->dispatch().isProvided(command);
    };
    binding.fileState = [self] { return self ? self->studyFileState() : StudyFileState{}; };
    keyView_->update(std::move(binding));
}

// The remaining child widgets are left to QWidget, which deletes them only after this class's
// members have been destroyed.
WorkstationContent::~WorkstationContent()
{
    // The sheets tell the screen when they go: they go while it is whole.
    delete referenceSheet_.data();
    delete annotations_;
}

QWidget *WorkstationContent::commandColumn() const
{
    return column_;
}

Inspector *WorkstationContent::inspector() const
{
    return inspector_;
}

CommandToolbar *WorkstationContent::studyToolbar() const
{
    return studyToolbar_;
}

CommandToolbar *WorkstationContent::viewToolbar() const
{
    return viewToolbar_;
}

BatchSettings *WorkstationContent::exportSettings() const
{
    return exportSettings_;
}

QDialog *WorkstationContent::noticesSheet() const
{
    return noticesSheet_;
}

QDialog *WorkstationContent::fusionSheet() const
{
    return fusionSheet_;
}

// Both conditions are needed: in export mode without the batch preview the ordinary grid stays in
// the main area.
bool WorkstationContent::showsExportView() const
{
    return inExportMode() && commandHost().tabs().isBatchPreview;
}

void WorkstationContent::buildExportView()
{
    Workspace &model = commandHost();
    Workspace &shown = visibleWorkspace();
    // Set only when an export lies over the visible oblique tab: the model is then that export and
    // obliqueHost the tab beneath it. Otherwise model and shown are the same workspace and there
    // is no host to pass.
    Workspace *obliqueHost = shown.tabs().exportOverOblique() ? &shown : nullptr;
    const CTWindowLibrary *ctWindows = services_.ctWindows;
    const QPointer<Workspace> shownTab = &shown;
    auto factory = [shownTab, ctWindows](Workspace &workspace, Pane pane) -> Viewport * {
        Viewport *view = screenPane(workspace, shownTab, pane, true, false, ctWindows);
        // Adds the accent colour to the environment that screenPane() prepared. The colour is read
        // as the pane is made, so later panes pick up a changed accent.
        Viewport::Environment environment = view->environment();
        environment.accent = currentAccentColor();
        view->setEnvironment(environment);
        return view;
    };
    exportView_ = new BatchExportView(model, *windowWorkspace_, obliqueHost, factory, gridArea_);
    gridArea_->layout()->addWidget(exportView_);
}

void WorkstationContent::buildGrid()
{
    if (grid_) {
        // The old grid lives on until the event loop deletes it, so it is detached and taken out
        // of the layout now. Its port is queued for deletion after it and therefore outlasts the
        // grid that refers to it.
        grid_->detach();
        gridArea_->layout()->removeWidget(grid_);
        grid_->deleteLater();
    }
    if (gridPort_)
        gridPort_->deleteLater();
    if (exportView_) {
        gridArea_->layout()->removeWidget(exportView_);
        exportView_->hide();
        exportView_->deleteLater();
    }
    // In export mode the export preview takes the grid's place.
    gridHost_ = &commandHost();
    // Recorded together with the host at the moment of building; both follow functions compare
    // against these two values to tell whether the main area still fits.
    gridShowsExport_ = showsExportView();
    if (gridShowsExport_) {
        buildExportView();
        return;
    }
    gridPort_ = new WorkspaceGridPort(visibleWorkspace(), *windowWorkspace_, this);
    grid_ = new WorkstationGrid(*gridPort_, gridFactories(), gridArea_);
    gridArea_->layout()->addWidget(grid_);
}

// The factories are called later, whenever the grid needs a widget. They hold the shown tab weakly
// because it can end first, and the main workspace by plain pointer because Workstation deletes
// its screens before that workspace.
GridViewFactories WorkstationContent::gridFactories() const
{
    const QPointer<Workspace> shown = shown_;
    Workspace *windowWorkspace = windowWorkspace_;
    GridViewFactories factories;
    const CTWindowLibrary *ctWindows = services_.ctWindows;
    factories.pane = [shown, windowWorkspace, ctWindows](const PaneRequest &request) -> QWidget * {
        if (!shown)
            return placeholderPane();
        Workspace *workspace = shown;
        // An assigned slot shows a workspace of its own. If the assignment is missing or empty by
        // now, the slot gets a placeholder instead of falling back to the shown tab, which would
        // put another study's image there.
        if (request.assigned) {
            const auto &assigned = shown->rows().assignedPanes();
            const auto found = assigned.find(request.slot);
            if (found == assigned.end() || !found->second)
                return placeholderPane();
            workspace = found->second.get();
        }
        auto *pane = screenPane(*workspace, shown, request.pane, request.selectedSlot, request.showsSwapHandle,
                                ctWindows);
        if (request.badgeRow)
            pane->setScanBadge(new ScanBadge(*windowWorkspace, *request.badgeRow));
        return pane;
    };
    // Changes the selection and the swap handle on an existing pane, so moving the selection does
    // not need a new pane. Widgets that are not viewports are passed over.
    factories.restylePane = [](QWidget *pane, const PaneRequest &request) {
        if (auto *view = qobject_cast<Viewport *>(pane)) {
            view->setSelectedSlot(request.selectedSlot);
            view->setShowsSwapHandle(request.showsSwapHandle);
        }
    };
    factories.emptyRowBadge = [windowWorkspace](int row) -> QWidget * { return new ScanBadge(*windowWorkspace, row); };
    // A slot showing a planar NM frame: its frame and playing state are the
    // slot workspace's, a click makes the slot active.
    factories.planar = [shown, windowWorkspace](int slot, const ReferenceSeries &series) -> QWidget * {
        if (!shown)
            return nullptr;
        const auto &assigned = shown->rows().assignedPanes();
        const auto found = assigned.find(slot);
        if (found == assigned.end() || !found->second)
            return nullptr;
        const QPointer<Workspace> row = found->second.get();
        const QPointer<Workspace> parent = shown;
        // Read once: the view keeps playing and stopping this pane even if the slot's focus moves
        // later.
        const Pane pane = row->focusedPane();
        // Frame and playing state stay in the slot's workspace and are read and written through
        // these pairs. After the workspace has ended, reading gives frame 0 and not playing, and
        // writing does nothing.
        PlanarNMView::Binding<int> index{[row] { return row ? row->referenceFrame() : 0; },
                                          [row](int frame) {
                                              if (row)
                                                  row->referenceFrame.set(frame);
                                          }};
        PlanarNMView::Binding<bool> playback{[row, pane] { return row && row->views().isPlaying(pane); },
                                             [row, pane](bool playing) {
                                                 if (row)
                                                     row->views().setPlaying(playing, pane);
                                             }};
        // The text toggle is passed as a plain value, so it is the setting at the time the view is
        // built.
        auto *view = new PlanarNMView(series, std::move(index), windowWorkspace->viewportTextVisible(), std::move(playback),
                                      [parent, slot] {
                                          if (parent)
                                              parent->rows().activeAssignment.set(slot);
                                      });
        // Frames stepped by the cine or the slot's chevrons redraw the view.
        QObject::connect(row, &Workspace::imageChanged, view, &PlanarNMView::indexChanged);
        // Key images find the viewer as the slot's focused pane.
        new SnapshotAnchor(row.data(), std::nullopt, view);
        return view;
    };
    return factories;
}

void WorkstationContent::buildColumn()
{
    // Built afresh for another visible workspace: the toolbars' own state
    // (popovers, the next caliper and shape) starts again with it.
    auto *content = new QWidget(column_);
    content->setFont(workstationFont(workstationBody));
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 6, 0, 6);
    stack->setSpacing(SidebarLayout::sectionSpacing);
    // Snapshot and the planar export take the pane from this window, the
    // key window when its command runs.
    const auto capture = std::make_shared<WindowCapture>(content);
    // The study tools take the visible workspace, while the view tools below take the command
    // host. With an export over an oblique tab, these tools get the oblique tab and the others the
    // export.
    studyToolbar_ = new CommandToolbar(*windowWorkspace_, visibleWorkspace(), {ToolSection::study},
                                       workstationColumnOperations(services_.database, capture, content), content);
    stack->addWidget(studyToolbar_);
    Workspace &host = commandHost();
    columnHost_ = &host;
    viewToolbar_ = new CommandToolbar(
        *windowWorkspace_, host,
        {ToolSection::view, ToolSection::navigation, ToolSection::analysis, ToolSection::reconstruction},
        workstationColumnOperations(services_.database, capture, content), content);
    stack->addWidget(viewToolbar_);
    // Outside export mode the inspector of the shown tab follows the
    // toolbars; in export mode the column belongs to the export settings.
    columnInExportMode_ = inExportMode();
    // The mode is stored just above, so that the follow functions can tell when the inspector and
    // the export settings have to change places.
    if (!columnInExportMode_) {
        inspector_ = new Inspector(*windowWorkspace_, host, services_.ctWindows, content);
        stack->addWidget(inspector_);
    } else if (host.tabs().isBatchPreview) {
        Workspace &workspace = visibleWorkspace();
        Workspace *obliqueHost = workspace.tabs().exportOverOblique() ? &workspace : nullptr;
        exportSettings_ = new BatchSettings(host, obliqueHost, content, windowWorkspace_, services_.database);
        stack->addWidget(exportSettings_);
    }
    stack->addStretch(1);
    // takeWidget() hands the old content over to the caller. It is given to the screen, so that it
    // still has an owner until the deferred deletion, and is not deleted at once because the
    // rebuild may have been started by one of its own buttons.
    if (QWidget *old = column_->takeWidget()) {
        old->hide();
        old->setParent(this);
        old->deleteLater();
    }
    column_->setWidget(content);
}

// Falls back to the main workspace, so callers always get a valid reference.
Workspace &WorkstationContent::visibleWorkspace() const
{
    return shown_ ? *shown_ : *windowWorkspace_;
}

// There are two ways into export mode: the main workspace shows its export tab, or an export was
// opened over the visible tab.
bool WorkstationContent::inExportMode() const
{
    return windowWorkspace_->tabs().showingExport() || visibleWorkspace().tabs().exportOverOblique();
}

// With an export over the visible oblique tab this is the export's workspace; in every other case
// it equals visibleWorkspace(). The address is compared with gridHost_ and columnHost_ to detect a
// change of target.
Workspace &WorkstationContent::commandHost() const
{
    Workspace &workspace = visibleWorkspace();
    return workspace.tabs().exportOverOblique() ? *workspace.tabs().exportOverOblique() : workspace;
}

ReferenceSheet *WorkstationContent::referenceSheet() const
{
    return referenceSheet_;
}

void WorkstationContent::showReferenceSheet(const ReferenceSeries &series)
{
    // The sheet shows one frame at a time: without frames there is nothing
    // to show.
    if (series.frames.empty())
        return;
    // The earlier sheet is hidden rather than closed, so it does not emit finished; its deferred
    // deletion happens when referenceSheet_ already points to the new sheet.
    if (referenceSheet_) {
        referenceSheet_->hide();
        referenceSheet_->deleteLater();
    }
    reference_ = series;
    auto *sheet = new ReferenceSheet(series, *windowWorkspace_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (referenceSheet_ == sheet)
            reference_.reset();
    });
    // When destroyed arrives, the weak pointer to the same sheet already reads null, hence the
    // second test. For a sheet that has been replaced the pointer holds the new one, neither test
    // passes and the new sheet's series is kept.
    connect(sheet, &QObject::destroyed, this, [this, sheet] {
        if (referenceSheet_ == sheet || !referenceSheet_)
            reference_.reset();
    });
    referenceSheet_ = sheet;
    sheet->open();
}

// The export tab takes precedence over the oblique tab. If the export flag is set but its
// workspace is missing, the main workspace is chosen and the oblique tab is not considered.
void WorkstationContent::chooseVisibleWorkspace()
{
    Workspace *chosen = windowWorkspace_;
    if (windowWorkspace_->tabs().showingExport()) {
        if (windowWorkspace_->tabs().exportTab())
            chosen = windowWorkspace_->tabs().exportTab().get();
    } else if (windowWorkspace_->tabs().showingObliqueTab()) {
        if (windowWorkspace_->tabs().obliqueTab())
            chosen = windowWorkspace_->tabs().obliqueTab().get();
    }
    shown_ = chosen;
    // An export opened over the shown oblique tab is announced by that tab.
    disconnect(shownGrid_);
    // The main workspace needs no connection here, as followWindowWorkspace() already listens to
    // it. The old connection is dropped first, so repeated calls do not leave several behind.
    if (chosen != windowWorkspace_)
        shownGrid_ = connect(chosen, &Workspace::gridChanged, this, &WorkstationContent::followExportOverTab);
}

// The visible workspace is the same as before; only the export on top of it can have come or gone.
// Both questions are answered before anything is rebuilt, and the keys are bound again only if a
// part was, since their target changes along with it.
void WorkstationContent::followExportOverTab()
{
    const bool grid = gridHost_ != &commandHost() || gridShowsExport_ != showsExportView();
    const bool column = columnHost_ != &commandHost() || columnInExportMode_ != inExportMode();
    if (grid)
        buildGrid();
    if (column)
        buildColumn();
    if (grid || column)
        bindKeyView();
}

// Describes the active slot of the visible workspace. The second flag asks for a volume and no
// reference series, the third for either of them and no snapshot under way: a slot with only a
// reference series gives false for the second and, when idle, true for the third.
StudyFileState WorkstationContent::studyFileState() const
{
    Workspace &workspace = visibleWorkspace().activeWorkspace();
    const bool image = workspace.primaryVolume() != nullptr && !workspace.referenceSeries();
    return {windowWorkspace_->studies().loading(), image,
            !windowWorkspace_->snapshotBusy() && (workspace.primaryVolume() != nullptr || workspace.referenceSeries().has_value())};
}

void WorkstationContent::refreshStatus()
{
    const StudyStatus status = StudyStatus::of(*windowWorkspace_, visibleWorkspace());
    statusBar_->showStatus(status);
    // With the browser hidden, the activity line moves into the status bar.
    browser_->setVisible(status.browserShown);
    browserDivider_->setVisible(status.browserShown);

    // Recomputed on each refresh but announced only when it differs from the last one, so
    // listeners are not called for every image change.
    const StudyFileState state = studyFileState();
    if (state != fileState_) {
        fileState_ = state;
        Q_EMIT studyFileStateChanged(state);
    }
}

void WorkstationContent::refreshSheets()
{
    ImportNoticesSheet::follow(noticesSheet_, *windowWorkspace_, this);
    FusionReviewSheet::follow(fusionSheet_, *windowWorkspace_, this);
}

void WorkstationContent::cineTick()
{
    // Elapsed nanoseconds as seconds, so 1,500,000,000 becomes 1.5. The frame rate is read at each
    // tick, and a changed preference therefore takes effect without restarting the timer.
    const double now = double(cineClock_.nsecsElapsed()) / 1e9;
    if (cine_.tick(now, StationPreferences::current().fps))
        visibleWorkspace().views().advancePlayback();
}
