#include "launcher/ImportRun.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/TaskOutcome.h"
#include "platform/BackgroundTask.h"
#include "preferences/StationPreferences.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <mutex>

struct ImportRun::Outcome : TaskOutcome<StudyImport> {
    Outcome() = default;
    Outcome(TaskOutcome<StudyImport> outcome) : TaskOutcome<StudyImport>(std::move(outcome)) {}
};

// Progress written by the importing thread and taken on the main thread,
// with at most one queued update in flight; the run detaches itself before
// it goes, so nothing is posted to a run that is gone.
struct ImportRun::ProgressMailbox {
    std::mutex mutex;
    ImportRun *run = nullptr;
    std::optional<ImportProgress> latest;
    bool queued = false;

    void post(const ImportProgress &progress)
    {
        const std::lock_guard lock(mutex);
        latest = progress;
        if (queued || !run)
            return;
        queued = true;
        ImportRun *target = run;
        QMetaObject::invokeMethod(target, [target] { target->takeProgress(); }, Qt::QueuedConnection);
    }
};

ImportRun *ImportRun::start(LauncherState &state, const QStringList &items, Importer importer,
                            std::optional<StationConfiguration> configuration)
{
    if (state.status().busy() || items.isEmpty())
        return nullptr;
    if (!importer)
        importer = [](const QString &item, const StationConfiguration &settings, std::stop_token stop,
                      const ImportProgressReport &progress) {
            return DatabaseFiles::importFiles(item, settings, std::move(stop), progress);
        };
    auto *run = new ImportRun(state, items, std::move(importer),
                              configuration ? *configuration : StationPreferences::current());
    state.status().setBusy(true);
    state.status().setMessage(std::nullopt);
    run->next();
    return run;
}

ImportRun::ImportRun(LauncherState &state, QStringList items, Importer importer, StationConfiguration configuration)
    : QObject(&state), state_(state), items_(std::move(items)), importer_(std::move(importer)),
      configuration_(std::move(configuration)), databaseFile_(state.database().file()),
      mailbox_(std::make_shared<ProgressMailbox>())
{
    mailbox_->run = this;
    status_.items = int(items_.size());
}

ImportRun::~ImportRun()
{
    stop_.request_stop();
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->run = nullptr;
}

void ImportRun::cancel()
{
    stop_.request_stop();
}

QString ImportRun::summary(int studies, const QStringList &notices)
{
    if (studies >= 1) {
        QString text = QStringLiteral("Indexed ") + countedNoun(studies, u"study", u"studies") + u'.';
        if (!notices.isEmpty())
            text += u' ' + countedNoun(notices.size(), u"import notice", u"import notices") + u'.';
        return text;
    }
    QString text = QStringLiteral("No DICOM studies found. ");
    if (!notices.isEmpty())
        text += notices.front();
    return text;
}

QString ImportRun::cancelledSummary(int studies)
{
    QString text = QStringLiteral("Import cancelled.");
    if (studies >= 1)
        text += QStringLiteral(" Indexed ") + countedNoun(studies, u"study", u"studies") + u'.';
    return text;
}

void ImportRun::next()
{
    if (stop_.stop_requested()) {
        finish(cancelledSummary(int(importedIDs_.size())));
        return;
    }
    if (index_ >= items_.size()) {
        finish(summary(int(importedIDs_.size()), notices_));
        return;
    }
    const QString item = items_[index_];
    status_.item = index_ + 1;
    status_.itemName = QFileInfo(item).fileName().isEmpty() ? item : QFileInfo(item).fileName();
    status_.progress = ImportProgress{};
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->latest.reset();
    }
    Q_EMIT progressChanged();

    const std::shared_ptr<ProgressMailbox> mailbox = mailbox_;
    runInBackground(
        QThreadPool::globalInstance(), this,
        [importer = importer_, item, configuration = configuration_, stop = stop_.get_token(), mailbox] {
            return Outcome(catchTaskOutcome([&] {
                return importer(item, configuration, stop,
                                [mailbox](const ImportProgress &progress) { mailbox->post(progress); });
            }));
        },
        [this](Outcome outcome) { arrived(std::move(outcome)); });
}

void ImportRun::arrived(Outcome outcome)
{
    ++index_;
    if (outcome.cancelled) {
        finish(cancelledSummary(int(importedIDs_.size())));
        return;
    }
    if (outcome.failure) {
        notices_.append(*outcome.failure);
        next();
        return;
    }
    // The catalogue moved meanwhile: nothing of this item goes into it (the
    // copies it made go with the outcome), and the run ends without a word.
    if (state_.database().file() != databaseFile_) {
        state_.status().setBusy(false);
        Q_EMIT ended();
        deleteLater();
        return;
    }
    // The studies count once the catalogue that lists them is written; a
    // write that fails counts none of them (its copies go again) and is a
    // notice like a failed item. The next item waits for the write.
    QStringList ids;
    for (const auto &entry : outcome.value->catalog)
        ids.append(entry.first);
    const QStringList issues = outcome.value->issues;
    const QPointer<ImportRun> self(this);
    state_.database().ingest(*outcome.value, [self, ids, issues](const std::optional<QString> &failure) {
        if (!self)
            return;
        if (failure) {
            self->notices_.append(*failure);
        } else {
            for (const QString &id : ids)
                self->importedIDs_.insert(id);
        }
        self->notices_.append(issues);
        self->next();
    });
}

void ImportRun::finish(const QString &message)
{
    state_.listing().setSelection(importedIDs_);
    // A catalogue written in the background lists the studies only once the
    // write is done: they are selected again then, unless the user chose
    // other rows meanwhile.
    if (state_.database().saving() && !importedIDs_.isEmpty()) {
        auto once = std::make_shared<QMetaObject::Connection>();
        LauncherState *state = &state_;
        const QSet<QString> imported = importedIDs_;
        *once = connect(&state_.database(), &StudyDatabase::recordsChanged, state, [state, imported, once] {
            QObject::disconnect(*once);
            if (imported.contains(state->listing().selection()))
                state->listing().setSelection(imported);
        });
    }
    state_.status().setBusy(false);
    state_.status().setMessage(message, notices_);
    Q_EMIT ended();
    deleteLater();
}

void ImportRun::takeProgress()
{
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->queued = false;
        if (!mailbox_->latest)
            return;
        status_.progress = *mailbox_->latest;
    }
    Q_EMIT progressChanged();
}
