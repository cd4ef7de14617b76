#pragma once

// The report commands of a launcher screen: the report road's jobs with the
// file panels they ask for. Its busy flag and sentences are the launcher's
// (the status line shows them); nothing starts unless the launcher takes
// commands, and each command's sentence replaces the last, even one that
// reads the same.

#include "launcher/LauncherServices.h"
#include "launcher/RowMenu.h"

#include <QObject>
#include <QStringList>

#include <vector>

class LauncherState;
class ReportRoad;
class QWidget;
struct StudyRecord;
struct StudyReport;

class LauncherReports final : public QObject
{
    Q_OBJECT

public:
    // The panels open over host.
    LauncherReports(LauncherState &state, const LauncherServices &services, QWidget &host);

    ReportRoad &road() const { return *road_; }

    // "Write Report": fills the template for the study, attaches and opens the report.
    void writeReport(const QString &templatePath, const StudyRecord &study);
    // "Attach Report…": the file panel, then the chosen file attached to the study.
    void attachReport(const StudyRecord &study);
    // "Add / Save Report Template…": the file panel, then the chosen templates imported.
    void importTemplates();
    // A report of the Report cell: opened with the desktop's default application.
    void openReport(const StudyReport &report);
    // The row menu's "Write Report" entries for the study, the templates as
    // they are now.
    std::vector<RowMenuEntry> templateEntries(const StudyRecord &study);

private:
    QStringList chooseFiles(const QString &filter, bool several, const QString &prompt);

    LauncherState &state_;
    QWidget &host_;
    decltype(LauncherServices::chooseReportFiles) chooseReportFiles_;
    ReportRoad *road_ = nullptr;
};
