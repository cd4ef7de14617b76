/*
 * Finds the workspace whose draft is shown, and trims notes in one place, so that the save test
 * and the stored text agree.
 */
#include "app/AnnotationSheetRules.h"

#include "workspace/Workspace.h"

namespace AnnotationSheetRules {

Workspace &host(Workspace &workspace)
{
    if (const std::shared_ptr<Workspace> &exported = workspace.tabs().exportOverOblique())
        return exported->activeWorkspace();
    return workspace.activeWorkspace();
}

bool canSave(const QString &note)
{
    return !committedText(note).isEmpty();
}

QString committedText(const QString &note)
{
    return note.trimmed();
}

} // namespace AnnotationSheetRules
