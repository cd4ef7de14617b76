/*
 * Saves and restores a window's workspace and reports the outcome: as a returned message, through
 * an alert, or on the database. Restores report through a callback, which holds guarded pointers
 * because the window or database may be gone by then.
 */
#include "app/SavedWorkspaceCommands.h"

#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "workspace/Workspace.h"

#include <QPointer>

std::optional<QString> saveWorkspaceCommand(Workspace &window)
{
    try {
        window.saveWorkspace();
    } catch (const ImportError &error) {
        // Returning here leaves the last snapshot and message untouched; exceptions other than
        // `ImportError` pass to the caller.
        return error.message;
    }
    window.lastSnapshot.set(std::nullopt);
    window.snapshotMessage.set(QStringLiteral("Workspace saved"));
    return std::nullopt;
}

void restoreWorkspaceCommand(Workspace &window, const StudyDatabase &database,
                             std::function<void(const QString &message)> alert)
{
    const QPointer<Workspace> target(&window);
    window.restoreWorkspace(database, false, [target, alert = std::move(alert)](const std::optional<QString> &failure) {
        if (!target)
            return;
        if (failure) {
            // An empty `alert` is allowed; calling it unchecked would throw.
            if (alert)
                alert(*failure);
            return;
        }
        target->lastSnapshot.set(std::nullopt);
        target->snapshotMessage.set(QStringLiteral("Workspace restored"));
    });
}

void restoreAfterOpening(Workspace &window, StudyDatabase &database)
{
    const QPointer<Workspace> target(&window);
    const QPointer<StudyDatabase> shared(&database);
    window.restoreWorkspace(database, true, [target, shared](const std::optional<QString> &failure) {
        if (failure && shared)
            shared->setError(*failure);
        // Reached after a failure too, so `databaseVisible` is cleared either way.
        if (target)
            target->databaseVisible.set(false);
    });
}
