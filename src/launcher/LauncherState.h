#pragma once

// The state of one launcher screen, made afresh each time the window shows
// the launcher: the search text, selection, expansion, sort, the busy flag
// and the status message, with the values derived from them (the listed
// studies, the row list, the selected rows and studies, the focused study).
// The filters and the active album belong to the window's study session and
// the sort-by-name choice to the user's defaults, so they outlive the screen.
// Main thread.

#include "catalog/StudyAlbum.h"
#include "launcher/LauncherRow.h"
#include "workspace/Workspace.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class DefaultsFlag;
class StudyDatabase;
struct StudyFilters;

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
    void setMessage(const std::optional<QString> &message);
    const std::optional<QString> &focusedStudy() const { return focusedStudy_; }
    const QString &albumKey() const { return albumKey_; }
    double minimumStudyTableWidth = 870;

    // --- derived values ----------------------------------------------------
    std::optional<QUuid> activeAlbumID() const;
    std::optional<StudyAlbum> activeAlbum() const;
    // Filters, active album and the search (untrimmed, ignoring case) over
    // patient, patient ID, date, title, comment, modalities, age and type.
    bool isListed(const StudyRecord &record) const;
    std::vector<LauncherRow> studyRows() const;
    std::vector<LauncherRow> rowGroup(const LauncherRow &studyRow) const;
    std::vector<LauncherRow> rowList() const;
    std::vector<LauncherRow> selectedRows() const;
    std::vector<StudyRecord> selectedStudies() const;

    // The default order: by name ascending when byName is set, else by date
    // with the newest first.
    void resetSort();
    // A header click: the column becomes the primary key; a second click on
    // the primary key reverses it.
    void sortBy(LauncherSortKey key);

    // Launches one row, or two rows that canCompare accepts, into the model;
    // ignored while busy. seriesID opens one series.
    void launch(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID);
    // How the launch reads a catalogued study: loadStudyInBackground unless
    // a test puts another in.
    Workspace::StudyLoader studyLoader;

Q_SIGNALS:
    // The row list may have changed: catalogue, filters, album, query, sort or expansion.
    void rowsChanged();
    void selectionChanged();
    void busyChanged();
    void messageChanged();

private:
    void focusFor(const QSet<QString> &old, const QSet<QString> &now);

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
    std::optional<QString> focusedStudy_;
    // Rebuilt at every keystroke over thousands of studies: collation keys
    // and the child rows of each record are kept until the catalogue changes.
    mutable LauncherSortKeyCache sortKeys_;
    mutable QHash<QString, std::vector<LauncherRow>> children_;
    mutable QHash<QString, std::shared_ptr<const StudyRecord>> records_;
};
