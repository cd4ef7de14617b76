/*
 * Carries out the report commands by putting file panels and checks in front of a ReportRoad,
 * which does the work. A command that asks for files does so first and then hands the choice to
 * the road. The road's busy flag and message come back through its signals and are copied into the
 * launcher's status.
 */
#include "launcher/ui/LauncherReports.h"

#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/ReportRoad.h"
#include "launcher/ReportTemplateEntries.h"

#include <QFileDialog>
#include <QPointer>

// This object is a child of the host and the road a child of this object, so both go when the host
// does.
LauncherReports::LauncherReports(LauncherState &state, const LauncherServices &services, QWidget &host)
    : QObject(&host), state_(state), host_(host), chooseReportFiles_(services.chooseReportFiles)
{
    road_ = new ReportRoad(state_.database(), services.reports, nullptr, this);
    connect(road_, &ReportRoad::busyChanged, this, [this] { state_.status().setBusy(road_->busy()); });
    connect(road_, &ReportRoad::messageChanged, this, [this] { state_.status().setMessage(road_->message()); });
}

void LauncherReports::writeReport(const QString &templatePath, const StudyRecord &study)
{
    if (!state_.armed())
        return;
    // Each command's sentence replaces the last, even when it reads the same.
    road_->setMessage(std::nullopt);
    road_->writeReport(templatePath, study);
}

// A chooser given by the services takes the place of the dialog. A cancelled dialog yields an
// empty list, which the callers treat as nothing to do.
QStringList LauncherReports::chooseFiles(const QString &filter, bool several, const QString &prompt)
{
    if (chooseReportFiles_)
        return chooseReportFiles_(&host_, filter, several, prompt);
    QFileDialog panel(&host_);
    panel.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setNameFilter(filter);
    if (!prompt.isEmpty())
        panel.setLabelText(QFileDialog::Accept, prompt);
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.selectedFiles();
}

void LauncherReports::attachReport(const StudyRecord &study)
{
    if (!state_.armed())
        return;
    const QStringList chosen =
        chooseFiles(QStringLiteral("Reports (*.docx *.pdf *.pages)"), false, QStringLiteral("Attach"));
    // Asked a second time because the panel runs its own event loop, and the launcher may have
    // stopped taking commands meanwhile. The emptiness check also guards front() below.
    if (chosen.isEmpty() || !state_.armed())
        return;
    road_->setMessage(std::nullopt);
    road_->attachExistingReport(chosen.front(), study);
}

void LauncherReports::importTemplates()
{
    if (!state_.armed())
        return;
    const QStringList chosen = chooseFiles(QStringLiteral("Report templates (*.docx *.pages)"), true, QString());
    if (chosen.isEmpty() || !state_.armed())
        return;
    road_->importTemplates(chosen);
}

void LauncherReports::openReport(const StudyReport &report)
{
    road_->setMessage(std::nullopt);
    road_->openAttachedReport(report);
}

std::vector<RowMenuEntry> LauncherReports::templateEntries(const StudyRecord &study)
{
    road_->refreshTemplates();
    // The entries may be kept longer than this object; the guarded pointer then turns them into
    // no-ops.
    const QPointer<LauncherReports> self(this);
    return ReportTemplateEntries::entries(road_->templates(), study,
                                          [self](const QString &path, const StudyRecord &record) {
                                              if (self)
                                                  self->writeReport(path, record);
                                          });
}
