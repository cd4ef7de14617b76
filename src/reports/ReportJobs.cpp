/*
 * Forwards each report command to the module that does the work and keeps no state between calls;
 * exceptions, a stop's Cancelled included, pass through to the caller.
 */
#include "reports/ReportJobs.h"

#include "reports/ReportFiles.h"
#include "reports/ReportFill.h"
#include "reports/TemplateLibrary.h"

namespace ReportJobs {

StudyReport fromTemplate(QString templatePath, StudyRecord study, QString base, StationConfiguration configuration,
                         std::stop_token stop)
{
    // With the services left at their defaults, series load through StudyImport::load and no
    // running count is reported.
    return ReportFill::fromTemplate(templatePath, study, base, configuration, stop);
}

StudyReport attach(QString source, QString base, std::stop_token stop)
{
    return ReportFiles::attach(source, base, stop);
}

QString importTemplate(QString source, std::stop_token stop)
{
    return TemplateLibrary::importTemplate(source, TemplateLibrary::templateFolder(), stop);
}

QStringList listTemplates()
{
    // A library folder not yet made by a first import gives an empty list, not an error.
    return TemplateLibrary::availableTemplates(TemplateLibrary::templateFolder());
}

QString templateFolder()
{
    return TemplateLibrary::templateFolder();
}

bool pagesInstalled()
{
    return ReportFiles::pagesInstalled();
}

void discardReport(StudyReport report, QString base)
{
    ReportFiles::discard(report, base);
}

} // namespace ReportJobs
