/*
 * Fills a ReportSeams value with callables, so that its user reaches report jobs, files, the
 * desktop opener and the preferences through that value alone.
 */
#include "app/ApplicationReports.h"

#include "platform/DesktopOpener.h"
#include "preferences/StationPreferences.h"
#include "reports/ReportFiles.h"
#include "reports/ReportJobs.h"


#include <utility>

ReportSeams applicationReportSeams()
{
    ReportSeams seams;
    seams.fillTemplate = &ReportJobs::fromTemplate;
    seams.attach = &ReportJobs::attach;
    seams.importTemplate = &ReportJobs::importTemplate;
    seams.listTemplates = &ReportJobs::listTemplates;
    seams.pagesInstalled = &ReportJobs::pagesInstalled;
    seams.reportFile = [](StudyReport report, QString base) { return ReportFiles::fileURL(report, base); };
    seams.discard = &ReportJobs::discardReport;
    // The opener is looked up at each call, not while the seams are built; `done` is moved on
    // because the lambda owns it.
    seams.openFile = [](QString path, std::function<void(bool)> done) {
        DesktopOpener::standard().open(path, std::move(done));
    };
    // The file manager shows the report's folder.
    seams.reveal = [](QString path) { DesktopOpener::standard().reveal(path); };
    seams.configuration = &StationPreferences::current;
    return seams;
}
