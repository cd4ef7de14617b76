/*
 * Carries an export from the button press to the closing sentence in the column. exportNow refuses
 * or settles a destination, freezes the workspace and plan, and hands both to a BatchExportJob;
 * when the job ends, written either concludes at once or, for a series added to the study, scans
 * the folder in the background, updates the database and then the series browser. The column, the
 * workspaces and this object may disappear between these steps, so they are held in QPointers and
 * tested again before use.
 */
#include "app/ExportRun.h"

#include "app/BatchExportJob.h"
#include "app/BatchSettingsModel.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "database/StudyDatabase.h"
#include "export/BatchPlan.h"
#include "import/StudyImport.h"
#include "platform/BackgroundTask.h"
#include "platform/FileSystem.h"
#include "platform/FolderChooser.h"
#include "platform/StagingFolder.h"
#include "platform/UserDefaults.h"
#include "preferences/ExportFolder.h"
#include "preferences/StationPreferences.h"
#include "volume/DerivedVolumeCapture.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace exportrun_detail {

// The written folder scanned back, or why it could not be.
struct Scan {
    std::optional<StudyImport> import;
    QString failure;
};

// The written folder read back as a study, off the main thread.
Scan scanWritten(const QString &path)
{
    // Both handlers turn the exception into text, so the caller can report it after the scan has
    // left the worker thread; an empty import is the sign of failure.
    Scan scan;
    try {
        scan.import = StudyImport::load(path);
    } catch (const ImportError &error) {
        scan.failure = error.message;
    } catch (const std::exception &) {
        scan.failure = ExportRun::indexingFailure();
    }
    return scan;
}

// Whether the window workspace's series browser shows the study.
bool isOpenInBrowser(const StudyBrowserState &browser, const QString &study)
{
    const std::vector<BrowserStudy> &studies = browser.browserStudies();
    return std::any_of(studies.begin(), studies.end(),
                       [&](const BrowserStudy &entry) { return entry.includesStudy(study); });
}

std::shared_ptr<FolderChooser> &installedExportChooser()
{
    // Built on the first call, so it is ready whatever order other static objects start in; the
    // reference returned lets setFolderChooser replace the pointer in place.
    static std::shared_ptr<FolderChooser> chooser;
    return chooser;
}

} // namespace exportrun_detail

void ExportRun::setFolderChooser(std::shared_ptr<FolderChooser> chooser)
{
    exportrun_detail::installedExportChooser() = std::move(chooser);
}

std::shared_ptr<FolderChooser> ExportRun::folderChooser()
{
    return exportrun_detail::installedExportChooser();
}

ExportRun::ExportRun(BatchSettingsModel &settings, Workspace &workspace, Workspace *windowWorkspace, StudyDatabase *database,
                     Seams seams, QObject *parent)
    : QObject(parent), settings_(&settings), workspace_(&workspace), windowWorkspace_(windowWorkspace), database_(database),
      seams_(std::move(seams))
{
    // "Export Now…" and "Cancel" of the column.
    const QPointer<ExportRun> self(this);
    // The callbacks hold a guarded pointer instead of a bare this, so a press that comes after
    // this object is destroyed does nothing.
    settings.setExportRun([self] {
        if (self)
            self->exportNow();
    });
    settings.setCancelRun([self] {
        if (self)
            self->cancel();
    });
}

ExportRun::~ExportRun()
{
    // The column is gone: a run still writing stops before its next frame;
    // one that has written finishes its steps for the window's workspace.
    if (job_)
        job_->cancel();
}

QString ExportRun::indexingFailure()
{
    return QStringLiteral("The derived series could not be indexed in the open study.");
}

QString ExportRun::cancelledMessage()
{
    return QStringLiteral("Export cancelled.");
}

QString ExportRun::addedMessage(std::int64_t frames)
{
    return QStringLiteral("Added ") + countedNoun(frames, u"image", u"images") + QStringLiteral(" to the current study.");
}

void ExportRun::cancel()
{
    // Only asks the job to stop: the run still ends through the job's ended signal, and written
    // then clears the exporting state. After the job has deleted itself job_ is null and the call
    // does nothing.
    if (job_)
        job_->cancel();
}

// Whatever can refuse the export comes before setExporting(true), because from there on it is the
// conclude step in written that sets the flag back to false.
void ExportRun::exportNow()
{
    if (!settings_ || !workspace_)
        return;
    BatchSettingsModel &settings = *settings_;
    if (settings.exporting() || !settings.plan().isExportable())
        return;

    // Adding to the study counts only for DICOM; with another format the setting is ignored and
    // the user is asked for a folder.
    const bool addToStudy = settings.addToStudy() && settings.plan().format() == BatchFormat::dicom;
    const std::optional<QString> destination = exportDestination(addToStudy);
    // No message is set here: exportDestination has already set one where creating or finding the
    // folder failed, and a dismissed panel needs none.
    if (!destination)
        return;
    // A run killed before its end leaves its staging folder there: the next
    // start looks for it.
    StagingFolder::rememberDestination(UserDefaults::standard(), *destination);
    // Must come before the copies below, so that whatever it changes in the plan or the workspace
    // is part of what gets written.
    settings.syncPreviewSlabs();

    settings.setMessage(QString());
    settings.setProgress(0);
    settings.setExporting(true);

    // Writing reads these two copies, so edits made in the window during a long run do not reach
    // the files.
    const std::shared_ptr<Workspace> frozen = workspace_->tabs().frozenExportCopy();
    const std::shared_ptr<BatchPlan> plan = settings.plan().copy();

    BatchWriter::Run run = writerRun(*plan, *destination, frozen.get());
    struct Frozen {
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<BatchPlan> plan;
    };
    // The run holds the plan by raw address and its frame sources were made from a reference to
    // the frozen workspace; the job receives this shared owner so that both stay alive as long as
    // it needs them.
    auto keep = std::make_shared<const Frozen>(Frozen{frozen, plan});

    // The window workspace's: the steps after writing outlive the column.
    QObject *owner = windowWorkspace_ ? static_cast<QObject *>(windowWorkspace_.data()) : static_cast<QObject *>(this);
    auto *job = new BatchExportJob(std::move(run), keep, owner);
    job_ = job;
    const QPointer<BatchSettingsModel> column = settings_;
    // The job itself is the context object, so the connection lasts as long as the job and not as
    // long as the column, which is tested on each report.
    connect(job, &BatchExportJob::progressed, job, [column](std::int64_t done) {
        if (column)
            column->setProgress(done);
    });
    // The ending is copied into the handler whole, since this object may no longer exist when the
    // signal arrives.
    const Ending ending{this, settings_, windowWorkspace_, database_, addToStudy, plan, frozen};
    connect(job, &BatchExportJob::ended, job, [ending, job](const QString &path, const QString &failure) {
        // Deferred deletion, because the job is still inside its own signal at this point.
        job->deleteLater();
        written(ending, path, failure);
    });
    // Started last, so neither signal can be sent before its handler is connected.
    job->start();
}

std::optional<QString> ExportRun::exportDestination(bool addToStudy)
{
    BatchSettingsModel &settings = *settings_;
    if (addToStudy) {
        if (!database_) {
            settings.setMessage(indexingFailure());
            return std::nullopt;
        }
        QString destination = FileSystem::folderOf(database_->file()) + QStringLiteral("/Derived Series");
        if (!FileSystem::makeFolders(destination)) {
            // Saved at once: the calls that build the message may overwrite errno.
            const int error = errno;
            settings.setMessage(QStringLiteral("The folder \u201C%1\u201D could not be created (%2).")
                                    .arg(FileSystem::displayText(destination), FileSystem::reason(error)));
            return std::nullopt;
        }
        return destination;
    }
    if (!seams_.chooser)
        return std::nullopt;
    FolderChooser::Request request;
    request.confirmLabel = QStringLiteral("Export here");
    request.startFolder = ExportFolder::start();
    const std::optional<QString> chosen = seams_.chooser->choose(request);
    // The panel is modal: the column may have gone while it was up.
    if (!chosen || chosen->isEmpty() || !settings_ || !workspace_)
        return std::nullopt;
    return chosen;
}

// The run keeps the address of the plan, so the plan must outlive it. Sources the window did not
// supply are left unset, and the overlay composer is set only when the plan asks for overlays.
BatchWriter::Run ExportRun::writerRun(BatchPlan &plan, const QString &destination, const Workspace *frozen) const
{
    const Pane target = plan.target();
    BatchWriter::Run run;
    run.plan = &plan;
    run.destination = destination;
    run.fps = StationPreferences::current().fps;
    run.images = seams_.images;
    if (frozen) {
        if (const std::shared_ptr<Volume> volume = frozen->volume(target))
            run.capture = derivedCapture(*volume);
        if (seams_.frames)
            run.frames = seams_.frames(*frozen, target);
        if (seams_.pending)
            run.pending = seams_.pending(*frozen, target);
        if (plan.overlays() && seams_.compose)
            run.compose = seams_.compose(*frozen, target);
    }
    return run;
}

void ExportRun::written(const Ending &ending, const QString &path, const QString &failure)
{
    const QPointer<BatchSettingsModel> column = ending.column;
    const QPointer<ExportRun> self = ending.run;
    const std::int64_t frames = ending.plan->frameCount();
    // The message and the exporting flag are set before finished is emitted, so a listener already
    // finds the column in its final state.
    const auto conclude = [column, self](const QString &message) {
        if (column) {
            column->setMessage(message);
            column->setExporting(false);
        }
        if (self)
            Q_EMIT self->finished();
    };
    // Read before anything concludes; without a column the planned number of frames takes the
    // place of the reported progress.
    const std::int64_t done = column ? column->progress() : frames;
    if (path.isEmpty()) {
        // A run that was stopped ends without a failure of its own.
        conclude(failure.isEmpty() ? cancelledMessage() : failure);
        return;
    }
    if (!ending.addToStudy) {
        ExportFolder::remember(FileSystem::folderOf(path));
        conclude(BatchExportJob::exportedMessage(done, path));
        return;
    }

    // Anything failing after the writing removes what was written.
    const auto fail = [path, conclude](const QString &message) {
        // Reached only when adding to the study; an export to a folder the user chose has returned
        // above and is never discarded here.
        FileSystem::discardItem(path);
        conclude(message);
    };
    const QPointer<Workspace> windowWorkspace = ending.windowWorkspace;
    const QPointer<StudyDatabase> database = ending.database;
    // Taken from the frozen copy, because the live pane may show another series by now.
    const std::shared_ptr<Volume> volume = ending.frozen ? ending.frozen->volume(ending.plan->target()) : nullptr;
    // The window workspace's: the indexing ends even when the column is gone.
    QObject *context = windowWorkspace ? static_cast<QObject *>(windowWorkspace.data()) : static_cast<QObject *>(self.data());
    if (!context) {
        fail(indexingFailure());
        return;
    }
    runInBackground(
        QThreadPool::globalInstance(), context,
        [path] { return exportrun_detail::scanWritten(path); },
        [windowWorkspace, database, volume, frames, done, path, fail, conclude](exportrun_detail::Scan scan) {
            if (!scan.import) {
                fail(scan.failure.isEmpty() ? indexingFailure() : scan.failure);
                return;
            }
            const StudyImport &import = *scan.import;
            const QString study = volume ? volume->study : QString();
            const bool open = volume && windowWorkspace && exportrun_detail::isOpenInBrowser(windowWorkspace->studies(), study);
            const auto record = open ? import.catalog.find(study) : import.catalog.end();
            // The folder must read back as exactly what was planned: for 40 frames, a record with
            // 40 files and a single reference of 40 frames. A result of 39 is discarded. Testing
            // open first also keeps an end iterator from being read.
            if (!open || record == import.catalog.end() || std::int64_t(record->second.files.size()) != frames ||
                import.references.size() != 1 || std::int64_t(import.references.front().frames.size()) != frames ||
                !database) {
                fail(indexingFailure());
                return;
            }
            // Copied before the next line, which moves away the import that record points into.
            const StudyRecord entry = record->second;
            auto imported = std::make_shared<StudyImport>(std::move(*scan.import));
            try {
                // The browser is changed only after the database has accepted the record, so it
                // does not show a series the catalogue refused. A refusal may come as the
                // callback's failure or as a thrown ImportError; both remove the written folder.
                database->update(entry, [windowWorkspace, imported, study, done, fail,
                                                  conclude](std::optional<QString> failure) {
                    if (failure) {
                        fail(*failure);
                        return;
                    }
                    if (windowWorkspace)
                        windowWorkspace->studies().mergeWrittenSeries(*imported, study);
                    conclude(addedMessage(done));
                });
            } catch (const ImportError &error) {
                fail(error.message);
            }
        });
}
