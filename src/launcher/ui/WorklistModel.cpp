/*
 * Holds the launcher's rows as a flat table and answers the view's and the delegate's questions
 * about them. Rows and expanded set change only in publish; the model flags cells as editable but
 * has no setter, so new text has to come back through publish. data first finds the row's kind,
 * then answers the custom roles, and ends with the display text, which also serves as the text to
 * edit. sortKey and columnOf translate between columns and sort keys, and a drag carries study
 * ids.
 */
#include "launcher/ui/WorklistModel.h"

#include "base/TextFormat.h"
#include "launcher/AlbumDrop.h"
#include "launcher/StatusCell.h"
#include "launcher/StatusColors.h"

#include <QColor>

#include <QMimeData>

#include <QStringList>

namespace worklistmodel_texts {

// Indexed by section, so the order must follow the Column enum; a column added there needs its
// title here and its entry in width.
const char *const titles[WorklistModel::columns] = {"Patient Name", "Age",        "Modality", "Patient ID", "Scan Date",
                                                         "Study Type",   "Comment",    "Report",   "Status"};

// The series is tested first, so a row that has both a series and an acquisition counts as a
// series.
int kindOf(const LauncherRow &row)
{
    return row.series ? 2 : (row.acquisition ? 1 : 0);
}

} // namespace worklistmodel_texts

WorklistModel::WorklistModel(QObject *parent) : QAbstractTableModel(parent) {}

bool WorklistModel::publish(std::vector<LauncherRow> rows, const QSet<QString> &expanded)
{
    bool same = rows.size() == rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].id() == rows_[i].id();
    // Replaced before either signal goes out, because views ask for expandedRole again while
    // handling it.
    expanded_ = expanded;
    if (same) {
        rows_ = std::move(rows);
        // With no rows the last index would be for row -1, so two empty lists in succession emit
        // nothing.
        if (!rows_.empty())
            Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, columns - 1));
        return false;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return true;
}

std::optional<int> WorklistModel::rowOf(const QString &id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id() == id)
            return int(i);
    return std::nullopt;
}

std::optional<LauncherSortKey> WorklistModel::sortKey(int column)
{
    switch (column) {
    case patientName: return LauncherSortKey::name;
    case age: return LauncherSortKey::ageInDays;
    case modality: return LauncherSortKey::modalityText;
    case patientID: return LauncherSortKey::patientID;
    case scanDate: return LauncherSortKey::date;
    case studyType: return LauncherSortKey::studyType;
    case comment: return LauncherSortKey::comment;
    case status: return LauncherSortKey::status;
    default: return std::nullopt;
    }
}

// Searches sortKey instead of keeping a second table, so the two cannot disagree. A key without a
// column falls back to the name.
int WorklistModel::columnOf(LauncherSortKey key)
{
    for (int column = 0; column < columns; ++column)
        if (sortKey(column) == key)
            return column;
    return patientName;
}

WorklistModel::Width WorklistModel::width(int column)
{
    // An age as DICOM writes it; an acquisition row's day and the time that
    // tells two acquisitions of one day apart.
    static const Width widths[columns] = {
        {135, 180, {}}, {34, 45, 58, "066Y"}, {55, 72, {}}, {60, 95, {}}, {78, 115, {}, "2024-01-05 \u00b7 08:30"},
        {65, 90, {}},   {80, 115, {}},        {108, 130, {}}, {90, 108, {}}};
    // Out-of-range columns take the nearest entry: -1 gives the first, 12 the last.
    return widths[std::clamp(column, 0, int(columns) - 1)];
}

int WorklistModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(rows_.size());
}

int WorklistModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns);
}

QVariant WorklistModel::data(const QModelIndex &index, int role) const
{
    using namespace worklistmodel_texts;
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const LauncherRow &row = rows_[std::size_t(index.row())];
    const int kind = kindOf(row);
    if (role == kindRole)
        return kind;
    if (role == expandedRole)
        return kind == 0 && expanded_.contains(row.id());
    if (role == Qt::ToolTipRole && index.column() == patientName)
        return row.name();
    if (role == Qt::AccessibleDescriptionRole && index.column() == patientName && kind == 0)
        return expanded_.contains(row.id()) ? QStringLiteral("Collapse study") : QStringLiteral("Expand study");
    if (role == chipsRole && index.column() == modality) {
        if (kind == 2)
            return QStringList{row.series->modality};
        if (kind == 0)
            return row.record().modalityList();
        return QStringList();
    }
    if (role == placeholderRole && kind == 0) {
        if (index.column() == studyType)
            return QStringLiteral("Study type");
        if (index.column() == comment)
            return QStringLiteral("Add comment");
    }
    if (role == dimmedRole)
        return kind == 2 && index.column() == comment;
    if (role == Qt::AccessibleTextRole && index.column() == status && kind == 0)
        return StatusCell::accessibleValue(row.record());
    // Does not look at the column: any cell of a study row gives the tint, so the table can ask
    // column 0 for the whole row. Rows without one return an empty variant, which reads back as an
    // invalid QColor.
    if (role == statusTintRole) {
        if (kind != 0)
            return {};
        const std::optional<StatusRGB> tint = StatusColors::color(row.record());
        if (!tint)
            return {};
        return QColor::fromRgbF(tint->red, tint->green, tint->blue);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case patientName: {
        const QString name = row.name();
        return name.isEmpty() ? QStringLiteral("Unknown") : name;
    }
    case age: return kind == 0 ? row.record().age : QString();
    case modality: return kind == 0 ? row.record().modalityText() : (kind == 2 ? row.series->modality : QString());
    case patientID: return kind == 0 ? row.record().patientID : QString();
    case scanDate:
        if (kind == 0)
            return row.record().date;
        return kind == 1 ? row.acquisition->info.displayText() : QString();
    case studyType: return kind == 0 ? row.record().studyType() : QString();
    case status: return kind == 0 ? row.record().statusName.value_or(QString()) : QString();
    // This column does double duty: the comment on a study, the slice count on a series, nothing
    // on an acquisition. Only the first can be edited.
    case comment:
        if (kind == 0)
            return row.record().comment;
        return kind == 2 ? countedNoun(row.series->frameCount(), u"slice", u"slices") : QString();
    default: return QString();
    }
}

QVariant WorklistModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns)
        return {};
    return QString::fromLatin1(worklistmodel_texts::titles[section]);
}

Qt::ItemFlags WorklistModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.row() < int(rows_.size()) && worklistmodel_texts::kindOf(rows_[std::size_t(index.row())]) == 0
        && (index.column() == studyType || index.column() == comment))
        flags |= Qt::ItemIsEditable;
    // Only whole studies go onto album tabs.
    if (index.isValid() && index.row() < int(rows_.size()) && rows_[std::size_t(index.row())].isStudyRow())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList WorklistModel::mimeTypes() const
{
    return {QString::fromLatin1(AlbumDrop::mimeFormat)};
}

QMimeData *WorklistModel::mimeData(const QModelIndexList &indexes) const
{
    // A selection of whole rows brings one index per column, so the same study turns up nine
    // times; the contains check keeps its id once, in order of first appearance.
    QStringList ids;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || index.row() >= int(rows_.size()))
            continue;
        const LauncherRow &row = rows_[std::size_t(index.row())];
        if (row.isStudyRow() && !ids.contains(row.record().id))
            ids.append(row.record().id);
    }
    // With null data the view starts no drag, which is what happens when only acquisition or
    // series rows are selected.
    if (ids.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(AlbumDrop::mimeFormat), AlbumDrop::encode(ids));
    return data;
}

Qt::DropActions WorklistModel::supportedDragActions() const
{
    return Qt::CopyAction;
}
