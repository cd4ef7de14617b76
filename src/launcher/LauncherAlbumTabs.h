#pragma once

// The album tabs of a launcher screen: the active album (kept by the
// window's study session, so it outlives the screen), the tab under a drag
// of study rows, the album the editor works on and the album awaiting the
// "Delete album?" confirmation. Part of a LauncherState. Main thread.

#include "catalog/StudyAlbum.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

class LauncherState;
struct StudyRecord;

class LauncherAlbumTabs final : public QObject
{
    Q_OBJECT

public:
    LauncherAlbumTabs(LauncherState &state, QString &albumKey);

    // The active album's id text, "" for "All Studies".
    const QString &albumKey() const { return albumKey_; }
    std::optional<QUuid> activeAlbumID() const;
    std::optional<StudyAlbum> activeAlbum() const;
    // A tab was chosen: the album's id text, or "" for "All Studies".
    void selectAlbum(const std::optional<QUuid> &albumID);
    // The album tab under a drag of study rows.
    const std::optional<QUuid> &dropAlbumID() const { return dropAlbumID_; }
    // A drag entered (true) or left (false) the album's tab; a late leave of
    // one tab never clears the mark another tab has set meanwhile.
    void hoverAlbum(const QUuid &albumID, bool on);
    // Adds the dropped studies that the worklist lists to the album; false
    // when none is listed or the album could not be written (its text then
    // goes to the status message). The active album stays.
    bool dropOnAlbum(const QUuid &albumID, const QSet<QString> &studyIDs);
    // The album the editor works on; typing changes only this copy.
    StudyAlbum draftAlbum;
    // "Create Album": a new hand-picked album in the editor.
    void createAlbum();
    // "Edit Album…": a copy of the album in the editor.
    void editAlbum(const StudyAlbum &album);
    // Whether a name can be saved: not blank once white space and line breaks are trimmed.
    static bool albumNameUsable(const QString &name);
    // "Save Album": stores draftAlbum as typed; on success its tab becomes
    // the active one and the sheet closes, else the failure goes to the
    // status message and the sheet stays.
    bool saveDraftAlbum();
    // The album awaiting the "Delete album?" confirmation.
    const std::optional<StudyAlbum> &pendingAlbum() const { return pendingAlbum_; }
    void setPendingAlbum(const std::optional<StudyAlbum> &album);
    // "Delete Album" confirmed: "All Studies" becomes active when the album
    // was the active one; a failure goes to the status message and the
    // album stays.
    bool deleteAlbum(const StudyAlbum &album);
    // An active hand-picked album that holds no study of the worklist.
    bool showsEmptyAlbum() const;

Q_SIGNALS:
    // The tabs' look changed: the albums, the active album or the drop mark.
    void albumTabsChanged();
    void pendingAlbumChanged();

private:
    LauncherState &state_;
    QString &albumKey_;
    std::optional<QUuid> dropAlbumID_;
    std::optional<StudyAlbum> pendingAlbum_;
};
