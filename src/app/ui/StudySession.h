#pragma once

// A window's study session: the launcher's filters, which outlive every
// study of the window, and the Workstation of the current study. Renewing
// (close study, a new database folder) deletes the Workstation with its
// workspace, timers and tasks and builds a fresh one on the launcher.

#include "catalog/StudyFilters.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class CTWindowLibrary;
class FolderChooser;
class StudyDatabase;
class Workstation;

class StudySession final : public QWidget
{
    Q_OBJECT

public:
    // folders asks for the folders its studies open (none: nothing is asked).
    StudySession(StudyDatabase &database, CTWindowLibrary &ctWindows, std::shared_ptr<FolderChooser> folders,
                 QWidget *parent = nullptr);

    const QUuid &session() const { return session_; }
    StudyFilters &launcherFilters() { return launcherFilters_; }
    Workstation &workstation() const { return *workstation_; }
    // Close study: a fresh Workstation on the launcher; nothing is saved here.
    void renew();

Q_SIGNALS:
    void renewed();

private:
    void build();

    StudyDatabase &database_;
    CTWindowLibrary &ctWindows_;
    std::shared_ptr<FolderChooser> folders_;
    QUuid session_ = QUuid::createUuid();
    StudyFilters launcherFilters_;
    QString launcherAlbum_;
    Workstation *workstation_ = nullptr;
};
