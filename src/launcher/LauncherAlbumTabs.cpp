/*
 * Turns tab clicks, drags and the album editor into changes of the album key and of the database's
 * albums. The active album is held only as id text in a string owned elsewhere and is looked up in
 * the database's list when needed, so a key whose album is gone resolves to none. Writes go to the
 * database first; an ImportError ends the action with its text in the status message. Saving, and
 * deleting the active album, finish through selectAlbum, which also has the listing announce
 * changed rows.
 */
#include "launcher/LauncherAlbumTabs.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"

LauncherAlbumTabs::LauncherAlbumTabs(LauncherState &state, QString &albumKey) : state_(state), albumKey_(albumKey)
{
    // Signal to signal: a change of the albums that the database announces reaches the tabs even
    // when it was not made through this class.
    connect(&state_.database(), &StudyDatabase::albumsChanged, this, &LauncherAlbumTabs::albumTabsChanged);
}

std::optional<QUuid> LauncherAlbumTabs::activeAlbumID() const
{
    for (const StudyAlbum &album : state_.database().albums())
        if (uuidText(album.id) == albumKey_)
            return album.id;
    return std::nullopt;
}

// Hands out a copy, so the caller may keep it while the database's album list changes.
std::optional<StudyAlbum> LauncherAlbumTabs::activeAlbum() const
{
    const std::optional<QUuid> id = activeAlbumID();
    if (!id)
        return std::nullopt;
    for (const StudyAlbum &album : state_.database().albums())
        if (album.id == *id)
            return album;
    return std::nullopt;
}

void LauncherAlbumTabs::selectAlbum(const std::optional<QUuid> &albumID)
{
    const QString key = albumID ? uuidText(*albumID) : QString(QLatin1String(""));
    // A null key means that no choice was stored yet, so the first choice passes even where the
    // two compare equal.
    if (key == albumKey_ && !albumKey_.isNull())
        return;
    albumKey_ = key;
    Q_EMIT albumTabsChanged();
    Q_EMIT state_.listing().rowsChanged();
}

void LauncherAlbumTabs::hoverAlbum(const QUuid &albumID, bool on)
{
    if (on) {
        if (dropAlbumID_ == albumID)
            return;
        dropAlbumID_ = albumID;
    } else {
        // Moving from tab A to tab B can bring B's enter before A's leave: the mark is then B, the
        // leave names A, and B stays marked.
        if (dropAlbumID_ != albumID)
            return;
        dropAlbumID_.reset();
    }
    Q_EMIT albumTabsChanged();
}

bool LauncherAlbumTabs::dropOnAlbum(const QUuid &albumID, const QSet<QString> &studyIDs)
{
    QSet<QString> listed;
    for (const StudyRecord &record : state_.database().worklist())
        if (studyIDs.contains(record.id))
            listed.insert(record.id);
    if (listed.isEmpty())
        return false;
    try {
        state_.database().addStudiesToAlbum(listed, albumID);
    } catch (const ImportError &error) {
        state_.status().setMessage(error.message);
        return false;
    }
    return true;
}

void LauncherAlbumTabs::createAlbum()
{
    draftAlbum = StudyAlbum();
    state_.setSheet(QStringLiteral("Create Album"));
}

void LauncherAlbumTabs::editAlbum(const StudyAlbum &album)
{
    draftAlbum = album;
    state_.setSheet(QStringLiteral("Edit Album"));
}

bool LauncherAlbumTabs::albumNameUsable(const QString &name)
{
    return !name.trimmed().isEmpty();
}

bool LauncherAlbumTabs::saveDraftAlbum()
{
    if (!albumNameUsable(draftAlbum.name))
        return false;
    try {
        state_.database().saveAlbum(draftAlbum);
    } catch (const ImportError &error) {
        state_.status().setMessage(error.message);
        return false;
    }
    // Comes after the write, because activeAlbum() looks the key up in the database and would not
    // find a new album there before.
    selectAlbum(draftAlbum.id);
    state_.setSheet(std::nullopt);
    return true;
}

void LauncherAlbumTabs::setPendingAlbum(const std::optional<StudyAlbum> &album)
{
    if (album == pendingAlbum_)
        return;
    pendingAlbum_ = album;
    Q_EMIT pendingAlbumChanged();
}

bool LauncherAlbumTabs::deleteAlbum(const StudyAlbum &album)
{
    // Noted before the album goes: afterwards no album matches the key.
    const bool wasActive = activeAlbumID() == album.id;
    try {
        state_.database().deleteAlbum(album.id);
    } catch (const ImportError &error) {
        state_.status().setMessage(error.message);
        return false;
    }
    if (wasActive)
        selectAlbum(std::nullopt);
    return true;
}

bool LauncherAlbumTabs::showsEmptyAlbum() const
{
    const std::optional<StudyAlbum> album = activeAlbum();
    if (!album || album->includesMatches())
        return false;
    // With an empty worklist the loop finds nothing, so a hand-picked album counts as empty then
    // too.
    for (const StudyRecord &record : state_.database().worklist())
        if (album->contains(record))
            return false;
    return true;
}
