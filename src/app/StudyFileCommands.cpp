/*
 * Builds the File menu's study items once from the study section's commands, then decides from the
 * published state which of them can run. A command is tested first against what the program
 * provides and then against the state; the two items without a command are always enabled.
 */
#include "app/StudyFileCommands.h"

const std::vector<StudyFileItem> &studyFileItems()
{
    static const std::vector<StudyFileItem> items = [] {
        std::vector<StudyFileItem> made;
        for (const WorkCommand command : commands(ToolSection::study)) {
            const QString title = rawValue(command);
            // Only the text shown for save differs; the performed title stays "Save", because
            // items run by that title.
            made.push_back({command == WorkCommand::save ? QStringLiteral("Save as PNG\u2026") : title, title,
                            iconName(command), command});
        }
        made.push_back({QStringLiteral("Study Database"), QStringLiteral("Study Database"),
                        QStringLiteral("tool-browser"), std::nullopt});
        made.push_back({QStringLiteral("Close Study"), QStringLiteral("Close Study"), QStringLiteral("tool-browser"),
                        std::nullopt});
        return made;
    }();
    return items;
}

bool studyFileItemEnabled(const StudyFileItem &item, const StudyFileState &state,
                          const std::function<bool(WorkCommand)> &isProvided)
{
    if (!item.workCommand)
        return true;
    const WorkCommand command = *item.workCommand;
    // An empty function skips this test and leaves the decision to the state.
    if (isProvided && !isProvided(command))
        return false;
    switch (command) {
    case WorkCommand::snapshot:
        return state.snapshot;
    case WorkCommand::save:
    case WorkCommand::batchExport:
        return state.image;
    case WorkCommand::importStudy:
    case WorkCommand::prior:
        return !state.loading;
    default:
        return true;
    }
}
