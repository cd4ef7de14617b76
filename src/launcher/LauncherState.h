#pragma once

// The state of one launcher screen, made afresh each time the window shows
// the launcher: the search text, selection, expansion, sort, the busy flag
// and the status message, with the values derived from them (the listed
// studies, the row list, the selected rows and studies, the focused study).
// The filters and the active album belong to the window's study session and
// the sort-by-name choice to the user's defaults, so they outlive the screen.
// Main thread.

#include "catalog/StudyAlbum.h"
#include "catalog/StudyFilters.h"
#include "import/StudyLoader.h"
#include "launcher/LauncherRow.h"
#include "launcher/LauncherSortKeys.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class DefaultsFlag;
class StudyDatabase;
class Workspace;

class LauncherState final : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the sort-by-name choice.
    static constexpr const char *byNameKey = "database.sortByName";

    LauncherState(Workspace &model, StudyDatabase &database, StudyFilters &filters, QString &albumKey,
                  DefaultsFlag &byName, QObject *parent = nullptr);

    Workspace &model() const { return model_; }
    StudyDatabase &database() const { return database_; }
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
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    const std::optional<QString> &message() const { return message_; }
    // A message with the notices it announces (an import run's summary);
    // any other message drops them.
    void setMessage(const std::optional<QString> &message, const QStringList &importNotices = {});
    const QStringList &importNotices() const { return importNotices_; }
    // The notices sheet over the launcher shows them; it closes when they go.
    bool importNoticesShown() const { return importNoticesShown_; }
    void setImportNoticesShown(bool shown);
    // The user began another action (a click or a key on the screen): the
    // message, which spoke of an earlier one, goes; the action may put its own.
    void beginAction();
    const std::optional<QString> &focusedStudy() const { return focusedStudy_; }
    const QString &albumKey() const { return albumKey_; }
    double minimumStudyTableWidth = 870;

    // --- derived values ----------------------------------------------------
    // Each list below is rebuilt at most once after its inputs change (the
    // catalogue and albums, the filters, the album tab, the search, the sort,
    // the expansion, the selection), when it is next read; it equals a fresh
    // computation from the current state. A reference stays valid until the
    // next change of the state.
    std::optional<QUuid> activeAlbumID() const;
    std::optional<StudyAlbum> activeAlbum() const;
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

    // --- albums ------------------------------------------------------------
    // A tab was chosen: the album's id text, or "" for "All Studies".
    void selectAlbum(const std::optional<QUuid> &albumID);
    // The album tab under a drag of study rows.
    const std::optional<QUuid> &dropAlbumID() const { return dropAlbumID_; }
    // A drag entered (true) or left (false) the album's tab; a late leave of
    // one tab never clears the mark another tab has set meanwhile.
    void hoverAlbum(const QUuid &albumID, bool on);
    // Adds the dropped studies that the worklist lists to the album; false
    // when none is listed or the album could not be written (its text then
    // goes to message). The active album stays.
    bool dropOnAlbum(const QUuid &albumID, const QSet<QString> &studyIDs);
    // The open launcher sheet's title ("Create Album", "Edit Album"), none
    // while no sheet shows.
    const std::optional<QString> &sheet() const { return sheet_; }
    void setSheet(const std::optional<QString> &sheet);
    // The album the editor works on; typing changes only this copy.
    StudyAlbum draftAlbum;
    // "Create Album": a new hand-picked album in the editor.
    void createAlbum();
    // "Edit Album…": a copy of the album in the editor.
    void editAlbum(const StudyAlbum &album);
    // Whether a name can be saved: not blank once white space and line breaks are trimmed.
    static bool albumNameUsable(const QString &name);
    // "Save Album": stores draftAlbum as typed; on success its tab becomes
    // the active one and the sheet closes, else the failure goes to message
    // and the sheet stays.
    bool saveDraftAlbum();
    // The album awaiting the "Delete album?" confirmation.
    const std::optional<StudyAlbum> &pendingAlbum() const { return pendingAlbum_; }
    void setPendingAlbum(const std::optional<StudyAlbum> &album);
    // "Delete Album" confirmed: "All Studies" becomes active when the album
    // was the active one; a failure goes to message and the album stays.
    bool deleteAlbum(const StudyAlbum &album);
    // An active hand-picked album that holds no study of the worklist.
    bool showsEmptyAlbum() const;

    // --- filters -----------------------------------------------------------
    // Every edit of the window's filters goes through here, so the rows follow at once.
    void setFilters(const StudyFilters &filters);
    // Whether any filter is set (the Filter tile's active look).
    bool filtersActive() const;
    // The status names the filter's picker offers.
    QStringList filterStatusNames() const;

    // Launches one row, or two rows that canCompare accepts, into the model;
    // ignored while busy. seriesID opens one series.
    void launch(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID);
    // How the launch reads a catalogued study: loadStudyInBackground unless
    // a test puts another in.
    StudyLoader studyLoader;

    // --- editing a study's header ------------------------------------------
    // The study whose "Edit Study" sheet shows, none while no such sheet does.
    const std::optional<StudyRecord> &editRecord() const { return editRecord_; }
    void setEditRecord(const std::optional<StudyRecord> &record, const std::optional<QString> &personName = {});
    // The patient's name of editRecord as its files hold it, "^" between the
    // components; none when no file was read.
    const std::optional<QString> &editPersonName() const { return editPersonName_; }
    // Looks up the study's sex and the patient's name from its files on the
    // pool while busy, then puts a copy of the record with the sex into
    // editRecord and the name into editPersonName. A result that arrives
    // after this state is gone is dropped.
    void editStudyInfo(const StudyRecord &record);
    // The Edit tile: the one selected study, nothing with another count.
    bool canEditSelection() const;
    void editSelectedStudy();
    // How the sex is read: resolvedSex unless a test puts another in.
    std::function<QString(const StudyRecord &)> sexLookup;
    // How the name is read: Patient's Name of the first representative file
    // that parses, unless a test puts another in.
    std::function<std::optional<QString>(const StudyRecord &)> personNameLookup;

    // --- deleting and merging studies, comparing two -----------------------
    // The studies the delete confirmation speaks of, and whether it shows.
    const std::vector<StudyRecord> &studiesToDelete() const { return studiesToDelete_; }
    bool deletePresented() const { return deletePresented_; }
    // Asks to delete the studies (the menus, the Delete tile): the
    // confirmation follows; nothing for an empty list.
    void askToDelete(const std::vector<StudyRecord> &studies);
    // Ctrl+Backspace or Ctrl+Delete: asks to delete what is selected;
    // nothing while nothing is selected.
    void requestDeletion();
    // The confirmation closed, by any way; "Cancel" also empties the list.
    void dismissDeletion();
    void cancelDeletion();
    // "Delete Study" / "Delete Studies": takes the studies out of the
    // catalogue (their files stay); once the catalogue is written, the
    // studies really gone leave the expanded set and the focus, and when not
    // all went the write's failure goes to message.
    void deleteStudies();
    // The confirmation's texts for n studies.
    static QString deleteTitle(std::size_t n);
    static QString deleteMessage(std::size_t n);
    static QString deleteButton(std::size_t n);

    // The studies the merge confirmation speaks of, the first receiving the
    // others; the confirmation shows while it is not empty.
    const std::vector<StudyRecord> &mergeSelection() const { return mergeSelection_; }
    void setMergeSelection(const std::vector<StudyRecord> &studies);
    static QString mergeTitle(std::size_t n);
    static QString mergeMessage(const std::vector<StudyRecord> &studies);
    // "Merge Studies": merges while busy; on success the first study alone
    // is selected and focused, a refusal or failure goes to message.
    void merge(const std::vector<StudyRecord> &studies);

    // The study the "Compare With" sheet was opened for; none while it is closed.
    const std::optional<StudyRecord> &compareRecord() const { return compareRecord_; }
    void setCompareRecord(const std::optional<StudyRecord> &record);
    // Launches the opened-for study's row and the picked one's as a comparison.
    void launchPair(const StudyRecord &picked, const StudyRecord &current);

Q_SIGNALS:
    // The row list may have changed: catalogue, filters, album, query, sort or expansion.
    void rowsChanged();
    void selectionChanged();
    void busyChanged();
    // The message, its notices or whether their sheet shows.
    void messageChanged();
    // The tabs' look changed: the albums, the active album or the drop mark.
    void albumTabsChanged();
    void sheetChanged();
    void pendingAlbumChanged();
    void filtersChanged();
    void editRecordChanged();
    void deletionChanged();
    void mergeSelectionChanged();
    void compareRecordChanged();

private:
    void focusFor(const QSet<QString> &old, const QSet<QString> &now);
    // Brings the listed studies up to date; true when they were rebuilt.
    bool refreshListing() const;
    void refreshSelected() const;
    const std::vector<LauncherRow> &childRows(const LauncherRow &studyRow) const;

    Workspace &model_;
    StudyDatabase &database_;
    StudyFilters &filters_;
    QString &albumKey_;
    DefaultsFlag &byName_;

    QString query_;
    QSet<QString> selection_;
    std::vector<LauncherSort> sort_{{LauncherSortKey::date, false}};
    QSet<QString> expanded_;
    bool busy_ = false;
    std::optional<QString> message_;
    QStringList importNotices_;
    bool importNoticesShown_ = false;
    std::optional<QString> focusedStudy_;
    std::optional<QUuid> dropAlbumID_;
    std::optional<QString> sheet_;
    std::optional<StudyAlbum> pendingAlbum_;
    std::optional<StudyRecord> editRecord_;
    std::optional<QString> editPersonName_;
    std::vector<StudyRecord> studiesToDelete_;
    bool deletePresented_ = false;
    std::vector<StudyRecord> mergeSelection_;
    std::optional<StudyRecord> compareRecord_;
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
