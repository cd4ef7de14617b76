#pragma once

// One window's study: its main workspace and the window-level services (the
// annotation folder, the folder panel and the catalogue the workspace's
// importer is given, the retention sweep, reopening the last study, the
// "Study database" alert). It shows the launcher while the workspace asks
// for it and the workstation screen otherwise, each built afresh at every
// switch. Deleting it ends the study: the workspace, its timers and its
// tasks go with it.

#include "app/RetentionTask.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class CTWindowLibrary;
class FolderChooser;
class QMessageBox;
class QStackedLayout;
class StudyDatabase;
class Workspace;
struct StudyFilters;

class Workstation final : public QWidget
{
    Q_OBJECT

public:
    struct Services {
        StudyDatabase *database = nullptr;
        CTWindowLibrary *ctWindows = nullptr;
        StudyFilters *launcherFilters = nullptr;
        // The launcher's active album tab, kept beside the filters.
        QString *launcherAlbum = nullptr;
        // Renews the window's session (close study).
        std::function<void()> closeStudy;
        // The retention sweep; by default the catalogue's own.
        std::function<void(const QSet<QString> &spared)> sweep;
        // Asks for the folders the workspace opens; none: nothing is asked.
        std::shared_ptr<FolderChooser> folders;
    };

    Workstation(Services services, QWidget *parent = nullptr);
    ~Workstation() override;

    Workspace &workspace() const { return *main_; }
    // True while the workstation screen (not the launcher) shows.
    bool showsScreen() const;
    QWidget *currentScreen() const;

private:
    void showCurrentScreen();
    void installServices();
    void reopenLastStudy();
    void showDatabaseError();

    Services services_;
    std::unique_ptr<Workspace> main_;
    QStackedLayout *stack_ = nullptr;
    QPointer<QWidget> screen_;
    bool showingLauncher_ = true;
    std::unique_ptr<RetentionTask> retention_;
    std::shared_ptr<OpenStudyRegistry::Registration> openStudies_;
    QPointer<QMessageBox> alert_;
    QString launcherAlbum_; // when the services keep none
};
