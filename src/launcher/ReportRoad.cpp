/*
 * Runs report and template jobs one at a time: the work happens on the pool, and its outcome comes
 * back to the road, which sets the message and ends busy. A report passes from the maker to a stop
 * check, then to registration in the database, and is opened at the end if it was filled from a
 * template. Until it is registered, some step is always responsible for discarding it: the worker,
 * the delivery, the database callback or the destructor. Each job gets its own stop source, shared
 * with cancel() and the destructor.
 */
#include "launcher/ReportRoad.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "database/StudyDatabase.h"
#include "platform/BackgroundTask.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace reportroad {
namespace {

// What a maker left: a report, or the sentence of its failure; neither after a stop.
struct Outcome {
    std::optional<StudyReport> report;
    std::optional<QString> failure;
};

// What a template import left: the failures, and whether a stop cut it short.
struct ImportOutcome {
    QStringList failures;
    bool cancelled = false;
};

const QString reportCancelled = QStringLiteral("Report cancelled.");
const QString importCancelled = QStringLiteral("Template import cancelled.");
const QString reportNotFound = QStringLiteral("The attached report could not be found.");
const QString noEditor = QStringLiteral("The report is attached. No compatible editor was found.");

// Whether path lies inside folder once both are resolved; a missing path or
// folder resolves to nothing and never counts as inside.
bool liesInside(const QString &path, const QString &folder)
{
    // canonicalFilePath() follows links and is empty for a missing file. The size check rules out
    // an empty folder and the root "/". The added slash keeps /a/Reports2/x from counting as
    // inside /a/Reports.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString container = QFileInfo(folder).canonicalFilePath();
    return !resolved.isEmpty() && container.size() > 1 && resolved.startsWith(container + u'/');
}

// A failure the report code did not foresee still reaches the user as a sentence.
const QString unexpectedFailure = QStringLiteral("The report could not be made.");

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace
} // namespace reportroad

ReportRoad::ReportRoad(StudyDatabase &database, ReportSeams seams, QThreadPool *pool, QObject *parent)
    : QObject(parent), database_(database), seams_(std::move(seams)),
      pool_(pool ? pool : QThreadPool::globalInstance())
{
}

// Asks the job to stop, waits for its worker and then removes a report that no delivery has taken.
// The wait must come first, since the worker writes unclaimed_. The database is still needed here
// for baseFolder().
ReportRoad::~ReportRoad()
{
    stop_.request_stop();
    // A delivered job's future was emptied by the delivery and never reads as
    // finished again: only one not yet delivered is waited for.
    if (!delivered_)
        running_.waitForFinished();
    // A value here means the worker finished but its delivery never ran, because the delivery
    // empties it first.
    if (unclaimed_ && *unclaimed_ && seams_.discard)
        seams_.discard(**unclaimed_, baseFolder());
}

void ReportRoad::setMessage(const std::optional<QString> &message)
{
    if (message_ == message)
        return;
    message_ = message;
    Q_EMIT messageChanged();
}

void ReportRoad::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void ReportRoad::refreshTemplates()
{
    QStringList now = seams_.listTemplates ? seams_.listTemplates() : QStringList();
    if (now == templates_)
        return;
    templates_ = std::move(now);
    Q_EMIT templatesChanged();
}

QString ReportRoad::baseFolder() const
{
    return QFileInfo(database_.file()).absolutePath();
}

void ReportRoad::cancel()
{
    // Only raises the flag; the worker or the delivery notices it later and reports the
    // cancellation. With no job running it marks a source that the next job replaces.
    stop_.request_stop();
}

void ReportRoad::writeReport(const QString &templatePath, const StudyRecord &study)
{
    if (busy_)
        return;
    // The suffix is compared in lower case, so "Form.PAGES" counts as well. A missing
    // pagesInstalled function counts as Pages not being there.
    if (QFileInfo(templatePath).suffix().toLower() == QLatin1String("pages")
        && !(seams_.pagesInstalled && seams_.pagesInstalled())) {
        setMessage(QStringLiteral("Pages is required to fill a .pages template. You can also import a Word copy of "
                                  "the template."));
        return;
    }
    // The preferences as they are now: the worker reads no shared state.
    const StationConfiguration configuration =
        seams_.configuration ? seams_.configuration() : StationConfiguration::defaults();
    // The maker captures copies of the function, path, study and configuration, so the worker does
    // not reach back into the road.
    runReportTask(study, true,
                  [fill = seams_.fillTemplate, templatePath, study, configuration](QString base, std::stop_token stop) {
                      return fill(templatePath, study, std::move(base), configuration, std::move(stop));
                  });
}

void ReportRoad::attachExistingReport(const QString &source, const StudyRecord &study)
{
    if (busy_ || source.isEmpty())
        return;
    runReportTask(study, false, [attach = seams_.attach, source](QString base, std::stop_token stop) {
        return attach(source, std::move(base), std::move(stop));
    });
}

// Common path of both report commands; the callers check busy_ first. make runs on the pool, the
// second function below handles its outcome, and busy lasts until registration has answered.
void ReportRoad::runReportTask(const StudyRecord &study, bool openAfterwards, Maker make)
{
    setMessage(std::nullopt);
    setBusy(true);
    // Read once before the job starts, so making, registering and discarding all use the same
    // folder.
    const QString base = baseFolder();
    // A stop request cannot be withdrawn, so reusing the old source after a cancel would stop the
    // new job at once.
    stop_ = std::stop_source();
    std::stop_token stop = stop_.get_token();
    // Set before the job starts, so a destructor running at any later point knows it must wait.
    delivered_ = false;
    // Shared between worker, delivery and road, so the worker can leave its report here without
    // touching the road itself.
    auto unclaimed = std::make_shared<std::optional<StudyReport>>();
    unclaimed_ = unclaimed;
    const ReportSeams seams = seams_;
    running_ = runInBackground(
        pool_, this,
        [make = std::move(make), base, stop, unclaimed, seams]() -> reportroad::Outcome {
            try {
                StudyReport report = make(base, stop);
                // A stop that came while the last file was written still
                // leaves nothing.
                if (stop.stop_requested()) {
                    if (seams.discard)
                        seams.discard(report, base);
                    return {};
                }
                *unclaimed = report;
                return {report, std::nullopt};
            } catch (const Cancelled &) {
                // An empty outcome, with neither report nor failure, is what the delivery shows as
                // "Report cancelled.".
                return {};
            } catch (const ImportError &error) {
                return {std::nullopt, error.message};
            } catch (const std::exception &) {
                // Also catches the std::bad_function_call thrown when the maker was left unset in
                // the seams.
                return {std::nullopt, reportroad::unexpectedFailure};
            }
        },
        [this, studyID = study.id, base, openAfterwards, unclaimed, stop](reportroad::Outcome outcome) {
            // From here this function owns the report: the destructor no longer waits for the job,
            // and emptying the shared slot keeps it from discarding a report that is about to be
            // registered.
            delivered_ = true;
            unclaimed->reset();
            // Catches a cancel that came between the worker's own check and this delivery. The
            // token belongs to this job, so a later job's source cannot confuse it.
            if (outcome.report && stop.stop_requested()) {
                // Stopped after the file was made: it is never registered.
                if (seams_.discard)
                    seams_.discard(*outcome.report, base);
                outcome = {};
            }
            // Nothing to register: show the failure sentence if there is one, otherwise the
            // cancellation.
            if (!outcome.report) {
                setMessage(outcome.failure ? outcome.failure : std::optional<QString>(reportroad::reportCancelled));
                setBusy(false);
                return;
            }
            const StudyReport report = *outcome.report;
            QPointer<ReportRoad> road(this);
            // The answer may come after the road is gone, so the callback holds a QPointer and its
            // own copies of the report, folder and discard function. A stop requested from here on
            // no longer has an effect on this report.
            database_.attachReport(report, studyID, base,
                                   [road, report, base, openAfterwards,
                                    discard = seams_.discard](std::optional<QString> failure) {
                                       // An orphan goes even when the launcher went meanwhile.
                                       if (failure && discard)
                                           discard(report, base);
                                       if (!road)
                                           return;
                                       if (failure) {
                                           road->setMessage(failure);
                                       } else {
                                           // Set before opening, so that a missing file or a
                                           // failed opener can replace it with its own message.
                                           road->setMessage(QStringLiteral("Attached ") + report.filename);
                                           if (openAfterwards)
                                               road->openAttachedReport(report);
                                       }
                                       // Comes last, so a listener to busyChanged already sees the
                                       // final message of a registration, unless the opener
                                       // answers later.
                                       road->setBusy(false);
                                   });
        });
}

void ReportRoad::importTemplates(const QStringList &sources)
{
    if (busy_ || sources.isEmpty())
        return;
    setMessage(std::nullopt);
    setBusy(true);
    stop_ = std::stop_source();
    delivered_ = false;
    // A template job makes no report, so the destructor has nothing to discard for it.
    unclaimed_.reset();
    running_ = runInBackground(
        pool_, this,
        [importTemplate = seams_.importTemplate, sources, stop = stop_.get_token()]() -> reportroad::ImportOutcome {
            reportroad::ImportOutcome outcome;
            for (const QString &source : sources) {
                // A stop skips the files not begun; those copied stay.
                if (stop.stop_requested()) {
                    // Failures gathered before the stop travel along in the outcome, but the
                    // delivery shows only the cancellation.
                    outcome.cancelled = true;
                    return outcome;
                }
                try {
                    importTemplate(source, stop);
                } catch (const Cancelled &) {
                    outcome.cancelled = true;
                    return outcome;
                } catch (const ImportError &error) {
                    // Noted and passed over, so one bad file does not keep the following ones from
                    // being imported.
                    outcome.failures << reportroad::fileName(source) + QStringLiteral(" \u2014 ") + error.message;
                } catch (const std::exception &) {
                    outcome.failures << reportroad::fileName(source) + QStringLiteral(" \u2014 ")
                                            + reportroad::unexpectedFailure;
                }
            }
            return outcome;
        },
        [this, count = sources.size()](reportroad::ImportOutcome outcome) {
            delivered_ = true;
            // Runs after a cancel or a failure too, because templates copied before that point
            // stay in the library.
            refreshTemplates();
            // Cancellation outranks failures, and failures outrank success: with 3 files and 1
            // failure only the failure is shown, not the 2 that were added. The success text reads
            // "Added 1 report template." or "Added 3 report templates.".
            if (outcome.cancelled)
                setMessage(reportroad::importCancelled);
            else if (!outcome.failures.isEmpty())
                setMessage(outcome.failures.join(QStringLiteral(" \u00B7 ")));
            else
                setMessage(QStringLiteral("Added %1 report %2.")
                               .arg(QString::number(count),
                                    count == 1 ? QStringLiteral("template") : QStringLiteral("templates")));
            setBusy(false);
        });
}

// Two checks: the file must resolve into its folder, and that folder must resolve below
// base/Reports. Reports/a/b.docx passes; Reports/b.docx fails, because its folder is Reports
// itself and a folder does not count as inside itself.
std::optional<QString> ReportRoad::fileInsideReports(const StudyReport &report) const
{
    const QString base = baseFolder();
    const std::optional<QString> file = seams_.reportFile ? seams_.reportFile(report, base) : std::nullopt;
    // The file must resolve into its own folder below base/Reports: a link
    // there, or a folder replaced by a link, could hand any file to an
    // application.
    if (!file || !reportroad::liesInside(*file, QFileInfo(*file).absolutePath())
        || !reportroad::liesInside(QFileInfo(*file).absolutePath(), base + QStringLiteral("/Reports")))
        return std::nullopt;
    // The path goes back as reportFile gave it, with links unresolved.
    return file;
}

void ReportRoad::openAttachedReport(const StudyReport &report)
{
    const std::optional<QString> file = fileInsideReports(report);
    if (!file) {
        setMessage(reportroad::reportNotFound);
        return;
    }
    QPointer<ReportRoad> road(this);
    // Shared by the case without an opener and the opener's negative answer. That answer may come
    // late, so it keeps its own copy of the path and does nothing once the road is gone.
    const auto failed = [road, path = *file] {
        if (!road)
            return;
        if (road->seams_.reveal)
            road->seams_.reveal(path);
        road->setMessage(reportroad::noEditor);
    };
    if (!seams_.openFile) {
        failed();
        return;
    }
    // Success leaves the message as it is, for example "Attached …" after a filled report.
    seams_.openFile(*file, [failed](bool opened) {
        if (!opened)
            failed();
    });
}
