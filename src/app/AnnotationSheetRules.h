#pragma once

// What the annotation sheet decides: which workspace's draft it shows, when
// its text may be saved and what is stored.

#include <QString>

class Workspace;

namespace AnnotationSheetRules {

// The active workspace of the export workspace opened over the oblique tab
// of the shown workspace, else of the shown workspace itself.
Workspace &host(Workspace &shown);
// "Save" needs a text that is not only blanks and line breaks.
bool canSave(const QString &note);
// The text stored with the mark: without blanks at either end.
QString committedText(const QString &note);

} // namespace AnnotationSheetRules
