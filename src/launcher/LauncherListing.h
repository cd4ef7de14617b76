#pragma once

// The worklist of a launcher screen: the search text, the window's filters,
// the sort, the expanded studies and the selection, with the values derived
// from them (the listed studies, the row list, the selected rows and studies,
// the focused study). The filters belong to the window's study session and
// the sort-by-name choice to the user's defaults, so they outlive the
// screen. Part of a LauncherState. Main thread.

#include "catalog/StudyFilters.h"
#include "launcher/LauncherRow.h"
#include "launcher/LauncherSortKeys.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class DefaultsFlag;
class LauncherState;

class LauncherListing final : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the sort-by-name choice.
    static constexpr const char *byNameKey = "database.sortByName";

    LauncherListing(LauncherState &state, StudyFilters &filters, DefaultsFlag &byName);

    StudyFilters &filters() const { return filters_; }
    DefaultsFlag &byName() const { return byName_; }

    // --- stored fields -----------------------------------------------------
    const QString &query() const { return query_; }
    void setQuery(const QString &query);
    const QSet<QString> &selection() const { return selection_; }
    // Runs the focus rule with the old and the new selection.
    void setSelection(const QSet<QString> &selection);
    const std::vector<LauncherSort> &sort() const { return sort_; }
    void setSort(std::vector<LauncherSort> sort);
    const QSet<QString> &expanded() const { return expanded_; }
    void setExpanded(const QSet<QString> &expanded);
    void toggleExpanded(const QString &studyRowID);
    const std::optional<QString> &focusedStudy() const { return focusedStudy_; }
    // The study the series preview shows, set without the focus rule (a
    // merge focuses the study that received the others).
    void focusStudy(const QString &studyID) { focusedStudy_ = studyID; }
    // Studies that left the catalogue leave the expanded set and the focus.
    void forgetStudies(const QSet<QString> &gone);
    double minimumStudyTableWidth = 870;

    // --- derived values ----------------------------------------------------
    // Each list below is rebuilt at most once after its inputs change (the
    // catalogue and albums, the filters, the album tab, the search, the sort,
    // the expansion, the selection), when it is next read; it equals a fresh
    // computation from the current state. A reference stays valid until the
    // next change of the state.
    // Filters, active album and the search (untrimmed, ignoring case) over
    // patient, patient ID, date, title, comment, modalities, age and type.
    bool isListed(const StudyRecord &record) const;
    const std::vector<LauncherRow> &studyRows() const;
    std::vector<LauncherRow> rowGroup(const LauncherRow &studyRow) const;
    const std::vector<LauncherRow> &rowList() const;
    const std::vector<LauncherRow> &selectedRows() const;
    const std::vector<StudyRecord> &selectedStudies() const;
    // The ids of selectedStudies and their number, without copying them.
    const QSet<QString> &selectedStudyIDs() const;
    std::size_t selectedStudyCount() const { return std::size_t(selectedStudyIDs().size()); }
    // How often each list was rebuilt: the listed studies (catalogue,
    // filters, album tab, search), their order, the row list (expansion) and
    // the selected rows.
    struct Rebuilds {
        int listings = 0;
        int sorts = 0;
        int rowLists = 0;
        int selections = 0;
        friend bool operator==(const Rebuilds &, const Rebuilds &) = default;
    };
    const Rebuilds &rebuilds() const { return rebuilds_; }

    // The default order: by name ascending when byName is set, else by date
    // with the newest first.
    void resetSort();
    // A header click: the column becomes the primary key; a second click on
    // the primary key reverses it.
    void sortBy(LauncherSortKey key);

    // --- filters -----------------------------------------------------------
    // Every edit of the window's filters goes through here, so the rows follow at once.
    void setFilters(const StudyFilters &filters);
    // Whether any filter is set (the Filter tile's active look).
    bool filtersActive() const;
    // The status names the filter's picker offers.
    QStringList filterStatusNames() const;

Q_SIGNALS:
    // The row list may have changed: catalogue, filters, album, query, sort or expansion.
    void rowsChanged();
    void selectionChanged();
    void filtersChanged();

private:
    void focusFor(const QSet<QString> &old, const QSet<QString> &now);
    // Brings the listed studies up to date; true when they were rebuilt.
    bool refreshListing() const;
    void refreshSelected() const;
    const std::vector<LauncherRow> &childRows(const LauncherRow &studyRow) const;

    LauncherState &state_;
    StudyFilters &filters_;
    DefaultsFlag &byName_;

    QString query_;
    QSet<QString> selection_;
    std::vector<LauncherSort> sort_{{LauncherSortKey::date, false}};
    QSet<QString> expanded_;
    std::optional<QString> focusedStudy_;
    // What the lists were built from. The filters and the album key belong
    // to the window's session and may change without a word: they are
    // compared with what the listing used whenever a list is read.
    struct ListingInputs {
        std::uint64_t catalogue = 0;
        StudyFilters filters;
        QString albumKey;
        QString query;
        friend bool operator==(const ListingInputs &, const ListingInputs &) = default;
    };
    mutable Rebuilds rebuilds_;
    // Counts the changes of the catalogue's records and albums.
    std::uint64_t catalogue_ = 1;
    // The worklist's study rows with their sort keys, in worklist order.
    mutable LauncherSortKeys studies_;
    mutable std::uint64_t studiesFor_ = 0;
    mutable std::optional<ListingInputs> listedFor_;
    mutable std::vector<std::size_t> listed_;
    mutable std::optional<std::vector<LauncherSort>> sortedFor_;
    mutable std::vector<LauncherRow> studyRows_;
    mutable bool rowListValid_ = false;
    mutable std::vector<LauncherRow> rowList_;
    mutable bool selectedValid_ = false;
    mutable std::vector<LauncherRow> selectedRows_;
    mutable QSet<QString> selectedStudyIDs_;
    // Copied from the worklist only when asked for.
    mutable std::optional<std::vector<StudyRecord>> selectedStudies_;
    // The child rows of each expanded record, kept until the catalogue changes.
    mutable QHash<QString, std::vector<LauncherRow>> children_;
};
