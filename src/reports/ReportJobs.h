#pragma once

// The report commands as the launcher runs them: every input by value and a
// stop token (the launcher's "Cancel"), so that each can run on the pool and
// hand its result back to the main thread, where a made report is registered
// with StudyDatabase::attachReport and, when that fails, removed with
// discardReport. The application fills the launcher's seams with these.

#include "catalog/StudyRecord.h"
#include "catalog/StudyReport.h"
#include "preferences/StationConfiguration.h"

#include <QString>
#include <QStringList>

#include <stop_token>

namespace ReportJobs {

// "Write Report": a new report of the study (the worklist's record, merged
// sources included) from a template; base is the catalogue folder and
// configuration the preferences as they are when the command starts.
StudyReport fromTemplate(QString templatePath, StudyRecord study, QString base,
                         StationConfiguration configuration, std::stop_token stop);

// "Attach Report…": a chosen Word, PDF or Pages document copied into the database.
StudyReport attach(QString source, QString base, std::stop_token stop);

// Imports one chosen template into the library; returns its stored path.
QString importTemplate(QString source, std::stop_token stop);

// The library's templates, sorted as a file manager sorts them; quick, for the menu.
QStringList listTemplates();

// The library folder, for "Reveal in File Manager".
QString templateFolder();

// Whether Pages can fill a Pages template: never on this desktop, so the
// launcher shows its own sentence before such a fill.
bool pagesInstalled();

// Removes a report's folder after its registration failed.
void discardReport(StudyReport report, QString base);

} // namespace ReportJobs
