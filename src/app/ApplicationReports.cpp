#include "app/ApplicationReports.h"

#include "platform/DefaultApplication.h"
#include "preferences/StationPreferences.h"
#include "reports/ReportFiles.h"
#include "reports/ReportJobs.h"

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
    seams.openFile = &DefaultApplication::open;
    seams.configuration = &StationPreferences::current;
    return seams;
}
