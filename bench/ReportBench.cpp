#include "BenchCommand.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "catalog/Worklist.h"
#include "database/StudyDatabase.h"
#include "reports/ReportFill.h"
#include "reports/ReportValues.h"
#include "reports/WordTemplate.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

// tarnwell-bench report DATABASE_FOLDER STUDY_ID TEMPLATE OUTPUT
// Fills a Word template for one catalogued study of a database folder into
// OUTPUT (which must not exist), as "Write Report" does, with the default
// station preferences. Prints
//   values <s> s · fill <s> s · volumes <n> · marks <n> · parts changed <n>
// values: the study's report values, its saved marks measured afresh on the
// series loaded for them; fill: validating the template, filling its parts
// and writing the report. volumes counts what the loads gave, marks the
// measurement lines.

namespace reportbench {

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench report DATABASE_FOLDER STUDY_ID TEMPLATE OUTPUT\n");
    return 2;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

} // namespace reportbench

static int runReport(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return reportbench::usage();
    const QString base = QDir(arguments[0]).absolutePath();
    const QString &studyID = arguments[1];
    const QString templatePath = QDir(arguments[2]).absolutePath();
    const QString output = QDir(arguments[3]).absolutePath();

    try {
        // The worklist's record, as the launcher hands it over: a merged
        // study with its sources.
        const auto catalogue = StudyDatabase::read(base + QStringLiteral("/Studies.json"));
        const std::vector<StudyRecord> worklist = buildWorklist(catalogue.records);
        const auto study = std::find_if(worklist.begin(), worklist.end(),
                                        [&](const StudyRecord &record) { return record.id == studyID; });
        if (study == worklist.end())
            return reportbench::fail(QStringLiteral("No study \u201C%1\u201D in the catalogue.").arg(studyID));

        std::size_t volumes = 0;
        const ReportValues::SeriesLoader counting = [&volumes](const QString &folder,
                                                               const StudyImport::Request &request) {
            StudyImport loaded = StudyImport::load(folder, request);
            volumes += loaded.volumes.size();
            return loaded;
        };
        const StationConfiguration configuration = StationConfiguration::defaults();

        QElapsedTimer timer;
        timer.start();
        const PlaceholderValues values = ReportValues::reportValues(*study, base, configuration, {}, counting);
        const double valueSeconds = double(timer.nsecsElapsed()) / 1e9;
        const QString measurements = values.value(QStringLiteral("Measurements"));
        const qsizetype marks = measurements == u"\u2014" ? 0 : measurements.count(u'\n') + 1;

        timer.restart();
        const QStringList parts = WordTemplate::validateTemplate(templatePath, {});
        const int changed = ReportFill::fillParts(templatePath, parts, values, output, {});
        const double fillSeconds = double(timer.nsecsElapsed()) / 1e9;

        printLine(QStringLiteral("values %1 s \u00B7 fill %2 s \u00B7 volumes %3 \u00B7 marks %4 \u00B7 parts changed %5")
                      .arg(formatFixed(valueSeconds, 3), formatFixed(fillSeconds, 3),
                           QString::number(quint64(volumes)), QString::number(marks), QString::number(changed)));
        return 0;
    } catch (const ImportError &error) {
        return reportbench::fail(error.message);
    }
}

TARNWELL_BENCH_COMMAND("report", "DATABASE_FOLDER STUDY_ID TEMPLATE OUTPUT", runReport);
