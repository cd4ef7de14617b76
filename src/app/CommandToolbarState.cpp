/*
 * Keeps what a toolbar column remembers between presses: the last region and caliper tools, the
 * open popups and the layout picker's options. It also sorts shortcut texts into outcomes for the
 * caller to carry out, without running commands itself. Popups opened by button and by shortcut
 * are held apart, and the layout options count only for the latter.
 */
#include "app/CommandToolbarState.h"

#include <algorithm>
#include <utility>

CommandToolbarState::CommandToolbarState(std::vector<ToolSection> sections) : sections_(std::move(sections)) {}

bool CommandToolbarState::shows(WorkCommand command) const
{
    return std::any_of(sections_.begin(), sections_.end(), [command](ToolSection section) {
        const auto list = commands(section);
        return std::find(list.begin(), list.end(), command) != list.end();
    });
}

// A tool in neither list leaves both memories alone: after a region tool and then pan, roi still
// offers that region tool.
void CommandToolbarState::followTool(DrawTool tool)
{
    const auto regions = toolChoices(WorkCommand::roi);
    if (std::find(regions.begin(), regions.end(), tool) != regions.end())
        regionTool_ = tool;
    const auto calipers = toolChoices(WorkCommand::measure);
    if (std::find(calipers.begin(), calipers.end(), tool) != calipers.end())
        measureTool_ = tool;
}

std::optional<DrawTool> CommandToolbarState::toolOnPress(WorkCommand command) const
{
    switch (command) {
    case WorkCommand::measure: return popup_ ? std::nullopt : std::optional(measureTool_);
    case WorkCommand::roi: return popup_ ? std::nullopt : std::optional(regionTool_);
    default: return drawTool(command);
    }
}

bool CommandToolbarState::opensPopover(WorkCommand command)
{
    return command == WorkCommand::layout || command == WorkCommand::link || command == WorkCommand::slab;
}

void CommandToolbarState::popupClosed(WorkCommand command)
{
    // Only the popup named is cleared, so a late close of layout cannot shut slab if that has
    // opened since.
    if (popup_ == command)
        popup_.reset();
}

void CommandToolbarState::closePopovers()
{
    popup_.reset();
    shortcutPopup_.reset();
}

LayoutPickerMode CommandToolbarState::layoutPickerMode() const
{
    const bool layoutShortcut = shortcutPopup_ == WorkCommand::layout;
    return {layoutShortcut && comparativeOptions_, layoutShortcut && customGridOptions_};
}

// Tests run from window to column to availability, so a text meant for elsewhere changes nothing
// here.
ShortcutOutcome CommandToolbarState::receiveShortcut(const Workspace *posted, const Workspace *windowWorkspace,
                                                     QStringView text,
                                                     const std::function<bool(WorkCommand)> &isEnabled)
{
    // Another window's menus: compared by identity, a null window workspace
    // never matches.
    if (!windowWorkspace || posted != windowWorkspace)
        return {};
    const bool customGrid = text == QLatin1String(customGridText);
    const bool comparative = text == QLatin1String(comparativeOptionsText);
    const std::optional<WorkCommand> command =
        customGrid || comparative ? std::optional(WorkCommand::layout) : fromRawValue<WorkCommand>(text);
    // The other column of the window takes it.
    if (!command || !shows(*command))
        return {};
    // Both options are rewritten by each accepted text, so a plain layout shortcut clears an
    // earlier custom grid request.
    customGridOptions_ = customGrid;
    comparativeOptions_ = comparative;
    // A missing callback counts as unavailable.
    if (!isEnabled || !isEnabled(*command))
        return {ShortcutAction::unavailable, *command};
    if (opensPopover(*command)) {
        shortcutPopup_ = *command;
        return {ShortcutAction::openPopover, *command};
    }
    return {ShortcutAction::perform, *command};
}
