/*
 * Derives the worklist's rows on demand, in a chain: listed studies, their sorted rows, the row
 * list with expanded children, then the selected rows. Setters only store a value, drop a flag
 * where needed and signal; the work happens when a list is next read. Each stage first refreshes
 * the one before it, and a rebuilt stage marks the next as stale. The caches are mutable because
 * the const getters fill them.
 */
#include "launcher/LauncherListing.h"

#include "base/TextOrder.h"
#include "catalog/StudyAlbum.h"
#include "database/StudyDatabase.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatusNames.h"
#include "platform/DefaultsFlag.h"

#include <algorithm>

LauncherListing::LauncherListing(LauncherState &state, StudyFilters &filters, DefaultsFlag &byName)
    : state_(state), filters_(filters), byName_(byName)
{
    // Child rows are cached by study id and would go on showing the old records, so they are
    // dropped before the signal lets anyone read.
    connect(&state_.database(), &StudyDatabase::recordsChanged, this, [this] {
        children_.clear();
        ++catalogue_;
        Q_EMIT rowsChanged();
    });
    // Raising the counter makes the listing inputs differ even when the active tab and its key
    // stay the same. Child rows come from the records alone and are kept.
    connect(&state_.database(), &StudyDatabase::albumsChanged, this, [this] {
        ++catalogue_;
        Q_EMIT rowsChanged();
    });
    // A changed default replaces whatever order the header clicks had built.
    connect(&byName_, &DefaultsFlag::changed, this, &LauncherListing::resetSort);
}

void LauncherListing::setQuery(const QString &query)
{
    if (query == query_)
        return;
    // No flag is dropped here: refreshListing compares the query with the one it last used.
    query_ = query;
    Q_EMIT rowsChanged();
}

void LauncherListing::setSelection(const QSet<QString> &selection)
{
    if (selection == selection_)
        return;
    const QSet<QString> old = selection_;
    selection_ = selection;
    // Must be cleared before the signal, or listeners would read the rows of the old selection.
    selectedValid_ = false;
    focusFor(old, selection_);
    Q_EMIT selectionChanged();
}

// Moves the focus only when the selection gained a row. Going from {A} to {A, B} focuses B's
// study; going back to {A} adds nothing and leaves the focus as it is.
void LauncherListing::focusFor(const QSet<QString> &old, const QSet<QString> &now)
{
    // One identity added, any one: no set of all of them is made.
    const auto added = std::find_if(now.cbegin(), now.cend(), [&old](const QString &id) { return !old.contains(id); });
    if (added == now.cend())
        return;
    const QString wanted = *added;
    // Reset before the search, so an added id that has no row at present leaves no focus rather
    // than the old one.
    focusedStudy_.reset();
    for (const LauncherRow &row : rowList())
        if (row.id() == wanted) {
            focusedStudy_ = row.record().id;
            break;
        }
}

void LauncherListing::setSort(std::vector<LauncherSort> sort)
{
    if (sort == sort_)
        return;
    sort_ = std::move(sort);
    Q_EMIT rowsChanged();
}

void LauncherListing::setExpanded(const QSet<QString> &expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    // The expansion is not among the inputs that refreshListing or studyRows compare, so the row
    // list has to be marked stale by hand.
    rowListValid_ = false;
    Q_EMIT rowsChanged();
}

void LauncherListing::toggleExpanded(const QString &studyRowID)
{
    QSet<QString> next = expanded_;
    // remove returns false when the id was not in the set, which means the study was collapsed.
    if (!next.remove(studyRowID))
        next.insert(studyRowID);
    setExpanded(next);
}

void LauncherListing::forgetStudies(const QSet<QString> &gone)
{
    if (gone.isEmpty())
        return;
    QSet<QString> expanded = expanded_;
    expanded.subtract(gone);
    // The focus goes before setExpanded, whose signal may make listeners read it.
    if (focusedStudy_ && gone.contains(*focusedStudy_))
        focusedStudy_.reset();
    setExpanded(expanded);
}

namespace launcherlisting_parts {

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

} // namespace launcherlisting_parts

// Tests one record without building the listing. Its conditions must stay the same as those in
// refreshListing's loop.
bool LauncherListing::isListed(const StudyRecord &record) const
{
    if (!filters_.matches(record))
        return false;
    if (const std::optional<StudyAlbum> album = state_.albums().activeAlbum(); album && !album->contains(record))
        return false;
    return launcherlisting_parts::matchesQuery(record, query_);
}

bool LauncherListing::refreshListing() const
{
    bool rebuilt = false;
    // The counter starts at 1 and studiesFor_ at 0, so the first read always loads the worklist.
    if (studiesFor_ != catalogue_) {
        studies_.setRecords(state_.database().worklist());
        studiesFor_ = catalogue_;
        rebuilt = true;
    }
    // A full copy of the inputs, since the filters are shared and can change without passing
    // through setFilters.
    ListingInputs inputs{catalogue_, filters_, state_.albums().albumKey(), query_};
    if (!rebuilt && listedFor_ == inputs)
        return false;
    // The album is looked up once, not for every record.
    const std::optional<StudyAlbum> album = state_.albums().activeAlbum();
    listed_.clear();
    const std::vector<LauncherRow> &studies = studies_.rows();
    const std::vector<QString> *modalityTexts = nullptr;
    const std::vector<QString> *studyTypes = nullptr;
    // Only a search needs these texts. They run parallel to the study rows, so index i means the
    // same study in all three.
    if (!query_.isEmpty()) {
        modalityTexts = &studies_.texts(LauncherSortKey::modalityText);
        studyTypes = &studies_.texts(LauncherSortKey::studyType);
    }
    // listed_ holds indices into studies_, not rows, so it has to be rebuilt whenever the records
    // are reloaded.
    for (std::size_t i = 0; i < studies.size(); ++i) {
        const StudyRecord &record = studies[i].record();
        if (filters_.matches(record) && (!album || album->contains(record))
            && launcherlisting_parts::matchesQuery(record, query_, modalityTexts ? &(*modalityTexts)[i] : nullptr,
                                                   studyTypes ? &(*studyTypes)[i] : nullptr))
            listed_.push_back(i);
    }
    listedFor_ = std::move(inputs);
    ++rebuilds_.listings;
    return true;
}

const std::vector<LauncherRow> &LauncherListing::studyRows() const
{
    // refreshListing stands first so that it runs on every read. A changed sort alone skips the
    // filtering and only orders again.
    if (!refreshListing() && sortedFor_ == sort_)
        return studyRows_;
    // Sorting a copy keeps listed_ in worklist order, so each sort starts from the same order and
    // not from the previous result.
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

// The reference points into children_, where a later insert may move the entries; callers copy the
// rows before asking for another study's.
const std::vector<LauncherRow> &LauncherListing::childRows(const LauncherRow &studyRow) const
{
    auto cached = children_.constFind(studyRow.record().id);
    if (cached == children_.cend())
        cached = children_.insert(studyRow.record().id, launcherChildRows(studyRow.recordPointer()));
    return *cached;
}

std::vector<LauncherRow> LauncherListing::rowGroup(const LauncherRow &studyRow) const
{
    std::vector<LauncherRow> rows{studyRow};
    if (!expanded_.contains(studyRow.id()))
        return rows;
    const std::vector<LauncherRow> &children = childRows(studyRow);
    rows.insert(rows.end(), children.begin(), children.end());
    return rows;
}

const std::vector<LauncherRow> &LauncherListing::rowList() const
{
    // Must come before the flag is tested, because studyRows clears rowListValid_ when it
    // rebuilds.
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

void LauncherListing::refreshSelected() const
{
    // Read first for the same reason: a rebuilt row list clears selectedValid_.
    const std::vector<LauncherRow> &rows = rowList();
    if (selectedValid_)
        return;
    selectedRows_.clear();
    selectedStudyIDs_.clear();
    selectedStudies_.reset();
    // Set before the early return, so an empty selection is cached too.
    selectedValid_ = true;
    ++rebuilds_.selections;
    if (selection_.isEmpty())
        return;
    // Only rows now in the list count; a selected id that is filtered out or collapsed stays in
    // selection_ but yields nothing here. A study selected together with two of its child rows
    // gives three rows and one study id.
    for (const LauncherRow &row : rows)
        if (selection_.contains(row.id())) {
            selectedRows_.push_back(row);
            selectedStudyIDs_.insert(row.record().id);
        }
}

const std::vector<LauncherRow> &LauncherListing::selectedRows() const
{
    refreshSelected();
    return selectedRows_;
}

const QSet<QString> &LauncherListing::selectedStudyIDs() const
{
    refreshSelected();
    return selectedStudyIDs_;
}

const std::vector<StudyRecord> &LauncherListing::selectedStudies() const
{
    refreshSelected();
    // refreshSelected empties this copy whenever the selected rows are rebuilt, so a held value is
    // current.
    if (selectedStudies_)
        return *selectedStudies_;
    // Worklist order, each study once, however many of its rows are selected.
    selectedStudies_.emplace();
    selectedStudies_->reserve(std::size_t(selectedStudyIDs_.size()));
    for (const StudyRecord &record : state_.database().worklist())
        if (selectedStudyIDs_.contains(record.id))
            selectedStudies_->push_back(record);
    return *selectedStudies_;
}

void LauncherListing::resetSort()
{
    if (byName_.value())
        setSort({{LauncherSortKey::name, true}});
    else
        setSort({{LauncherSortKey::date, false}});
}

void LauncherListing::sortBy(LauncherSortKey key)
{
    // From date descending, a click on name gives name ascending, date descending; a second click
    // gives name descending, date descending; a click on date then gives date ascending, name
    // descending.
    std::vector<LauncherSort> next = sort_;
    if (!next.empty() && next.front().key == key) {
        next.front().ascending = !next.front().ascending;
    } else {
        // The key's old place is removed first, so a column is not listed twice.
        std::erase_if(next, [key](const LauncherSort &sort) { return sort.key == key; });
        next.insert(next.begin(), LauncherSort{key, true});
    }
    setSort(std::move(next));
}

void LauncherListing::setFilters(const StudyFilters &filters)
{
    if (filters == filters_)
        return;
    // filters_ is a reference, so this writes to the window's own filters.
    filters_ = filters;
    Q_EMIT filtersChanged();
    Q_EMIT rowsChanged();
}

bool LauncherListing::filtersActive() const
{
    return filters_ != StudyFilters();
}

QStringList LauncherListing::filterStatusNames() const
{
    // The :: is needed because the member hides the free function of the same name. The whole
    // worklist is passed, not just the listed studies.
    return ::filterStatusNames(state_.database().worklist(), filters_);
}
