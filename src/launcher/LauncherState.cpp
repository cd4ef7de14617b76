#include "launcher/LauncherState.h"

#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "import/StudyImport.h"
#include "launcher/LaunchTask.h"
#include "platform/BackgroundTask.h"
#include "platform/DefaultsFlag.h"

#include <QThreadPool>

LauncherState::LauncherState(Workspace &model, StudyDatabase &database, StudyFilters &filters, QString &albumKey,
                             DefaultsFlag &byName, QObject *parent)
    : QObject(parent), model_(model), database_(database), filters_(filters), albumKey_(albumKey), byName_(byName)
{
    connect(&database_, &StudyDatabase::recordsChanged, this, [this] {
        children_.clear();
        records_.clear();
        if (sortKeys_.size() > 200000)
            sortKeys_.clear();
        Q_EMIT rowsChanged();
    });
    connect(&database_, &StudyDatabase::albumsChanged, this, &LauncherState::rowsChanged);
    connect(&database_, &StudyDatabase::albumsChanged, this, &LauncherState::albumTabsChanged);
    connect(&byName_, &DefaultsFlag::changed, this, &LauncherState::resetSort);
}

void LauncherState::setQuery(const QString &query)
{
    if (query == query_)
        return;
    query_ = query;
    Q_EMIT rowsChanged();
}

void LauncherState::setSelection(const QSet<QString> &selection)
{
    if (selection == selection_)
        return;
    const QSet<QString> old = selection_;
    selection_ = selection;
    focusFor(old, selection_);
    Q_EMIT selectionChanged();
}

void LauncherState::focusFor(const QSet<QString> &old, const QSet<QString> &now)
{
    QSet<QString> added = now;
    added.subtract(old);
    if (added.isEmpty())
        return;
    const QString wanted = *added.cbegin();
    focusedStudy_.reset();
    for (const LauncherRow &row : rowList())
        if (row.id() == wanted) {
            focusedStudy_ = row.record().id;
            break;
        }
}

void LauncherState::setSort(std::vector<LauncherSort> sort)
{
    if (sort == sort_)
        return;
    sort_ = std::move(sort);
    Q_EMIT rowsChanged();
}

void LauncherState::setExpanded(const QSet<QString> &expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    Q_EMIT rowsChanged();
}

void LauncherState::toggleExpanded(const QString &studyRowID)
{
    QSet<QString> next = expanded_;
    if (!next.remove(studyRowID))
        next.insert(studyRowID);
    setExpanded(next);
}

void LauncherState::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void LauncherState::setEditRecord(const std::optional<StudyRecord> &record)
{
    if (!record && !editRecord_)
        return;
    editRecord_ = record;
    Q_EMIT editRecordChanged();
}

void LauncherState::editStudyInfo(const StudyRecord &record)
{
    setBusy(true);
    const auto lookup = sexLookup ? sexLookup : std::function<QString(const StudyRecord &)>(resolvedSex);
    runInBackground(
        QThreadPool::globalInstance(), this,
        [lookup, record] {
            // A sex that cannot be read opens the editor with none, never a
            // launcher left busy.
            try {
                return lookup(record);
            } catch (...) {
                return QString();
            }
        },
        [this, record](QString sex) {
            StudyRecord copy = record;
            copy.sex = sex;
            setEditRecord(copy);
            setBusy(false);
        });
}

bool LauncherState::canEditSelection() const
{
    return selectedStudies().size() == 1;
}

void LauncherState::editSelectedStudy()
{
    const std::vector<StudyRecord> studies = selectedStudies();
    if (studies.size() == 1 && !busy_)
        editStudyInfo(studies.front());
}

void LauncherState::setMessage(const std::optional<QString> &message, const QStringList &importNotices)
{
    if (message == message_ && importNotices == importNotices_)
        return;
    message_ = message;
    importNotices_ = importNotices;
    if (importNotices_.isEmpty())
        importNoticesShown_ = false;
    Q_EMIT messageChanged();
}

void LauncherState::setImportNoticesShown(bool shown)
{
    shown = shown && !importNotices_.isEmpty();
    if (shown == importNoticesShown_)
        return;
    importNoticesShown_ = shown;
    Q_EMIT messageChanged();
}

std::optional<QUuid> LauncherState::activeAlbumID() const
{
    for (const StudyAlbum &album : database_.albums())
        if (uuidText(album.id) == albumKey_)
            return album.id;
    return std::nullopt;
}

std::optional<StudyAlbum> LauncherState::activeAlbum() const
{
    const std::optional<QUuid> id = activeAlbumID();
    if (!id)
        return std::nullopt;
    for (const StudyAlbum &album : database_.albums())
        if (album.id == *id)
            return album;
    return std::nullopt;
}

namespace launcherstate_listing {

bool matchesQuery(const StudyRecord &record, const QString &query)
{
    if (query.isEmpty())
        return true;
    for (const QString &text : {record.patient, record.patientID, record.date, record.title, record.comment})
        if (containsIgnoringCase(text, query))
            return true;
    return containsIgnoringCase(record.modalityText(), query) || containsIgnoringCase(record.age, query)
        || containsIgnoringCase(record.studyType(), query);
}

} // namespace launcherstate_listing

bool LauncherState::isListed(const StudyRecord &record) const
{
    if (!filters_.matches(record))
        return false;
    if (const std::optional<StudyAlbum> album = activeAlbum(); album && !album->contains(record))
        return false;
    return launcherstate_listing::matchesQuery(record, query_);
}

std::vector<LauncherRow> LauncherState::studyRows() const
{
    // The album is looked up once, not for every record.
    const std::optional<StudyAlbum> album = activeAlbum();
    std::vector<LauncherRow> rows;
    for (const StudyRecord &record : database_.worklist()) {
        if (!filters_.matches(record) || (album && !album->contains(record))
            || !launcherstate_listing::matchesQuery(record, query_))
            continue;
        auto shared = records_.constFind(record.id);
        if (shared == records_.cend())
            shared = records_.insert(record.id, std::make_shared<const StudyRecord>(record));
        rows.push_back(LauncherRow(*shared));
    }
    sortLauncherRows(rows, sort_, &sortKeys_);
    return rows;
}

std::vector<LauncherRow> LauncherState::rowGroup(const LauncherRow &studyRow) const
{
    std::vector<LauncherRow> rows{studyRow};
    if (!expanded_.contains(studyRow.id()))
        return rows;
    auto cached = children_.constFind(studyRow.record().id);
    if (cached == children_.cend())
        cached = children_.insert(studyRow.record().id, launcherChildRows(studyRow.recordPointer()));
    rows.insert(rows.end(), cached->begin(), cached->end());
    return rows;
}

std::vector<LauncherRow> LauncherState::rowList() const
{
    std::vector<LauncherRow> rows;
    std::vector<LauncherRow> studies = studyRows();
    rows.reserve(studies.size());
    for (LauncherRow &study : studies) {
        if (!expanded_.contains(study.record().id)) {
            rows.push_back(std::move(study));
            continue;
        }
        for (LauncherRow &row : rowGroup(study))
            rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<LauncherRow> LauncherState::selectedRows() const
{
    std::vector<LauncherRow> rows;
    if (selection_.isEmpty())
        return rows;
    for (LauncherRow &row : rowList())
        if (selection_.contains(row.id()))
            rows.push_back(std::move(row));
    return rows;
}

std::vector<StudyRecord> LauncherState::selectedStudies() const
{
    QSet<QString> ids;
    for (const LauncherRow &row : selectedRows())
        ids.insert(row.record().id);
    std::vector<StudyRecord> records;
    for (const StudyRecord &record : database_.worklist())
        if (ids.remove(record.id))
            records.push_back(record);
    return records;
}

void LauncherState::resetSort()
{
    if (byName_.value())
        setSort({{LauncherSortKey::name, true}});
    else
        setSort({{LauncherSortKey::date, false}});
}

void LauncherState::sortBy(LauncherSortKey key)
{
    std::vector<LauncherSort> next = sort_;
    if (!next.empty() && next.front().key == key) {
        next.front().ascending = !next.front().ascending;
    } else {
        std::erase_if(next, [key](const LauncherSort &sort) { return sort.key == key; });
        next.insert(next.begin(), LauncherSort{key, true});
    }
    setSort(std::move(next));
}

void LauncherState::launch(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID)
{
    LaunchTask::start(*this, rows, seriesID);
}
