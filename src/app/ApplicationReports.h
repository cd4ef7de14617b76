#pragma once

// The report code the launcher's report commands run, as the application
// hands it to them: filling and attaching reports, the template library, the
// file of a report, the preferences a fill starts with, and xdg-open for
// opening a report with the desktop's default application.

#include "launcher/ReportRoad.h"

ReportSeams applicationReportSeams();
