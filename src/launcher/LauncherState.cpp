#include "launcher/LauncherState.h"

#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "catalog/StudyFilters.h"
#include "database/StudyDatabase.h"
#include "dicom/ClinicalMetadata.h"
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
        ++catalogue_;
        Q_EMIT rowsChanged();
    });
    connect(&database_, &StudyDatabase::albumsChanged, this, [this] {
        ++catalogue_;
        Q_EMIT rowsChanged();
    });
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
    selectedValid_ = false;
    focusFor(old, selection_);
    Q_EMIT selectionChanged();
}

void LauncherState::focusFor(const QSet<QString> &old, const QSet<QString> &now)
{
    // One identity added, any one: no set of all of them is made.
    const auto added = std::find_if(now.cbegin(), now.cend(), [&old](const QString &id) { return !old.contains(id); });
    if (added == now.cend())
        return;
    const QString wanted = *added;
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
    rowListValid_ = false;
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

void LauncherState::setEditRecord(const std::optional<StudyRecord> &record, const std::optional<QString> &personName)
{
    if (!record && !editRecord_)
        return;
    editRecord_ = record;
    editPersonName_ = record ? personName : std::nullopt;
    Q_EMIT editRecordChanged();
}

namespace launcherstate_edit {

std::optional<QString> storedPersonName(const StudyRecord &record)
{
    if (!record.series)
        return std::nullopt;
    for (const SeriesIndex &entry : *record.series)
        if (const std::optional<Dataset> dataset = representativeHeader(entry))
            return ClinicalMetadata(*dataset, 0).patientPN;
    return std::nullopt;
}

struct Looked {
    QString sex;
    std::optional<QString> personName;
};

} // namespace launcherstate_edit

void LauncherState::editStudyInfo(const StudyRecord &record)
{
    using launcherstate_edit::Looked;
    setBusy(true);
    const auto sex = sexLookup ? sexLookup : std::function<QString(const StudyRecord &)>(resolvedSex);
    const auto name = personNameLookup ? personNameLookup
                                       : std::function<std::optional<QString>(const StudyRecord &)>(
                                             launcherstate_edit::storedPersonName);
    runInBackground(
        QThreadPool::globalInstance(), this,
        [sex, name, record] {
            // What cannot be read opens the editor without it, never a
            // launcher left busy.
            Looked looked;
            try {
                looked.sex = sex(record);
            } catch (...) {
            }
            try {
                looked.personName = name(record);
            } catch (...) {
            }
            return looked;
        },
        [this, record](Looked looked) {
            StudyRecord copy = record;
            copy.sex = looked.sex;
            setEditRecord(copy, looked.personName);
            setBusy(false);
        });
}

bool LauncherState::canEditSelection() const
{
    return selectedStudyCount() == 1;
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

void LauncherState::beginAction()
{
    setMessage(std::nullopt);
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

// The modality text and the study type are built only when the earlier
// texts do not match, unless the caller already holds them.
bool matchesQuery(const StudyRecord &record, const QString &query, const QString *modalityText = nullptr,
                  const QString *studyType = nullptr)
{
    if (query.isEmpty())
        return true;
    for (const QString &text : {record.patient, record.patientID, record.date, record.title, record.comment})
        if (containsIgnoringCase(text, query))
            return true;
    return containsIgnoringCase(modalityText ? *modalityText : record.modalityText(), query)
        || containsIgnoringCase(record.age, query)
        || containsIgnoringCase(studyType ? *studyType : record.studyType(), query);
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

bool LauncherState::refreshListing() const
{
    bool rebuilt = false;
    if (studiesFor_ != catalogue_) {
        studies_.setRecords(database_.worklist());
        studiesFor_ = catalogue_;
        rebuilt = true;
    }
    ListingInputs inputs{catalogue_, filters_, albumKey_, query_};
    if (!rebuilt && listedFor_ == inputs)
        return false;
    // The album is looked up once, not for every record.
    const std::optional<StudyAlbum> album = activeAlbum();
    listed_.clear();
    const std::vector<LauncherRow> &studies = studies_.rows();
    const std::vector<QString> *modalityTexts = nullptr;
    const std::vector<QString> *studyTypes = nullptr;
    if (!query_.isEmpty()) {
        modalityTexts = &studies_.texts(LauncherSortKey::modalityText);
        studyTypes = &studies_.texts(LauncherSortKey::studyType);
    }
    for (std::size_t i = 0; i < studies.size(); ++i) {
        const StudyRecord &record = studies[i].record();
        if (filters_.matches(record) && (!album || album->contains(record))
            && launcherstate_listing::matchesQuery(record, query_, modalityTexts ? &(*modalityTexts)[i] : nullptr,
                                                   studyTypes ? &(*studyTypes)[i] : nullptr))
            listed_.push_back(i);
    }
    listedFor_ = std::move(inputs);
    ++rebuilds_.listings;
    return true;
}

const std::vector<LauncherRow> &LauncherState::studyRows() const
{
    if (!refreshListing() && sortedFor_ == sort_)
        return studyRows_;
    std::vector<std::size_t> order = listed_;
    studies_.sort(order, sort_);
    studyRows_.clear();
    studyRows_.reserve(order.size());
    for (const std::size_t i : order)
        studyRows_.push_back(studies_.rows()[i]);
    sortedFor_ = sort_;
    rowListValid_ = false;
    ++rebuilds_.sorts;
    return studyRows_;
}

const std::vector<LauncherRow> &LauncherState::childRows(const LauncherRow &studyRow) const
{
    auto cached = children_.constFind(studyRow.record().id);
    if (cached == children_.cend())
        cached = children_.insert(studyRow.record().id, launcherChildRows(studyRow.recordPointer()));
    return *cached;
}

std::vector<LauncherRow> LauncherState::rowGroup(const LauncherRow &studyRow) const
{
    std::vector<LauncherRow> rows{studyRow};
    if (!expanded_.contains(studyRow.id()))
        return rows;
    const std::vector<LauncherRow> &children = childRows(studyRow);
    rows.insert(rows.end(), children.begin(), children.end());
    return rows;
}

const std::vector<LauncherRow> &LauncherState::rowList() const
{
    const std::vector<LauncherRow> &studies = studyRows();
    if (rowListValid_)
        return rowList_;
    rowList_.clear();
    rowList_.reserve(studies.size());
    for (const LauncherRow &study : studies) {
        rowList_.push_back(study);
        if (!expanded_.contains(study.id()))
            continue;
        const std::vector<LauncherRow> &children = childRows(study);
        rowList_.insert(rowList_.end(), children.begin(), children.end());
    }
    rowListValid_ = true;
    selectedValid_ = false;
    ++rebuilds_.rowLists;
    return rowList_;
}

void LauncherState::refreshSelected() const
{
    const std::vector<LauncherRow> &rows = rowList();
    if (selectedValid_)
        return;
    selectedRows_.clear();
    selectedStudyIDs_.clear();
    selectedStudies_.reset();
    selectedValid_ = true;
    ++rebuilds_.selections;
    if (selection_.isEmpty())
        return;
    for (const LauncherRow &row : rows)
        if (selection_.contains(row.id())) {
            selectedRows_.push_back(row);
            selectedStudyIDs_.insert(row.record().id);
        }
}

const std::vector<LauncherRow> &LauncherState::selectedRows() const
{
    refreshSelected();
    return selectedRows_;
}

const QSet<QString> &LauncherState::selectedStudyIDs() const
{
    refreshSelected();
    return selectedStudyIDs_;
}

const std::vector<StudyRecord> &LauncherState::selectedStudies() const
{
    refreshSelected();
    if (selectedStudies_)
        return *selectedStudies_;
    // Worklist order, each study once, however many of its rows are selected.
    selectedStudies_.emplace();
    selectedStudies_->reserve(std::size_t(selectedStudyIDs_.size()));
    for (const StudyRecord &record : database_.worklist())
        if (selectedStudyIDs_.contains(record.id))
            selectedStudies_->push_back(record);
    return *selectedStudies_;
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
