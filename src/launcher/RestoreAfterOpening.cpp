/*
 * Restores a window's saved workspace and finishes in the completion callback: a failure is
 * recorded first, then the database view is hidden, then the caller's continuation runs.
 */
#include "launcher/RestoreAfterOpening.h"

#include "database/StudyDatabase.h"
#include "workspace/Workspace.h"

#include <QPointer>

void restoreAfterOpening(Workspace &windowWorkspace, StudyDatabase &database, std::function<void()> then)
{
    // The callback holds guarded pointers, which turn null if the workspace or database is
    // destroyed before it runs.
    const QPointer<Workspace> target(&windowWorkspace);
    const QPointer<StudyDatabase> shared(&database);
    windowWorkspace.restoreWorkspace(database, true,
                                     [target, shared, then = std::move(then)](const std::optional<QString> &failure) {
                                         if (failure && shared)
                                             shared->setError(*failure);
                                         if (target)
                                             target->studies().databaseVisible.set(false);
                                         if (then)
                                             then();
                                     });
}
