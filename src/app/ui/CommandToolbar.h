#pragma once

// A column of command sections: each section a collapsible folder with an
// icon grid of command buttons. The buttons show whether their command is in
// effect and whether it can run, read afresh from the workspaces whenever one
// of them changes; a press goes to the dispatch. Layout, Sync and Slab
// Thickness open their popover on the button; Measure and ROI open their
// choices on a long press or their options button, and list them in a
// context menu. Workstation shortcuts meant for this column arrive through the
// process's shortcut bus; the popovers they open hang on the whole column.
// Failures of the study commands show the "Study Management" alert.

#include "platform/ui/CoalescedRefresh.h"
#include "app/CommandDispatch.h"
#include "app/CommandToolbarState.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

class CommandButton;
class CommandPopover;
class QMessageBox;
class Workspace;

class CommandToolbar final : public QWidget
{
    Q_OBJECT

public:
    // Horizontal padding of the column and the spacing of its sections and
    // of a section's header and grid.
    static constexpr int horizontalPadding = 5;
    static constexpr int sectionSpacing = 6;
    static constexpr int headerSpacing = 15;

    CommandToolbar(Workspace &windowWorkspace, Workspace &shown, std::vector<ToolSection> sections,
                   CommandDispatch::Operations operations = CommandDispatch::standardOperations(),
                   QWidget *parent = nullptr);
    ~CommandToolbar() override;

    const CommandToolbarState &state() const { return state_; }
    CommandDispatch &dispatch() { return dispatch_; }

    // The button of the command while its section is expanded, else null.
    CommandButton *button(WorkCommand command) const;
    // The popover open on a button, and the one a shortcut opened on the
    // column; null while closed.
    CommandPopover *popover() const;
    CommandPopover *shortcutPopover() const;
    QMessageBox *failureAlert() const;

    // As a press of the command's button.
    void perform(WorkCommand command);
    // Reads the workspaces now (changes are otherwise read once the event
    // loop runs).
    void refresh();

private:
    QWidget *buildGrid(ToolSection section);
    void scheduleRefresh();
    void observeActive();
    void openChoices(WorkCommand command);
    void openButtonPopover(WorkCommand command);
    void openShortcutPopover(WorkCommand command);
    QWidget *popoverContent(WorkCommand command, bool fromShortcut, const std::function<void()> &dismiss);
    // The layout picker and the link menu; closeAll closes both popovers.
    QWidget *layoutPickerContent(bool fromShortcut, const std::function<void()> &closeAll);
    QWidget *linkMenuContent(const std::function<void()> &closeAll);
    void showContextMenu(WorkCommand command, QPoint globalPosition);
    void receiveShortcut(Workspace *windowWorkspace, const QString &text);
    void showFailure();

    QPointer<Workspace> windowWorkspace_;
    QPointer<Workspace> shown_;
    QPointer<Workspace> observedActive_;
    std::vector<QMetaObject::Connection> activeConnections_;
    CommandToolbarState state_;
    CommandDispatch dispatch_;
    std::map<WorkCommand, QPointer<CommandButton>> buttons_;
    QPointer<CommandPopover> popover_;
    QPointer<CommandPopover> shortcutPopover_;
    QPointer<QMessageBox> alert_;
    DrawTool shownTool_ = DrawTool::cursor;
    CoalescedRefresh refreshSoon_{this, [this] { refresh(); }};
};
