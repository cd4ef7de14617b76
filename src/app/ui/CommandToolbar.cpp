/*
 * Runs a column of command buttons and the popovers they open. A press, a long-press choice or a
 * shortcut goes to dispatch_, which acts on the workspaces; state_, shared with it, records what
 * should be open, and the popover methods here turn that into windows. Workspace signals lead to
 * refresh, which rereads availability, selection and the content of open popovers. A closing
 * popover tells state_ first and is deleted later, so state_ has to be told of an opening before
 * the popover is built.
 */
#include "app/ui/CommandToolbar.h"

#include "app/WorkstationShortcutBus.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandPopover.h"
#include "app/ui/LayoutPicker.h"
#include "app/ui/LinkMenu.h"
#include "app/ui/SidebarIconGrid.h"
#include "app/ui/SidebarSection.h"
#include "app/ui/StudyManagementAlert.h"
#include "app/ui/ToolList.h"
#include "pane/ui/SlabOptions.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

// dispatch_ is given state_ itself, so both work on one state; state_ is declared before dispatch_
// in the class and is therefore built first.
CommandToolbar::CommandToolbar(Workspace &windowWorkspace, Workspace &shown, std::vector<ToolSection> sections,
                               CommandDispatch::Operations operations, QWidget *parent)
    : QWidget(parent),
      windowWorkspace_(&windowWorkspace),
      shown_(&shown),
      state_(sections),
      dispatch_(windowWorkspace, shown, state_, std::move(operations)),
      shownTool_(shown.marks().tool())
{
    setAccessibleName(QStringLiteral("Commands"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    stack->setSpacing(sectionSpacing);
    stack->setAlignment(Qt::AlignTop);
    for (const ToolSection section : sections)
        stack->addWidget(new SidebarSection(rawValue(section), storageId(section), headerSpacing,
                                            [this, section] { return buildGrid(section); }, {}, this));

    // The callback carries no detail: showFailure takes the error from state_.
    dispatch_.failureReported = [this] { showFailure(); };

    // The shown workspace's tool decides which caliper and shape the Measure
    // and ROI buttons select next, however it was chosen: followed at once.
    const auto followTool = [this] {
        // overlayChanged does not say what changed, so the tool is compared with the last one seen
        // and state_ hears of actual tool changes only.
        if (!shown_ || shown_->marks().tool() == shownTool_)
            return;
        shownTool_ = shown_->marks().tool();
        state_.followTool(shownTool_);
    };
    connect(&shown, &Workspace::overlayChanged, this, followTool);

    // The window's own workspace may also be the shown one. Connecting it twice would deliver each
    // of its signals twice, so it is listed once.
    std::vector<Workspace *> observed{&windowWorkspace};
    if (&shown != &windowWorkspace)
        observed.push_back(&shown);
    for (Workspace *workspace : observed) {
        for (auto signal : {&Workspace::imageChanged, &Workspace::viewChanged, &Workspace::gridChanged,
                            &Workspace::overlayChanged, &Workspace::sessionChanged})
            connect(workspace, signal, this, &CommandToolbar::scheduleRefresh);
    }
    // A grid change can make another workspace active. This connection starts listening to it
    // right away instead of waiting for the scheduled refresh.
    connect(&shown, &Workspace::gridChanged, this, &CommandToolbar::observeActive);
    observeActive();

    connect(&WorkstationShortcutBus::shared(), &WorkstationShortcutBus::shortcut, this,
            &CommandToolbar::receiveShortcut);

    refresh();
}

CommandToolbar::~CommandToolbar()
{
    // The popovers are top-level frames; they go with the column.
    delete popover_;
    // The popovers are children of this column as well, but QWidget's destructor would delete them
    // only after state_ and the other members are gone. Either pointer may be null, which delete
    // accepts.
    delete shortcutPopover_;
}

QWidget *CommandToolbar::buildGrid(ToolSection section)
{
    auto *grid = new SidebarIconGrid;
    for (const WorkCommand command : commands(section)) {
        auto *button = new CommandButton(command, grid);
        connect(button, &CommandButton::triggered, this, &CommandToolbar::perform);
        connect(button, &CommandButton::choicesRequested, this, &CommandToolbar::openChoices);
        connect(button, &CommandButton::contextMenuRequested, this, &CommandToolbar::showContextMenu);
        // The map holds QPointers: when a collapsed section destroys its buttons, their entries
        // read as null, and building the section again overwrites them.
        buttons_[command] = button;
        grid->addItem(button);
    }
    // A section opened again shows the present state at once.
    QTimer::singleShot(0, this, &CommandToolbar::refresh);
    return grid;
}

CommandButton *CommandToolbar::button(WorkCommand command) const
{
    // Null has two causes here: the command's grid was never built, or its button has since been
    // destroyed.
    const auto found = buttons_.find(command);
    return found == buttons_.end() ? nullptr : found->second.data();
}

CommandPopover *CommandToolbar::popover() const
{
    return popover_;
}

CommandPopover *CommandToolbar::shortcutPopover() const
{
    return shortcutPopover_;
}

QMessageBox *CommandToolbar::failureAlert() const
{
    return alert_;
}

// The active workspace may be an assigned slot's own: its changes count too.
void CommandToolbar::observeActive()
{
    Workspace *workspace = dispatch_.active();
    // Every refresh comes through here, so an unchanged workspace must cost nothing.
    // observedActive_ is a QPointer and turns null when its workspace is destroyed, so a new
    // workspace at the same address is not taken for the old one.
    if (workspace == observedActive_)
        return;
    for (const auto &connection : activeConnections_)
        disconnect(connection);
    activeConnections_.clear();
    observedActive_ = workspace;
    // The shown and the window workspace are connected for good in the constructor; connecting
    // them here too would double their signals. observedActive_ is already set by now, so the next
    // call returns early in these cases as well.
    if (!workspace || workspace == shown_ || workspace == windowWorkspace_)
        return;
    for (auto signal : {&Workspace::imageChanged, &Workspace::viewChanged, &Workspace::gridChanged})
        activeConnections_.push_back(connect(workspace, signal, this, &CommandToolbar::scheduleRefresh));
}

void CommandToolbar::scheduleRefresh()
{
    refreshSoon_.schedule();
}

void CommandToolbar::refresh()
{
    // A scheduled refresh can run after a workspace has been destroyed; the QPointers then read as
    // null.
    if (!windowWorkspace_ || !shown_)
        return;
    observeActive();
    // One context serves the whole loop, so selection and slab value of all the buttons are judged
    // against the same moment.
    const CommandContext context = dispatch_.context();
    for (const auto &[command, button] : buttons_) {
        if (!button)
            continue;
        button->setAvailable(dispatch_.isEnabled(command));
        button->setSelected(CommandAvailability::isSelected(command, context));
        button->tip()->setEnabled(state_.tipsEnabled());
        if (command == WorkCommand::slab) {
            // The value stays empty when no slab is available, which clears a label set by an
            // earlier refresh. Reading it needs an active workspace, and slabAvailable is the
            // condition relied on for that.
            QString value;
            if (CommandAvailability::slabAvailable(context))
                value = slabReader(*dispatch_.active(), context.active.focusedPane)().label();
            button->setAccessibleValue(value);
        }
    }
    // Open popovers follow the workspaces as well.
    for (CommandPopover *open : {popover_.data(), shortcutPopover_.data()}) {
        // A popover may be open without content, or may have dropped it on hiding while it waits
        // to be deleted.
        if (!open || !open->content())
            continue;
        QWidget *content = open->content();
        if (auto *picker = qobject_cast<LayoutPicker *>(content))
            picker->refresh();
        else if (auto *links = qobject_cast<LinkMenu *>(content))
            links->refresh();
        else if (auto *tools = qobject_cast<ToolList *>(content))
            tools->refresh();
        else if (auto *slab = qobject_cast<SlabOptions *>(content))
            slab->refresh();
    }
}

void CommandToolbar::perform(WorkCommand command)
{
    // A command that changes the shown tab gives the screen a new column;
    // this one then goes once the event loop is back, never sooner.
    const QPointer<CommandToolbar> self(this);
    // The column may be destroyed while the dispatch runs, so after this call no member may be
    // touched until self has been tested.
    const bool done = dispatch_.perform(command);
    if (!self)
        return;
    // A popover opens only if the command was carried out, is one that has a popover, and is still
    // the popup named by state_ after the dispatch.
    if (done && CommandToolbarState::opensPopover(command) && state_.popup() == command)
        openButtonPopover(command);
    scheduleRefresh();
}

void CommandToolbar::openChoices(WorkCommand command)
{
    if (toolChoices(command).empty() || !dispatch_.isEnabled(command))
        return;
    // state_ learns of the popup first because openButtonPopover refreshes the tips from it before
    // showing anything.
    state_.openPopup(command);
    openButtonPopover(command);
}

void CommandToolbar::openButtonPopover(WorkCommand command)
{
    // A popover of this kind hangs on its button, so nothing opens while the command's section is
    // collapsed.
    CommandButton *anchor = button(command);
    if (!anchor)
        return;
    if (popover_) {
        // Another button's popover gives way; its closing leaves this one's state.
        popover_->hide();
        // Hiding has already run the closed handler below, which found popover_ unchanged and
        // asked for the deletion. Asking twice for the same object is harmless.
        popover_->deleteLater();
    }
    auto *popover = new CommandPopover(this);
    popover->setFont(workstationFont(workstationBody));
    popover->setAccessibleName(rawValue(command));
    // The content's callback holds a guarded pointer because the content can call it when the
    // popover is already gone.
    QPointer<CommandPopover> guard(popover);
    popover->setContent(popoverContent(command, false, [guard] {
        if (guard)
            guard->hide();
    }));
    // The handler runs inside the popover's own hide event, hence deleteLater and not delete.
    // popover_ is not cleared here: it becomes null by itself once the deletion takes place. The
    // closing refresh lets the tips speak again.
    connect(popover, &CommandPopover::closed, this, [this, command, popover] {
        state_.popupClosed(command);
        if (popover_ == popover)
            popover->deleteLater();
        refresh();
    });
    // Stored before the refresh and the opening, so that the refresh already reaches the new
    // content and closing it finds the matching pointer.
    popover_ = popover;
    refresh(); // the tips go quiet
    popover->open(anchor);
}

// Follows the same steps as openButtonPopover but hangs on the column and has its own pointer and
// its own closing call to state_. It therefore works while the command's section is collapsed and
// has no button.
void CommandToolbar::openShortcutPopover(WorkCommand command)
{
    if (shortcutPopover_) {
        shortcutPopover_->hide();
        shortcutPopover_->deleteLater();
    }
    auto *popover = new CommandPopover(this);
    popover->setAccessibleName(rawValue(command));
    QPointer<CommandPopover> guard(popover);
    popover->setContent(popoverContent(command, true, [guard] {
        if (guard)
            guard->hide();
    }));
    connect(popover, &CommandPopover::closed, this, [this, popover] {
        state_.shortcutPopupClosed();
        if (shortcutPopover_ == popover)
            popover->deleteLater();
    });
    shortcutPopover_ = popover;
    popover->open(this);
}

QWidget *CommandToolbar::popoverContent(WorkCommand command, bool fromShortcut, const std::function<void()> &dismiss)
{
    // The callbacks made here live in the content, so they hold the column by a guarded pointer.
    QPointer<CommandToolbar> toolbar(this);
    // Closes both popovers, as every choice in the layout and link popovers does.
    const auto closeAll = [toolbar] {
        if (!toolbar)
            return;
        // The pointers are read when a choice is made. While the content is being built, the
        // popover that will hold it is not yet stored in either of them.
        for (CommandPopover *open : {toolbar->popover_.data(), toolbar->shortcutPopover_.data()})
            if (open)
                open->hide();
    };
    switch (command) {
    case WorkCommand::layout:
        return layoutPickerContent(fromShortcut, closeAll);
    case WorkCommand::link:
        return linkMenuContent(closeAll);
    case WorkCommand::measure:
    case WorkCommand::roi: {
        QPointer<Workspace> shown = shown_;
        return new ToolList(
            command, [shown] { return shown ? shown->marks().tool() : DrawTool::cursor; },
            [this, dismiss](DrawTool tool) {
                // The tool is chosen before dismissing, and dismiss closes only the popover that
                // holds this list, unlike closeAll. Hiding deletes the content later, so this
                // callback can finish.
                dispatch_.chooseTool(tool);
                dismiss();
            });
    }
    case WorkCommand::slab: {
        Workspace *active = dispatch_.active();
        if (!active)
            return nullptr;
        // The pane is fixed when the popover opens: moving the focus afterwards does not turn the
        // open options to another pane.
        const Pane pane = active->focusedPane();
        return new SlabOptions(slabReader(*active, pane), slabWriter(*active, pane));
    }
    default:
        return nullptr;
    }
}

QWidget *CommandToolbar::layoutPickerContent(bool fromShortcut, const std::function<void()> &closeAll)
{
    LayoutPickerActions actions;
    QPointer<Workspace> windowWorkspace = windowWorkspace_;
    // The grid is read each time the picker asks, which lets refresh update an open picker. Once
    // the workspace is gone the picker gets a default grid.
    actions.grid = [windowWorkspace] {
        LayoutPickerState::Grid grid;
        if (!windowWorkspace)
            return grid;
        grid.preset = windowWorkspace->rows().preset();
        grid.gridLayout = windowWorkspace->rows().gridLayout();
        grid.comparing = windowWorkspace->rows().comparing();
        grid.enlarged = windowWorkspace->rows().enlargedPane().has_value() || windowWorkspace->rows().maximizedAssignment().has_value();
        return grid;
    };
    actions.applyPreset = [this](const PaneGridPreset &preset) { dispatch_.applyPreset(preset); };
    actions.arrange = [this](GridLayout layout) { dispatch_.arrange(layout); };
    // Leaving startComparison empty tells the picker that no comparison can start. This is decided
    // once, when the picker is built.
    if (dispatch_.canStartComparison())
        actions.startComparison = [this](const PaneGridPreset &preset) { dispatch_.startComparison(preset); };
    actions.dismiss = [this, closeAll] {
        dispatch_.dismissLayoutPicker();
        closeAll();
    };
    // The shortcut's wishes hold only for the popover it opened.
    const LayoutPickerMode mode = fromShortcut ? state_.layoutPickerMode() : LayoutPickerMode{};
    return new LayoutPicker(std::move(actions), mode.comparison, mode.customGridOnly);
}

QWidget *CommandToolbar::linkMenuContent(const std::function<void()> &closeAll)
{
    LinkMenuActions actions;
    QPointer<Workspace> workspace = shown_;
    // Read afresh on each call like the picker's grid, with default values once the workspace is
    // gone.
    actions.links = [workspace] {
        LinkMenuState::Links links;
        if (!workspace)
            return links;
        links.synchronized = workspace->views().synchronized();
        links.markedPanes = int(workspace->rows().markedPanes().size());
        links.hasLinkedSelection = !workspace->rows().linkedSelection().empty();
        links.hasScanOffset = workspace->rows().scanOffset().has_value();
        links.hasComparisonScans = workspace->rows().hasComparisonScans();
        return links;
    };
    actions.linkMarkedPanes = [this] { dispatch_.linkMarkedPanes(); };
    actions.unlinkPanes = [this] { dispatch_.unlinkPanes(); };
    if (dispatch_.canLinkComparisonScans())
        actions.linkComparisonScans = [this](bool atLandmarks) { dispatch_.linkComparisonScans(atLandmarks); };
    // state_ drops its popovers first; hiding the windows then runs their closed handlers, which
    // report to state_ again.
    actions.dismiss = [this, closeAll] {
        state_.closePopovers();
        closeAll();
    };
    return new LinkMenu(std::move(actions));
}

void CommandToolbar::showContextMenu(WorkCommand command, QPoint globalPosition)
{
    if (!shown_ || toolChoices(command).empty())
        return;
    QMenu *menu = toolMenu(command, shown_->marks().tool(), [this](DrawTool tool) { dispatch_.chooseTool(tool); }, this);
    // popup returns at once while the menu stays open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void CommandToolbar::receiveShortcut(Workspace *windowWorkspace, const QString &text)
{
    // The bus serves the whole process, so this column also hears shortcuts of other windows. The
    // workspace passed along lets the dispatch answer with ignore, and then nothing is refreshed
    // either.
    const ShortcutOutcome outcome = dispatch_.receiveShortcut(windowWorkspace, text);
    if (outcome.action == ShortcutAction::openPopover)
        openShortcutPopover(outcome.command);
    if (outcome.action != ShortcutAction::ignore)
        scheduleRefresh();
}

void CommandToolbar::showFailure()
{
    // One alert at a time: a failure reported while alert_ still exists opens no second one.
    if (alert_ || !state_.saveError())
        return;
    QMessageBox *alert = studyManagementAlert(*state_.saveError(), this);
    connect(alert, &QDialog::finished, this, [this] { state_.failureDismissed(); });
    alert_ = alert;
    alert->open();
}
