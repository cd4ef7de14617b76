#pragma once

// What the workstation does around saving and restoring a window's
// workspace: the "Save Workspace" and "Restore Workspace" commands of the
// toolbar, and the quiet restore after a study was opened from the launcher
// or reopened at start-up. Headless; the shell shows the alerts.

#include <QString>

#include <functional>
#include <optional>

class StudyDatabase;
class Workspace;

// Saves the window's workspace. On success the last snapshot is cleared and
// the snapshot message reads "Workspace saved"; on failure the message for
// the alert is returned and nothing else changes.
std::optional<QString> saveWorkspaceCommand(Workspace &window);

// Restores the window's saved workspace; a study without one is an error.
// On success the last snapshot is cleared and the snapshot message reads
// "Workspace restored"; alert receives the message of a failure. Nothing
// happens once the window is gone.
void restoreWorkspaceCommand(Workspace &window, const StudyDatabase &database,
                             std::function<void(const QString &message)> alert);

// After the launcher or the start-up reopening applied a study: restores its
// saved workspace when there is one, puts a failure into the database's error
// (the "Study database" alert) and then shows the workstation.
void restoreAfterOpening(Workspace &window, StudyDatabase &database);
