#pragma once

// Draws the worklist's cells (the chevron and indent of the name, modality
// chips, placeholders, dimmed slice counts) and edits "Study type" and
// "Comment" in place, writing every change at once and the final text once
// more when the edit ends.

#include <QStyledItemDelegate>

#include <functional>

class WorklistDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Called with the column, the row's identity and the new text on every
    // change of an editor.
    using Writer = std::function<void(int column, const QString &rowID, const QString &text)>;

    WorklistDelegate(Writer writer, QObject *parent = nullptr);

    // The chevron's box in a name cell of the given rect.
    static QRect chevronRect(const QRect &cell);
    static constexpr int chevronWidth = 16;
    static int indentOf(int kind) { return kind * 12; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void chevronClicked(int row);
    // A click in a study row's status cell: its menu opens under the cell.
    void statusClicked(int row, const QRect &cell);

private:
    Writer writer_;
};
