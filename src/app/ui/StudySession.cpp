#include "app/ui/StudySession.h"

#include "app/ui/Workstation.h"
#include "database/StudyDatabase.h"

#include <QMetaObject>
#include <QVBoxLayout>

StudySession::StudySession(StudyDatabase &database, CTWindowLibrary &ctWindows,
                           std::shared_ptr<FolderChooser> folders, QWidget *parent)
    : QWidget(parent), database_(database), ctWindows_(ctWindows), folders_(std::move(folders))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    // A new database folder returns the window to the launcher with a fresh
    // study; the folder present when the window opened is no change. Queued:
    // the change may be made from inside the study's own widgets.
    connect(&database_, &StudyDatabase::fileChanged, this, &StudySession::renew, Qt::QueuedConnection);
}

void StudySession::renew()
{
    session_ = QUuid::createUuid();
    // Deleted now, not later: its workspace, timers and tasks end with it.
    delete workstation_;
    workstation_ = nullptr;
    build();
    Q_EMIT renewed();
}

void StudySession::build()
{
    Workstation::Services services;
    services.database = &database_;
    services.ctWindows = &ctWindows_;
    services.launcherFilters = &launcherFilters_;
    services.launcherAlbum = &launcherAlbum_;
    services.folders = folders_;
    // Posted: close study is asked for from inside the workstation's own
    // widgets, which must not be deleted under the event that asked.
    services.closeStudy = [this] { QMetaObject::invokeMethod(this, &StudySession::renew, Qt::QueuedConnection); };
    workstation_ = new Workstation(std::move(services), this);
    layout()->addWidget(workstation_);
}
