#pragma once

// The worklist table's rows: a flat list of the launcher's row list with
// the nine columns. A republished list with the same row identities in the
// same order updates the rows in place, so an open editor keeps its focus
// and caret; only a changed list of identities resets the model.

#include "launcher/LauncherRow.h"

#include <QAbstractTableModel>
#include <QSet>

#include <optional>
#include <vector>

class WorklistModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { patientName, age, modality, patientID, scanDate, studyType, comment, report, status, columns };
    enum Role {
        kindRole = Qt::UserRole + 1, // 0 study, 1 acquisition, 2 series
        expandedRole,                // study rows: whether expanded
        chipsRole,                   // the modality chips' texts
        placeholderRole,             // an editable field's placeholder
        dimmedRole,                  // the text is of secondary importance
        statusTintRole,              // study rows with a status: its colour (QColor)
    };

    explicit WorklistModel(QObject *parent = nullptr);

    // Returns whether the model was reset (identities changed).
    bool publish(std::vector<LauncherRow> rows, const QSet<QString> &expanded);
    const std::vector<LauncherRow> &rows() const { return rows_; }
    std::optional<int> rowOf(const QString &id) const;

    // The column's sort key; none for "Report".
    static std::optional<LauncherSortKey> sortKey(int column);
    // The column that sorts by the key.
    static int columnOf(LauncherSortKey key);
    // Width limits of a column: minimum, ideal and (only "Age") maximum, and
    // the widest value the column usually shows, which it keeps room for
    // (the table widens the minimum to it in its own font).
    struct Width {
        int minimum;
        int ideal;
        std::optional<int> maximum;
        const char *widest = nullptr;
    };
    static Width width(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The drag of study rows onto album tabs: their ids, one per line.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    std::vector<LauncherRow> rows_;
    QSet<QString> expanded_;
};
