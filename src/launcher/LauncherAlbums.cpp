// The launcher's albums and filters: choosing, creating, editing and
// deleting albums, study drops on their tabs, and the window's filters.

#include "launcher/LauncherState.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherStatusNames.h"

void LauncherState::selectAlbum(const std::optional<QUuid> &albumID)
{
    // The album is kept as text, not as a QUuid, so "All Studies" needs no id of its own: it is
    // the empty key.
    const QString key = albumID ? uuidText(*albumID) : QString(QLatin1String(""));
    if (key == albumKey_ && !albumKey_.isNull())
        return;
    // Stored before the signals, since a slot that runs at once and asks for the active album has
    // to get the new one.
    albumKey_ = key;
    Q_EMIT albumTabsChanged();
    Q_EMIT rowsChanged();
}

void LauncherState::hoverAlbum(const QUuid &albumID, bool on)
{
    if (on) {
        if (dropAlbumID_ == albumID)
            return;
        dropAlbumID_ = albumID;
    } else {
        // Only the tab that holds the mark may clear it; a leave that names another tab is out of
        // date and changes nothing.
        if (dropAlbumID_ != albumID)
            return;
        dropAlbumID_.reset();
    }
    Q_EMIT albumTabsChanged();
}

bool LauncherState::dropOnAlbum(const QUuid &albumID, const QSet<QString> &studyIDs)
{
    // Keeps only dropped ids that the worklist lists: ids 1, 2 and 9 over a worklist of 1 and 2
    // add 1 and 2. If none remains, the database is not called.
    QSet<QString> listed;
    for (const StudyRecord &record : database_.worklist())
        if (studyIDs.contains(record.id))
            listed.insert(record.id);
    if (listed.isEmpty())
        return false;
    try {
        database_.addStudiesToAlbum(listed, albumID);
    } catch (const ImportError &error) {
        setMessage(error.message);
        return false;
    }
    return true;
}

void LauncherState::setSheet(const std::optional<QString> &sheet)
{
    if (sheet == sheet_)
        return;
    // No value means that no sheet is open; opening one replaces the title of the sheet before it.
    sheet_ = sheet;
    Q_EMIT sheetChanged();
}

void LauncherState::createAlbum()
{
    draftAlbum = StudyAlbum();
    setSheet(QStringLiteral("Create Album"));
}

void LauncherState::editAlbum(const StudyAlbum &album)
{
    // The editor gets a copy, so an edit that is given up leaves the stored album as it was.
    draftAlbum = album;
    setSheet(QStringLiteral("Edit Album"));
}

bool LauncherState::albumNameUsable(const QString &name)
{
    return !name.trimmed().isEmpty();
}

bool LauncherState::saveDraftAlbum()
{
    // Trimming serves this check alone; the name is stored with its outer spaces.
    if (!albumNameUsable(draftAlbum.name))
        return false;
    try {
        database_.saveAlbum(draftAlbum);
    } catch (const ImportError &error) {
        setMessage(error.message);
        return false;
    }
    selectAlbum(draftAlbum.id);
    setSheet(std::nullopt);
    return true;
}

void LauncherState::setPendingAlbum(const std::optional<StudyAlbum> &album)
{
    if (album == pendingAlbum_)
        return;
    pendingAlbum_ = album;
    Q_EMIT pendingAlbumChanged();
}

bool LauncherState::deleteAlbum(const StudyAlbum &album)
{
    // Noted before the album goes: afterwards no album matches the key.
    const bool wasActive = activeAlbumID() == album.id;
    try {
        database_.deleteAlbum(album.id);
    } catch (const ImportError &error) {
        setMessage(error.message);
        return false;
    }
    if (wasActive)
        selectAlbum(std::nullopt);
    return true;
}

bool LauncherState::showsEmptyAlbum() const
{
    const std::optional<StudyAlbum> album = activeAlbum();
    // An album that includes matches is never reported as empty, whatever the worklist holds.
    if (!album || album->includesMatches())
        return false;
    for (const StudyRecord &record : database_.worklist())
        if (album->contains(record))
            return false;
    return true;
}

void LauncherState::setFilters(const StudyFilters &filters)
{
    // Setting equal filters sends no signals, so a control that writes back what it was just told
    // cannot start a loop.
    if (filters == filters_)
        return;
    filters_ = filters;
    Q_EMIT filtersChanged();
    Q_EMIT rowsChanged();
}

bool LauncherState::filtersActive() const
{
    return filters_ != StudyFilters();
}

QStringList LauncherState::filterStatusNames() const
{
    // The leading :: is needed: without it the name would find this member, which takes no
    // arguments, and hide the free function.
    return ::filterStatusNames(database_.worklist(), filters_);
}
