#pragma once

// Where a study's report files live and how a chosen file becomes one. Each
// report has a folder of its own in the database folder,
// <base>/Reports/<REPORT-UUID>/<filename>; folders made for reports are 0700.
// A report exists on disk first and is registered with the study afterwards
// (StudyDatabase::attachReport); a caller whose registration fails removes
// the folder again with discard().

#include "catalog/StudyReport.h"
#include "reports/WordTemplate.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace ReportFiles {

// The extensions a report may have, and a template; compared in lower case.
const QStringList &attachmentExtensions(); // docx, pdf, pages
const QStringList &templateExtensions();   // docx, pages

// <base>/Reports/<id in upper case>: the report's own folder.
QString reportFolder(const StudyReport &report, const QString &base);
// The report's file in its folder; nothing when the filename could name
// anything else (empty, "." or "..", or holding "/" or NUL: a hand-edited
// catalogue must not point a report out of its folder). Touches no file.
std::optional<QString> fileURL(const StudyReport &report, const QString &base);

// Makes the report's folder, and "Reports" when missing, with exactly 0700.
// Throws ImportError "The folder “<name>” could not be created (<reason>).".
void makeReportFolder(const StudyReport &report, const QString &base);

// Copies a chosen Word, PDF or Pages document into a new report folder and
// returns the record, not yet registered. The file keeps its name (case
// included) and its permission bits; a link chosen as a .docx or .pdf is
// copied as the file it points to. Throws ImportError: "Choose a Word, PDF,
// or Pages report." for another extension (any case), validatePagesDocument's
// messages, or the folder's or copy's failure, after which no folder is
// left. A stop between chunks of the copy unwinds with Cancelled, leaving
// nothing.
StudyReport attach(const QString &source, const QString &base, std::stop_token stop,
                   const ArchiveTools &tools = {});

// Whether a chosen Pages document can be used: a package (folder) with one
// of "Index.zip", "index.xml", "Index/Document.iwa", or a single file whose
// archive lists one of them exactly. Throws ImportError: "Choose the Pages
// document itself." for a symbolic link, "This package does not look like a
// Pages document.", "This Pages document is unavailable." (neither folder
// nor regular file), "This file does not look like a Pages document.", the
// listing tool's errors, or a sentence when the item cannot be read.
void validatePagesDocument(const QString &path, std::stop_token stop, const ArchiveTools &tools = {});

// Removes the report's folder with everything in it; failures are ignored.
void discard(const StudyReport &report, const QString &base);

// Pages exists only on the other desktop: a Pages template cannot be filled
// here, and the launcher's check before such a fill is answered "no". Pages
// documents are still validated, attached, imported, listed and opened with
// the desktop's default application.
bool pagesInstalled();

} // namespace ReportFiles
