/*
 * Owns one window's main workspace and shows either the launcher or the workstation screen for it,
 * whichever databaseVisible() asks for. The constructor installs the services, builds the first
 * screen and then follows sessionChanged; reopening the last study waits for the event loop.
 * Errors of the shared catalogue appear in one alert per window. Teardown has an order: screens
 * and background work refer to the workspace and must go before it.
 */
#include "app/ui/Workstation.h"

#include "launcher/RestoreAfterOpening.h"
#include "app/StudyReopen.h"
#include "app/ui/WorkstationContent.h"
#include "database/DatabaseFiles.h"
#include "database/StudyDatabase.h"
#include "database/StudyImporter.h"
#include "import/StudyImport.h"
#include "launcher/ui/StudyDatabaseLauncher.h"
#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"
#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStackedLayout>
#include <QTimer>

Workstation::Workstation(Services services, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), main_(std::make_unique<Workspace>())
{
    // The fallback is a member of this object, so the pointer stays valid for every launcher built
    // here and the chosen album outlives each of them.
    if (!services_.launcherAlbum)
        services_.launcherAlbum = &launcherAlbum_;
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Runs before the first screen is built, so the screen finds the importer and the annotation
    // folder already in place.
    installServices();
    showCurrentScreen();
    // sessionChanged need not mean a switch; comparing with the flag keeps the current screen, and
    // its state, unless the answer has flipped.
    connect(main_.get(), &Workspace::sessionChanged, this, [this] {
        if (main_->studies().databaseVisible() != showingLauncher_)
            showCurrentScreen();
    });
    // The reopen attempt runs once the window is on screen, after this
    // constructor has returned to whoever placed the window.
    QTimer::singleShot(0, this, &Workstation::reopenLastStudy);
}

Workstation::~Workstation()
{
    // The screens observe the workspace: they go before it does, also a
    // screen replaced a moment ago and still waiting to be deleted.
    for (QWidget *screen : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete screen;
    // The task's loading check holds a plain pointer to the workspace, so the task ends while
    // main_ still exists. openStudies_ holds one as well; it is declared after main_ and therefore
    // released before it.
    retention_.reset();
}

bool Workstation::showsScreen() const
{
    return !showingLauncher_;
}

QWidget *Workstation::currentScreen() const
{
    return screen_;
}

// The flag is set before anything is built, so a sessionChanged raised during construction finds
// it up to date and does not start a second switch.
void Workstation::showCurrentScreen()
{
    showingLauncher_ = main_->studies().databaseVisible();
    if (screen_) {
        stack_->removeWidget(screen_);
        // Deferred so that a handler of the old screen that is still running can return; the
        // destructor deals with a screen left waiting.
        screen_->deleteLater();
    }
    if (showingLauncher_)
        screen_ = new StudyDatabaseLauncher(
            *main_, *services_.launcherFilters,
            LauncherEnvironment{services_.database, services_.ctWindows, services_.launcherAlbum}, this);
    else
        screen_ = new WorkstationContent({main_.get(), services_.ctWindows, services_.closeStudy, services_.database}, this);
    stack_->addWidget(screen_);
    stack_->setCurrentWidget(screen_);
}

void Workstation::installServices()
{
    StudyDatabase *database = services_.database;
    const QString file = database->file();
    const QPointer<StudyDatabase> weakDatabase(database);
    // Guards against late reports: a message is dropped once the database is gone or has moved to
    // another file than the one this window started with.
    const auto sameCatalogue = [weakDatabase, file] { return weakDatabase && weakDatabase->file() == file; };

    // Fixed once for the life of the window: a catalogue at /data/a/list.db gives /data/a.
    const QString folder = QFileInfo(file).path();
    main_->marks().patientNotes->annotationFiles.databaseFolder = [folder] { return folder; };
    main_->marks().patientNotes->annotationFiles.reportError = [weakDatabase, sameCatalogue](const QString &message) {
        if (sameCatalogue())
            weakDatabase->setError(message);
    };
    main_->studies().importer = StudyImporter({.chooser = services_.folders, .database = database});

    // Every window spares the studies open in all windows.
    Workspace *workspace = main_.get();
    // The ids are gathered whenever the registry asks, so they reflect the studies open at that
    // time, not those of this moment.
    openStudies_ = OpenStudyRegistry::add([workspace] {
        QSet<QString> ids;
        for (const BrowserStudy &study : workspace->studies().browserStudies())
            ids.insert(study.id);
        return ids;
    });
    auto sweep = services_.sweep;
    // A sweep given by the services replaces the default completely; the default does nothing once
    // the database is gone.
    if (!sweep)
        sweep = [weakDatabase](const QSet<QString> &spared) {
            if (weakDatabase)
                DatabaseFiles::removeExpiredStudies(spared, *weakDatabase);
        };
    retention_ = std::make_unique<RetentionTask>(
        RetentionTask::Environment{[workspace] { return workspace->studies().loading(); }, std::move(sweep)});
    // Shared so that the handler can remember the last value it passed on; other preference
    // changes then leave the task alone.
    auto cleanup = std::make_shared<QString>(StationPreferences::current().cleanup);
    retention_->setCleanup(*cleanup);
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, [this, cleanup] {
        const QString now = StationPreferences::current().cleanup;
        if (now != *cleanup) {
            *cleanup = now;
            retention_->setCleanup(now);
        }
    });

    connect(database, &StudyDatabase::errorChanged, this, &Workstation::showDatabaseError);
    // An error set before the connection sends no further signal. The delay lets the window be
    // placed first, since the alert is attached to window().
    if (database->error())
        QTimer::singleShot(0, this, &Workstation::showDatabaseError);
}

void Workstation::reopenLastStudy()
{
    // Taken before the preference is read, so the attempt is used up even when the station is not
    // set to reopen a study.
    if (!ReopenAttempt::process().take())
        return;
    if (StationPreferences::current().startup != QLatin1String("Reopen Last Study"))
        return;
    const std::optional<QString> uid = UserDefaults::standard().string(QStringLiteral("lastStudyUID"));
    if (!uid)
        return;
    const QString id = *uid;
    const auto reopen = [this, id] {
        // The worklist is searched when this runs, not when it is defined. A study no longer
        // listed ends the attempt quietly and the launcher stays.
        const std::optional<StudyRecord> record = reopenRecord(services_.database->worklist(), id);
        if (!record)
            return;
        const QString folder = record->folder;
        loadStudyInBackground(*record, this, [this, folder](StudyImport import) {
            // Reference series alone are enough to open a study; only an import with neither kind
            // is dropped.
            if (import.volumes.empty() && import.references.empty())
                return;
            main_->studies().applyImport(import, folder, false);
            // The workstation shows once the saved workspace is back (or known
            // to be missing); a failed restore goes to the database's error.
            restoreAfterOpening(*main_, *services_.database);
        });
    };
    // A catalogue read in the background has no worklist yet: look once it arrives.
    if (services_.database->loading()) {
        // Single shot: only the first change of the loading state triggers the search, so later
        // reloads do not open the study again.
        connect(services_.database, &StudyDatabase::loadingChanged, this, reopen, Qt::SingleShotConnection);
        return;
    }
    reopen();
}

void Workstation::showDatabaseError()
{
    StudyDatabase *database = services_.database;
    if (!database->error()) {
        // Closing the alert also ends in its finished handler, which then finds no error left to
        // clear.
        if (alert_)
            alert_->close();
        return;
    }
    // One that was dismissed is only waiting to be deleted: a new error
    // gets an alert of its own.
    if (alert_ && alert_->isVisible()) {
        // An alert already on screen takes the new text, so repeated errors do not pile up.
        alert_->setText(*database->error());
        return;
    }
    alert_ = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Study database"), *database->error(),
                             QMessageBox::Ok, window());
    alert_->setTextFormat(Qt::PlainText);
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowModality(Qt::WindowModal);
    const QPointer<StudyDatabase> weakDatabase(database);
    connect(alert_, &QMessageBox::finished, this, [weakDatabase] {
        // Any way of dismissing it clears the shared error, in every window.
        if (weakDatabase && weakDatabase->error())
            weakDatabase->setError(std::nullopt);
    });
    alert_->open();
}
