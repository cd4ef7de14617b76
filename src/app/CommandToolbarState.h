#pragma once

// The command column's own state between redraws: the caliper and region
// shape its Measure and ROI buttons select, the popover open on one of its
// buttons, the popover a shortcut opened on the whole column with what the
// shortcut asked of the layout picker, and the last failure to show.
// Everything else is read from the workspaces at each redraw
// (CommandAvailability). It starts afresh whenever a column is made.

#include "app/WorkCommand.h"
#include "measure/DrawTool.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

class Workspace;

// What a column does with a workstation shortcut.
enum class ShortcutAction {
    ignore,      // meant for another window or the other column, or no command
    unavailable, // meant here, but the command cannot run now
    openPopover, // the popover on the whole column opens for the command
    perform,     // the command runs as if its button was pressed
};

struct ShortcutOutcome {
    ShortcutAction action = ShortcutAction::ignore;
    WorkCommand command = WorkCommand::layout;
};

// What the layout picker opens on.
struct LayoutPickerMode {
    bool comparison = false;     // the comparison section, its custom grid expanded
    bool customGridOnly = false; // only the custom rows × columns grid
};

class CommandToolbarState
{
public:
    // The texts a shortcut may carry besides the commands' titles; both ask
    // for the layout picker.
    static constexpr const char *customGridText = "Custom Grid";
    static constexpr const char *comparativeOptionsText = "Comparative Options";

    explicit CommandToolbarState(std::vector<ToolSection> sections);

    const std::vector<ToolSection> &sections() const { return sections_; }
    // Whether one of the column's sections holds the command.
    bool shows(WorkCommand command) const;

    DrawTool regionTool() const { return regionTool_; }
    DrawTool measureTool() const { return measureTool_; }
    // The shown workspace's tool changed, from the column, a menu or the
    // keyboard: a region shape or caliper becomes the one its button selects
    // next; other tools change nothing.
    void followTool(DrawTool tool);
    // The tool a press of the command selects: the command's own tool, the
    // variant last used for Measure and ROI, none for commands without a
    // tool. Measure and ROI select nothing while a button's popover is open:
    // the click that ends a long press has just opened it.
    std::optional<DrawTool> toolOnPress(WorkCommand command) const;

    // Layout, Sync and Slab Thickness open a popover instead of acting.
    static bool opensPopover(WorkCommand command);

    const std::optional<WorkCommand> &popup() const { return popup_; }
    const std::optional<WorkCommand> &shortcutPopup() const { return shortcutPopup_; }
    void openPopup(WorkCommand command) { popup_ = command; }
    // The popover on the command's button closed; a popover opened since for
    // another command stays.
    void popupClosed(WorkCommand command);
    // A tool row was chosen: the button's popover closes.
    void closePopup() { popup_.reset(); }
    void shortcutPopupClosed() { shortcutPopup_.reset(); }
    // A choice in the layout or link popover closes both popovers.
    void closePopovers();
    // The buttons' tips stay quiet while a button's popover is open.
    bool tipsEnabled() const { return !popup_; }
    // The shortcut's wishes hold only while its popover is the layout one.
    LayoutPickerMode layoutPickerMode() const;

    // A workstation shortcut with the posting window's primary workspace:
    // meant for this column only when that is the column's own window
    // workspace (the same object) and the text names a command of its
    // sections. The layout-picker wishes are taken even when the command
    // cannot run.
    ShortcutOutcome receiveShortcut(const Workspace *posted, const Workspace *windowWorkspace, QStringView text,
                                    const std::function<bool(WorkCommand)> &isEnabled);

    // The last failed save, export or restore, shown until dismissed.
    const std::optional<QString> &saveError() const { return saveError_; }
    void reportFailure(const QString &message) { saveError_ = message; }
    void failureDismissed() { saveError_.reset(); }

private:
    std::vector<ToolSection> sections_;
    DrawTool regionTool_ = DrawTool::roi;
    DrawTool measureTool_ = DrawTool::measure;
    std::optional<WorkCommand> popup_;
    std::optional<WorkCommand> shortcutPopup_;
    bool customGridOptions_ = false;
    bool comparativeOptions_ = false;
    std::optional<QString> saveError_;
};
