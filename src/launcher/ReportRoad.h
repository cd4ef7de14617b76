#pragma once

// The launcher's report commands without their window: "Write Report" from a
// template, "Attach Report…" and "Add / Save Report Template…". A report is
// made on the pool with a stop token (the launcher's "Cancel"), registered
// with its study by StudyDatabase::attachReport back on the main thread, and
// a filled report is then opened with the desktop's default application.
// The launcher shows busy() as its busy line and message() in its message
// line. The report files themselves are made by code above the launcher: the
// application fills ReportSeams with it.

#include "catalog/StudyRecord.h"
#include "catalog/StudyReport.h"
#include "preferences/StationConfiguration.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;
class StudyDatabase;

// What the road runs of the report code. The makers run on the pool and
// throw ImportError with a sentence for the user, or Cancelled after a stop;
// the rest run on the main thread.
struct ReportSeams {
    // A new report of the study from a template, its file written below base.
    std::function<StudyReport(QString templatePath, StudyRecord study, QString base,
                              StationConfiguration configuration, std::stop_token stop)>
        fillTemplate;
    // A new report that is a copy of a chosen Word, PDF or Pages document.
    std::function<StudyReport(QString source, QString base, std::stop_token stop)> attach;
    // Copies one template into the library; returns its stored path.
    std::function<QString(QString source, std::stop_token stop)> importTemplate;
    // The library's templates, sorted.
    std::function<QStringList()> listTemplates;
    // Whether a Pages template can be filled on this desktop.
    std::function<bool()> pagesInstalled;
    // The report's file below base; nothing when its name could point elsewhere.
    std::function<std::optional<QString>(StudyReport report, QString base)> reportFile;
    // Removes a report's folder after its registration failed.
    std::function<void(StudyReport report, QString base)> discard;
    // Starts the default application for a file without waiting; done(false)
    // when none could be started or the opener failed.
    std::function<void(QString path, std::function<void(bool opened)> done)> openFile;
    // Shows a report's file in the file manager when no application opens it.
    std::function<void(QString path)> reveal;
    // The preferences as they are when a fill starts.
    std::function<StationConfiguration()> configuration;
};

class ReportRoad final : public QObject
{
    Q_OBJECT

public:
    // The database must outlive the road. Makers run on pool (the global pool
    // when null).
    ReportRoad(StudyDatabase &database, ReportSeams seams, QThreadPool *pool = nullptr, QObject *parent = nullptr);
    // Stops a job still running; its result is dropped, and a report it made
    // meanwhile is removed again.
    ~ReportRoad() override;

    // True from the start of a report or template job until its result is
    // reported; the launcher is disabled meanwhile and starts nothing else.
    bool busy() const { return busy_; }
    const std::optional<QString> &message() const { return message_; }
    void setMessage(const std::optional<QString> &message);
    // The templates the report menu lists, as of the last refresh.
    const QStringList &templates() const { return templates_; }
    void refreshTemplates();
    // The folder of the catalogue file: reports live in its "Reports".
    QString baseFolder() const;

    // Fills the template for the study, registers the report and opens it.
    // A .pages template without Pages only sets the message "Pages is
    // required to fill a .pages template. You can also import a Word copy of
    // the template."; nothing starts. Nothing happens while busy.
    void writeReport(const QString &templatePath, const StudyRecord &study);
    // Copies the chosen file as a report of the study and registers it; the
    // report is not opened. Nothing happens while busy.
    void attachExistingReport(const QString &source, const StudyRecord &study);
    // Imports the chosen templates one after the other; a failure does not
    // stop the others. The message is "Added N report template(s)." or each
    // failure as "<file name> — <reason>", joined by " · ".
    void importTemplates(const QStringList &sources);
    // Stops the running job: a report job leaves no report and the message
    // "Report cancelled."; a template import skips the files not yet copied
    // (those copied stay) and says "Template import cancelled.".
    void cancel();

    // Opens an attached report with the desktop's default application:
    // "The attached report could not be found." when its file is missing or
    // would lie outside the report's own folder (a hand-edited name, a link
    // out of it); when the opener fails, the file is revealed and "The report
    // is attached. No compatible editor was found.". Never holds busy.
    void openAttachedReport(const StudyReport &report);

Q_SIGNALS:
    void busyChanged();
    void messageChanged();
    void templatesChanged();

private:
    using Maker = std::function<StudyReport(QString base, std::stop_token stop)>;
    void runReportTask(const StudyRecord &study, bool openAfterwards, Maker make);
    void setBusy(bool busy);
    std::optional<QString> fileInsideReports(const StudyReport &report) const;

    StudyDatabase &database_;
    ReportSeams seams_;
    QThreadPool *pool_;
    bool busy_ = false;
    std::optional<QString> message_;
    QStringList templates_;
    std::stop_source stop_;
    // The running job, and the report it made that the main thread has not
    // taken yet: the destructor removes that one.
    QFuture<void> running_;
    bool delivered_ = true;
    std::shared_ptr<std::optional<StudyReport>> unclaimed_;
};
