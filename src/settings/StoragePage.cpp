/*
 * Carries out the storage page's actions and keeps its disk usage text current. Signals from the
 * catalogue and the preferences lead to identityMayHaveChanged, which compares the folder and
 * study count with the last ones seen and, on a difference, announces the change and restarts the
 * measurement if the page shows. Measurements run on the pool and come back tagged with the
 * identity they were started for. Failures and results of the actions reach the user through the
 * form's message.
 */
#include "settings/StoragePage.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "database/DatabaseFolder.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherThumbnailCache.h"
#include "platform/BackgroundTask.h"
#include "platform/DesktopOpener.h"

#include <QPointer>
#include <QThreadPool>

StoragePage::StoragePage(PreferencesForm &form, Services services, QObject *parent)
    : QObject(parent), form_(form), services_(std::move(services))
{
    // Filled in before any measurement can start, since calling an empty std::function throws.
    if (!services_.usage)
        services_.usage = &DatabaseFiles::diskUsage;
    timer_.setInterval(services_.interval);
    connect(&timer_, &QTimer::timeout, this, &StoragePage::computeUsage);
    connect(&services_.database, &StudyDatabase::recordsChanged, this, &StoragePage::identityMayHaveChanged);
    connect(&services_.database, &StudyDatabase::indexingChanged, this, &StoragePage::changed);
    connect(&form_.preferences(), &StationPreferences::configurationChanged, this,
            &StoragePage::identityMayHaveChanged);
    connect(&form_, &PreferencesForm::storageStateChanged, this, &StoragePage::changed);
    // The starting point for comparison: without it the first signal would count as a change even
    // with the same folder and count.
    identity_ = identity();
}

const std::vector<QString> &StoragePage::cleanupChoices()
{
    static const std::vector<QString> choices{QStringLiteral("Never"), QStringLiteral("30 Days"),
                                              QStringLiteral("90 Days"), QStringLiteral("1 Year")};
    return choices;
}

QString StoragePage::folderText() const
{
    return PreferencesForm::folderText(form_.preferences().snapshot()->databasePath);
}

QString StoragePage::studyCountText() const
{
    return countedNoun(qint64(services_.database.worklist().size()), u"study", u"studies");
}

QString StoragePage::rebuildButtonTitle() const
{
    return QString::fromUtf8(form_.working() ? rebuildingTitle : rebuildTitle);
}

bool StoragePage::rebuildEnabled() const
{
    return !form_.working() && !services_.database.indexing();
}

void StoragePage::chooseFolder(const QString &folder)
{
    try {
        DatabaseFiles::moveDatabase(folder, services_.database);
    } catch (const ImportError &error) {
        // Returning here skips the write below, so the stored path keeps naming the folder the
        // database is still in.
        form_.setMessage(error.message);
        return;
    }
    form_.setting(&StationConfiguration::databasePath).write(folder);
}

bool StoragePage::reveal()
{
    return services_.opener.openFolder(form_.preferences().snapshot()->databaseURL().toLocalFile());
}

void StoragePage::rebuild()
{
    if (!rebuildEnabled())
        return;
    // Set before the rebuild starts, so rebuildEnabled turns false and a second call returns early
    // until the completion clears it.
    form_.setWorking(true);
    // Guarded pointers, because the rebuild can finish after the window has closed; the completion
    // captures no reference to the page itself.
    const QPointer<PreferencesForm> form(&form_);
    const QPointer<StudyDatabase> database(&services_.database);
    DatabaseFiles::rebuildIndex(services_.database, [form, database] {
        if (!form)
            return;
        form->setWorking(false);
        // The error is read only at completion, and the working state is cleared whether or not
        // there is one.
        const std::optional<QString> error = database ? database->error() : std::nullopt;
        form->setMessage(error ? *error : QString::fromLatin1(rebuiltMessage));
    });
}

void StoragePage::clearThumbnails()
{
    services_.thumbnails.clear();
    form_.setMessage(QString::fromLatin1(clearedMessage));
}

void StoragePage::setShown(bool shown)
{
    if (shown_ == shown)
        return;
    shown_ = shown;
    if (!shown) {
        timer_.stop();
        return;
    }
    // Taken before computeUsage, which tags its result with identity_; a stale tag would not match
    // later and the text would be dropped.
    identity_ = identity();
    computeUsage();
    timer_.start();
}

QString StoragePage::identity() const
{
    // Folder, newline, count: with 12 studies the text ends in a line "12". Replacing one study by
    // another leaves it the same and waits for the timer.
    return form_.preferences().snapshot()->databasePath + u'\n' + QString::number(services_.database.worklist().size());
}

void StoragePage::identityMayHaveChanged()
{
    const QString now = identity();
    if (now == identity_)
        return;
    identity_ = now;
    // Emitted even while the page is hidden; only the measuring below depends on shown_.
    Q_EMIT changed();
    if (!shown_)
        return;
    computeUsage();
    timer_.start(); // the period counts again from now
}

void StoragePage::computeUsage()
{
    const QString folder = form_.preferences().snapshot()->databaseURL().toLocalFile();
    const QString computedFor = identity_;
    // The work captures copies of the function and the folder, so the pool thread reads no member
    // of the page.
    runInBackground(
        QThreadPool::globalInstance(), this, [usage = services_.usage, folder] { return usage(folder); },
        [this, computedFor](QString text) {
            // Several measurements can overlap. One started at 12 studies and finishing after a
            // thirteenth arrived is dropped here, as its tag no longer matches.
            if (shown_ && computedFor == identity_)
                form_.setUsage(text);
        });
}
