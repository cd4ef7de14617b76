#pragma once

// A new study report filled from a Word template: the template's parts that
// may hold placeholders are read, filled with the study's values and written
// back into a copy of the template, in a private working folder (0700, a new
// UUID under the temporary folder) that is removed however the fill ends.
// Nothing enters the database folder until the filled report is complete;
// then it is moved into its report folder (0700) with permissions 0600.

#include "catalog/StudyRecord.h"
#include "catalog/StudyReport.h"
#include "preferences/StationConfiguration.h"
#include "reports/ReportValues.h"
#include "reports/WordPlaceholders.h"
#include "reports/WordTemplate.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <stop_token>

namespace ReportFill {

// What a fill runs besides its own code; tests and benchmarks put stand-ins in.
struct Services {
    ArchiveTools tools;
    ReportValues::SeriesLoader loader; // StudyImport::load when empty
    // Hears the running count of placeholders filled in the part being
    // filled, every few thousand of them; on the filling thread.
    std::function<void(std::int64_t filled)> filled;
};

// A new report of the study from the template (its file name kept, case
// included), not yet registered. A .pages template throws "Pages could not
// convert the template. Check that it opens in Pages and can export to
// Word." before anything is made: Pages does not run on this desktop. Any
// failure or stop removes the report folder again; the catalogue is never
// touched.
StudyReport fromTemplate(const QString &templatePath, const StudyRecord &study, const QString &base,
                         const StationConfiguration &configuration, std::stop_token stop,
                         const Services &services = {});

// Fills a Word template into destination, which must not exist: the
// template is validated, then the values computed, then the parts filled.
// Returns destination. Throws the template's, values' and tools' errors.
QString fill(const QString &templatePath, const StudyRecord &study, const QString &base,
             const QString &destination, const StationConfiguration &configuration, std::stop_token stop,
             const Services &services = {});

// The steps of fill once the template is validated (parts is its list of
// fillable parts) and the values are known. Returns how many parts changed;
// with none, zip never runs and the report is the template byte for byte.
// A stop is honoured within a part too, every few thousand placeholders.
int fillParts(const QString &templatePath, const QStringList &parts, const PlaceholderValues &values,
              const QString &destination, std::stop_token stop, const ArchiveTools &tools = {},
              const std::function<void(std::int64_t filled)> &filled = {});

} // namespace ReportFill
