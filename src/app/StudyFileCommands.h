#pragma once

// The study commands of the File menu while a window shows a study: the
// eight commands of the study section, then "Study Database" and
// "Close Study". Each runs by its title (WorkstationKeys::perform) on the
// window's workspaces; which of them can run follows the screen's
// StudyFileState.

#include "app/WorkCommand.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the screen publishes for the File menu, recomputed with every refresh.
struct StudyFileState {
    bool loading = false;  // the main workspace is loading a study
    bool image = false;    // the active workspace shows volumes, not a reference series
    bool snapshot = false; // a snapshot may be taken now
    bool operator==(const StudyFileState &) const = default;
};

struct StudyFileItem {
    QString text;    // as the menu shows it
    QString command; // the title performed
    QString icon;    // the tool icon's asset name
    // The command of the study section it stands for; none for
    // "Study Database" and "Close Study".
    std::optional<WorkCommand> workCommand;
};

// The ten items in menu order ("Save" shown as "Save as PNG…").
const std::vector<StudyFileItem> &studyFileItems();

// Whether the item can run in that state. A command whose operation this
// program lacks (isProvided false) stays disabled, like its column button.
bool studyFileItemEnabled(const StudyFileItem &item, const StudyFileState &state,
                          const std::function<bool(WorkCommand)> &isProvided);
