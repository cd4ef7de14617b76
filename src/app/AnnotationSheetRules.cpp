#include "app/AnnotationSheetRules.h"

#include "workspace/Workspace.h"

namespace AnnotationSheetRules {

Workspace &host(Workspace &shown)
{
    if (const std::shared_ptr<Workspace> &exported = shown.tabs().exportOverOblique())
        return exported->activeWorkspace();
    return shown.activeWorkspace();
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
