/*
 * Turns toolbar commands into calls on the workspaces. A command enters through perform or
 * receiveShortcut, is checked against a new CommandContext and the operations supplied, and then
 * sets a tool, opens a popover or runs a private handler. Handlers either act on a workspace
 * directly or go through a callable in operations_. Asynchronous operations come back through
 * failureCompletion, which can outlive the dispatch. The popover actions skip perform and do their
 * own null tests.
 */
#include "app/CommandDispatch.h"

#include "base/ImportError.h"
#include "database/KeyImageSeries.h"
#include "database/StudyDatabase.h"

#include "volume/ReferenceSeries.h"
#include "volume/Volume.h"
#include "workspace/ViewportCapture.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <utility>

namespace {

// Whether every study the window shows is still in the catalogue.
bool isCatalogued(const StudyBrowserState &browser, const StudyDatabase &database)
{
    // The ids go into a set first, so the catalogue is walked once however many studies the window
    // has. A window without studies passes, because all_of is true for an empty range.
    QSet<QString> listed;
    for (const StudyRecord &record : database.records())
        listed.insert(record.id);
    const std::vector<BrowserStudy> &studies = browser.browserStudies();
    return std::all_of(studies.begin(), studies.end(),
                       [&listed](const BrowserStudy &study) { return listed.contains(study.id); });
}

} // namespace

// The active workspace is looked up once, so the fields of context.active all describe the same
// workspace and the same focused pane. Pane facts come from there, tool and link facts from the
// shown workspace, and loading, export and browser facts from the window's.
CommandContext commandContext(Workspace &windowWorkspace, Workspace &shown)
{
    CommandContext context;
    Workspace &active = shown.activeWorkspace();
    const Pane focused = active.focusedPane();
    CommandContext::Active &a = context.active;
    a.focusedPane = focused;
    a.hasPrimaryVolume = active.primaryVolume() != nullptr;
    a.hasAnatomy = active.anatomy() != nullptr;
    a.hasNuclear = active.nuclear() != nullptr;
    a.showsReferenceSeries = active.referenceSeries().has_value();
    a.referenceFrameCount = active.referenceSeries() ? int(active.referenceSeries()->frames.size()) : 0;
    a.focusedPaneHasVolume = active.volume(focused) != nullptr;
    a.showsDetectorView = active.showsDetectorView();
    a.focusedShowsProjection = active.views().showsProjection(focused);
    a.focusedPlaying = active.views().isPlaying(focused);
    a.focusedFlip = active.views().flip(focused);
    const auto slab = active.slabs().find(focused);
    // A pane without an entry in the slab table reads as thickness 0, which isSelected takes as no
    // slab.
    a.focusedSlabThickness = slab == active.slabs().end() ? 0.0f : slab->second.thickness;

    CommandContext::Shown &snapshot = context.shown;
    snapshot.tool = shown.marks().tool();
    snapshot.synchronized = shown.views().synchronized();
    snapshot.hasLinkedPanes = !shown.rows().linkedSelection().empty();
    snapshot.hasScanOffset = shown.rows().scanOffset().has_value();
    snapshot.referenceLines = shown.referenceLines();
    snapshot.isObliqueSession = shown.tabs().isObliqueSession;

    CommandContext::WindowWorkspace &facts = context.windowWorkspace;
    facts.loading = windowWorkspace.studies().loading();
    facts.snapshotBusy = windowWorkspace.snapshotBusy();
    facts.hasStudies = !windowWorkspace.studies().browserStudies().empty();
    facts.showsOrthogonalRows = windowWorkspace.rows().showsOrthogonalRows();
    facts.showingExport = windowWorkspace.tabs().showingExport();
    facts.browserVisible = windowWorkspace.studies().browserVisible();
    return context;
}

// The closure holds a QPointer and looks the pane up at each call, so it may outlive the workspace
// and sees later slab changes. A pane without an entry reads the same as a workspace that is gone.
SlabEdit::Read slabReader(Workspace &workspace, Pane pane)
{
    QPointer<Workspace> target(&workspace);
    return [target, pane] {
        if (!target)
            return SlabSettings::single();
        const auto found = target->slabs().find(pane);
        return found == target->slabs().end() ? SlabSettings::single() : found->second;
    };
}

SlabEdit::Write slabWriter(Workspace &workspace, Pane pane)
{
    QPointer<Workspace> target(&workspace);
    return [target, pane](const SlabSettings &slab) {
        // The table is changed through modify on the slabs member. Assigning by key replaces the
        // pane's entry or adds one where there was none.
        if (target)
            target->slabs.modify([&](std::map<Pane, SlabSettings> &table) { table[pane] = slab; });
    };
}

// Saving, the oblique tab, the export tab and the two comparison operations are set in every case;
// the others depend on the arguments. saveImage stays empty here, so until the caller fills it in,
// isProvided refuses save outside a detector view. Without a database a workspace is still saved,
// but the catalogue check is skipped.
CommandDispatch::Operations CommandDispatch::standardOperations(StudyDatabase *database,
                                                                std::shared_ptr<ViewportCapture> capture,
                                                                std::shared_ptr<PlanarExportWindow> planar)
{
    Operations operations;
    operations.saveWorkspace = [catalogue = QPointer<StudyDatabase>(database)](Workspace &windowWorkspace)
        -> std::optional<QString> {
        // A study deleted from the catalogue while it is open keeps nothing
        // on disk: like Snapshot, Save Workspace refuses it in the
        // catalogue's alert and writes no file.
        if (catalogue && !isCatalogued(windowWorkspace.studies(), *catalogue)) {
            catalogue->setError(keyimage::studyMissing);
            // The empty message tells CommandDispatch::saveWorkspace that the refusal has already
            // been announced, so it raises no second report.
            return QString();
        }
        try {
            windowWorkspace.saveWorkspace();
        } catch (const ImportError &error) {
            return error.message;
        }
        return std::nullopt;
    };
    if (database)
        operations.restoreWorkspace = [database](Workspace &windowWorkspace, Completion done) {
            windowWorkspace.restoreWorkspace(*database, false, std::move(done));
        };
    if (database && capture)
        operations.captureKeyImage = [database = QPointer<StudyDatabase>(database),
                                      capture](Workspace &windowWorkspace, Workspace &target) {
            if (database)
                windowWorkspace.captureKeyImage(target, *database, *capture);
        };
    // Both shared pointers are captured by value, so the operation keeps the capture and the
    // dialogs alive for as long as it exists itself.
    if (capture && planar)
        operations.exportPlanarView = [capture, planar](Workspace &, Workspace &active, bool fromSave,
                                                        Completion done) {
            // The dialogs and the capture live until the export ends.
            active.exportPlanarView(fromSave, *planar, *capture,
                                    [capture, planar, done](const std::optional<QString> &failure) {
                                        if (done)
                                            done(failure);
                                    });
        };
    operations.openObliqueSession = [](Workspace &windowWorkspace) { windowWorkspace.tabs().openObliqueSession(); };
    operations.openExportTab = [](Workspace &windowWorkspace, Workspace &source) {
        windowWorkspace.tabs().openExportTab(source);
    };
    operations.startComparison = [](Workspace &windowWorkspace, const PaneGridPreset &preset) {
        windowWorkspace.rows().startComparison(preset, {}, {});
    };
    operations.linkComparisonScans = [](Workspace &shown, bool atLandmarks) { shown.rows().linkComparisonScans(atLandmarks); };
    return operations;
}

// The state is held by reference and must outlive the dispatch. The workspaces are held by
// QPointer and may go first, after which commands are refused.
CommandDispatch::CommandDispatch(Workspace &windowWorkspace, Workspace &workspace, CommandToolbarState &state,
                                 Operations operations)
    : windowWorkspace_(&windowWorkspace), shown_(&workspace), state_(state), operations_(std::move(operations))
{
}

// The flag is cleared before the members are destroyed, so a completion that arrives during the
// teardown is refused just like one that arrives afterwards.
CommandDispatch::~CommandDispatch()
{
    *alive_ = false;
}

Workspace *CommandDispatch::windowWorkspace() const
{
    return windowWorkspace_;
}

Workspace *CommandDispatch::shown() const
{
    return shown_;
}

Workspace *CommandDispatch::active() const
{
    return shown_ ? &shown_->activeWorkspace() : nullptr;
}

// Once a workspace is gone this gives the default context, which is not an all-off state:
// synchronized and browserVisible are true in it. That is why isEnabled and isSelected test the
// pointers themselves first.
CommandContext CommandDispatch::context() const
{
    if (!windowWorkspace_ || !shown_)
        return {};
    return commandContext(*windowWorkspace_, *shown_);
}

// Save and batchExport change their operation with the view: in a detector view both need
// exportPlanarView, otherwise save needs saveImage and batchExport needs openExportTab. The split
// must match the one in the save and batchExport handlers, or a button would be enabled for an
// operation the handler does not use.
bool CommandDispatch::isProvided(WorkCommand command) const
{
    const Workspace *activeWorkspace = active();
    const bool detector = activeWorkspace && activeWorkspace->showsDetectorView();
    switch (command) {
    case WorkCommand::oblique:
        // An oblique tab sets its own flag; opening a tab needs the module.
        return (shown_ && shown_->tabs().isObliqueSession) || bool(operations_.openObliqueSession);
    case WorkCommand::save:
        return detector ? bool(operations_.exportPlanarView) : bool(operations_.saveImage);
    case WorkCommand::batchExport:
        return detector ? bool(operations_.exportPlanarView) : bool(operations_.openExportTab);
    case WorkCommand::snapshot: return bool(operations_.captureKeyImage);
    case WorkCommand::saveWorkspace: return bool(operations_.saveWorkspace);
    case WorkCommand::restoreWorkspace: return bool(operations_.restoreWorkspace);
    default: return true;
    }
}

bool CommandDispatch::isEnabled(WorkCommand command) const
{
    if (!windowWorkspace_ || !shown_)
        return false;
    return CommandAvailability::isEnabled(command, context()) && isProvided(command);
}

bool CommandDispatch::isSelected(WorkCommand command) const
{
    if (!windowWorkspace_ || !shown_)
        return false;
    return CommandAvailability::isSelected(command, context());
}

// The isEnabled test also proves that both workspace pointers are set, and the private handlers
// dereference them on that ground. A handler called from elsewhere needs the same check first.
// Tools and popover commands are dealt with before the switch, so they have no case in it.
bool CommandDispatch::perform(WorkCommand command)
{
    if (!isEnabled(command))
        return false;
    if (command == WorkCommand::measure || command == WorkCommand::roi || drawTool(command)) {
        // For measure and roi the state supplies the remembered tool, and supplies none while a
        // popup is open. Such a press changes nothing and gives false.
        const std::optional<DrawTool> tool = state_.toolOnPress(command);
        if (!tool)
            return false;
        shown_->marks().tool.set(*tool);
        return true;
    }
    if (CommandToolbarState::opensPopover(command)) {
        state_.openPopup(command);
        return true;
    }
    switch (command) {
    case WorkCommand::fit: fit(); break;
    case WorkCommand::sync: sync(); break;
    case WorkCommand::lines: lines(); break;
    case WorkCommand::flipVertical: flip(false); break;
    case WorkCommand::flipHorizontal: flip(true); break;
    case WorkCommand::reset: reset(); break;
    case WorkCommand::cine: cine(); break;
    case WorkCommand::orthogonal: orthogonal(); break;
    case WorkCommand::oblique: oblique(); break;
    case WorkCommand::mip: mip(); break;
    case WorkCommand::importStudy: importStudy(false); break;
    case WorkCommand::prior: importStudy(true); break;
    case WorkCommand::browser: browser(); break;
    case WorkCommand::save: save(); break;
    case WorkCommand::batchExport: batchExport(); break;
    case WorkCommand::snapshot: snapshot(); break;
    case WorkCommand::saveWorkspace: saveWorkspace(); break;
    case WorkCommand::restoreWorkspace: restoreWorkspace(); break;
    default: return false;
    }
    return true;
}

// The state sorts the text and this function acts on it. Only the perform outcome runs a command;
// for openPopover and unavailable the caller gets the outcome and nothing is run here. perform
// tests availability once more, so the callback passed to the state is not the only gate.
ShortcutOutcome CommandDispatch::receiveShortcut(const Workspace *posted, const QString &text)
{
    const ShortcutOutcome outcome = state_.receiveShortcut(
        posted, windowWorkspace_.data(), text, [this](WorkCommand command) { return isEnabled(command); });
    if (outcome.action == ShortcutAction::perform)
        perform(outcome.command);
    return outcome;
}

void CommandDispatch::fit()
{
    shown_->views().fitPanes();
}

void CommandDispatch::sync()
{
    shown_->views().syncPanes();
}

void CommandDispatch::lines()
{
    shown_->referenceLines.set(!shown_->referenceLines());
}

// Flip, cine and mip act on the active workspace, which may be a slot inside the shown one, while
// fit, sync, lines and reset act on the shown workspace.
void CommandDispatch::flip(bool horizontal)
{
    Workspace &workspace = *active();
    workspace.views().toggleFlip(workspace.focusedPane(), horizontal);
}

void CommandDispatch::reset()
{
    shown_->views().resetViews();
}

void CommandDispatch::cine()
{
    Workspace &workspace = *active();
    const Pane pane = workspace.focusedPane();
    workspace.views().setPlaying(!workspace.views().isPlaying(pane), pane);
}

void CommandDispatch::orthogonal()
{
    windowWorkspace_->rows().showOrthogonalViews(*active());
}

// Inside an oblique session the command sets the shown workspace's oblique flag to true and opens
// no further tab. Pressing it again leaves the flag true; it does not toggle.
void CommandDispatch::oblique()
{
    if (shown_->tabs().isObliqueSession) {
        shown_->oblique.set(true);
        return;
    }
    if (operations_.openObliqueSession)
        operations_.openObliqueSession(*windowWorkspace_);
}

void CommandDispatch::mip()
{
    active()->views().toggleProjection();
}

void CommandDispatch::importStudy(bool asComparison)
{
    windowWorkspace_->studies().chooseFolder(asComparison);
}

void CommandDispatch::browser()
{
    windowWorkspace_->studies().browserVisible.set(!windowWorkspace_->studies().browserVisible());
}

// A detector view goes to the planar export and returns, so saveImage is not reached for it. The
// true argument marks the export as started by Save; batchExport passes false to the same
// operation.
void CommandDispatch::save()
{
    Workspace &workspace = *active();
    if (workspace.showsDetectorView()) {
        if (operations_.exportPlanarView)
            operations_.exportPlanarView(*windowWorkspace_, workspace, true, failureCompletion());
        return;
    }
    if (operations_.saveImage)
        operations_.saveImage(workspace, failureCompletion());
}

void CommandDispatch::batchExport()
{
    Workspace &workspace = *active();
    if (workspace.showsDetectorView()) {
        if (operations_.exportPlanarView)
            operations_.exportPlanarView(*windowWorkspace_, workspace, false, failureCompletion());
        return;
    }
    if (operations_.openExportTab)
        operations_.openExportTab(*windowWorkspace_, workspace);
}

void CommandDispatch::snapshot()
{
    // A workspace held in exportOverOblique takes precedence over the shown one. The image then
    // comes from the active workspace of whichever was picked.
    Workspace *target = shown_->tabs().exportOverOblique() ? shown_->tabs().exportOverOblique().get() : shown_.data();
    if (operations_.captureKeyImage)
        operations_.captureKeyImage(*windowWorkspace_, target->activeWorkspace());
}

// The operation finishes before it returns, with three results: no value is success, an empty
// message is a refusal already announced, and any other message goes to reportFailure. Only
// success clears lastSnapshot and sets the saved message.
void CommandDispatch::saveWorkspace()
{
    if (!operations_.saveWorkspace)
        return;
    const QString saved = QStringLiteral("Workspace saved");
    if (const std::optional<QString> error = operations_.saveWorkspace(*windowWorkspace_)) {
        // An earlier save's success must not stand beside this failure; the
        // alert tells what went wrong.
        if (windowWorkspace_->snapshotMessage() == saved)
            windowWorkspace_->snapshotMessage.set(QString());
        if (!error->isEmpty())
            reportFailure(*error);
        return;
    }
    windowWorkspace_->lastSnapshot.set(std::nullopt);
    windowWorkspace_->snapshotMessage.set(saved);
}

void CommandDispatch::restoreWorkspace()
{
    if (!operations_.restoreWorkspace)
        return;
    // The completion may run after the window's workspace has gone, so it carries its own
    // QPointer. It does not use this dispatch, because failureCompletion runs the success part
    // without checking that the dispatch still exists.
    QPointer<Workspace> windowWorkspace = windowWorkspace_;
    operations_.restoreWorkspace(*windowWorkspace_, failureCompletion([windowWorkspace] {
                                     if (!windowWorkspace)
                                         return;
                                     windowWorkspace->lastSnapshot.set(std::nullopt);
                                     windowWorkspace->snapshotMessage.set(QStringLiteral("Workspace restored"));
                                 }));
}

// Wraps the end of an asynchronous operation. On success onSuccess runs whether or not the
// dispatch still exists, so it must not touch members of it. On failure the message is passed on
// only while the dispatch lives.
CommandDispatch::Completion CommandDispatch::failureCompletion(std::function<void()> onSuccess)
{
    // A weak pointer lets the completion notice the end of the dispatch without keeping the flag
    // alive. Below, an expired pointer and a flag set to false both count as gone.
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, onSuccess = std::move(onSuccess)](const std::optional<QString> &error) {
        // The workspace's own outcome stands even when the column is gone.
        if (!error) {
            if (onSuccess)
                onSuccess();
            return;
        }
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living)
            reportFailure(*error);
    };
}

// The message is stored before the callback runs, so a listener that reads the state finds it
// there. The callback is optional.
void CommandDispatch::reportFailure(const QString &message)
{
    state_.reportFailure(message);
    if (failureReported)
        failureReported();
}

// Dereferences the window's workspace without a test; dismissLayoutPicker makes that test before
// calling.
void CommandDispatch::closeExport()
{
    // Back to the main layout without returning to the oblique tab.
    windowWorkspace_->tabs().closeExport(false);
}

void CommandDispatch::applyPreset(const PaneGridPreset &preset)
{
    if (windowWorkspace_)
        windowWorkspace_->rows().applyPreset(preset);
}

void CommandDispatch::arrange(GridLayout layout)
{
    if (windowWorkspace_)
        windowWorkspace_->rows().arrange(layout);
}

void CommandDispatch::startComparison(const PaneGridPreset &preset)
{
    if (windowWorkspace_ && operations_.startComparison)
        operations_.startComparison(*windowWorkspace_, preset);
}

// The popovers close even when the window's workspace is gone, so no picker is left open over a
// missing window. The link actions below do the same for the shown workspace.
void CommandDispatch::dismissLayoutPicker()
{
    if (windowWorkspace_)
        closeExport();
    state_.closePopovers();
}

void CommandDispatch::linkMarkedPanes()
{
    if (shown_)
        shown_->rows().linkMarkedPanes();
    state_.closePopovers();
}

void CommandDispatch::unlinkPanes()
{
    if (shown_)
        shown_->rows().unlinkPanes();
    state_.closePopovers();
}

void CommandDispatch::linkComparisonScans(bool atLandmarks)
{
    if (shown_ && operations_.linkComparisonScans)
        operations_.linkComparisonScans(*shown_, atLandmarks);
    state_.closePopovers();
}

// The tool is set directly because perform would turn down measure and roi while a popup is open.
void CommandDispatch::chooseTool(DrawTool tool)
{
    if (shown_)
        shown_->marks().tool.set(tool);
    state_.closePopup();
}
