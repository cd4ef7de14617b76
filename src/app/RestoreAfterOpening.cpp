/*
 * Restores a workspace, records a failure on the database, and clears `databaseVisible` whatever
 * the outcome. Guarded pointers let either object be destroyed before the callback runs.
 */
#include "app/RestoreAfterOpening.h"

#include "database/StudyDatabase.h"
#include "workspace/Workspace.h"

#include <QPointer>

void restoreAfterOpening(Workspace &window, StudyDatabase &database)
{
    const QPointer<Workspace> target(&window);
    const QPointer<StudyDatabase> shared(&database);
    window.restoreWorkspace(database, true, [target, shared](const std::optional<QString> &failure) {
        if (failure && shared)
            shared->setError(*failure);
        if (target)
            target->databaseVisible.set(false);
    });
}
