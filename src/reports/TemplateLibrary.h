#pragma once

// The library of report templates the user imported: one plain folder of
// Word (.docx) and Pages (.pages file or package) templates, no index file, a
// template's name its identity. It lies in the station's storage root, not in
// the database folder, so moving the database leaves it where it is.

#include "reports/WordTemplate.h"

#include <QString>
#include <QStringList>

#include <stop_token>

namespace TemplateLibrary {

// WorkstationStorage::root() / "Report Templates"; made on the first import.
QString templateFolder();

// The templates directly in folder (extension docx or pages, any case;
// hidden items left out), sorted by name as a file manager sorts: case
// ignored, runs of digits by value, equal names in listing order. Empty when
// the folder is missing or cannot be listed.
QStringList availableTemplates(const QString &folder);

// Checks a template and copies it into folder (made 0700 when missing) as
// "<base name>.<extension in lower case>", or the first free
// "<base name> (n).<extension>" from n = 2 on. Nothing is ever overwritten,
// and nothing is left behind by a failure. Returns the stored path. Throws
// ImportError: "Choose a Word or Pages report template." for another
// extension; for Word, the validation's messages and those of parsing its
// main document (a document type declaration is refused); for Pages, the
// document check's; the folder's or copy's failure. A stop unwinds with
// Cancelled.
QString importTemplate(const QString &source, const QString &folder, std::stop_token stop,
                       const ArchiveTools &tools = {});

} // namespace TemplateLibrary
