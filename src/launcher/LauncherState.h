#pragma once

// The state of one launcher screen, made afresh each time the window shows
// the launcher. It hands out its parts, each with the fields that change
// together and the operations on them, as the screen's parts follow them:
//   status()    the busy flag, the message and its notices (the status line)
//   listing()   search, filters, sort, expansion and selection with the rows
//               derived from them (the worklist table and the search field)
//   albums()    the album tabs, drops on them and the album editor's draft
//   editing()   the "Edit Study" sheet's record
//   deleting()  the delete confirmation, merging() the merge confirmation
//   launching() launches into the workspace and the "Compare With" sheet
// Each part keeps the state it belongs to and reaches the other parts
// through it; code that works on one part includes only that part's header.
// The state itself holds what all parts share: the window's workspace and
// database, and the title of the sheet that shows. Main thread.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class DefaultsFlag;
class LauncherAlbumTabs;
class LauncherDeleting;
class LauncherEditing;
class LauncherLaunching;
class LauncherListing;
class LauncherMerging;
class LauncherStatus;
class StudyDatabase;
class Workspace;
struct StudyFilters;

class LauncherState final : public QObject
{
    Q_OBJECT

public:
    // The filters and the album key belong to the window's study session and
    // byName to the user's defaults; they outlive the state.
    LauncherState(Workspace &workspace, StudyDatabase &database, StudyFilters &filters, QString &albumKey,
                  DefaultsFlag &byName, QObject *parent = nullptr);
    ~LauncherState() override;

    Workspace &workspace() const { return workspace_; }
    StudyDatabase &database() const { return database_; }

    LauncherStatus &status() const { return *status_; }
    LauncherListing &listing() const { return *listing_; }
    LauncherAlbumTabs &albums() const { return *albums_; }
    LauncherEditing &editing() const { return *editing_; }
    LauncherDeleting &deleting() const { return *deleting_; }
    LauncherMerging &merging() const { return *merging_; }
    LauncherLaunching &launching() const { return *launching_; }

    // Whether the screen takes commands: no job is running and the
    // workspace is not loading a study.
    bool armed() const;

    // The open launcher sheet's title ("Create Album", "Edit Album", "Study
    // report"), none while no such sheet shows.
    const std::optional<QString> &sheet() const { return sheet_; }
    void setSheet(const std::optional<QString> &sheet);

Q_SIGNALS:
    void sheetChanged();

private:
    Workspace &workspace_;
    StudyDatabase &database_;
    // Made in this order, which is the order they hear the database in; a
    // part reaches the others only once all are made.
    std::unique_ptr<LauncherStatus> status_;
    std::unique_ptr<LauncherListing> listing_;
    std::unique_ptr<LauncherAlbumTabs> albums_;
    std::unique_ptr<LauncherEditing> editing_;
    std::unique_ptr<LauncherDeleting> deleting_;
    std::unique_ptr<LauncherMerging> merging_;
    std::unique_ptr<LauncherLaunching> launching_;
    std::optional<QString> sheet_;
};
