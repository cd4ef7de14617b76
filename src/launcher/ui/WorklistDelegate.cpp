/*
 * Paints the worklist's cells over the style's empty item and turns clicks and typing in them into
 * signals and writer calls. paint lets the style draw the background, then picks by column what
 * goes on top, reading kind, chips, tint and placeholder through WorklistModel's roles. An editor
 * carries its row's identity from createEditor on, and both the typing handler and setModelData
 * write to that identity instead of to a row number. The writer may be empty, in which case
 * editing stores nothing.
 */
#include "launcher/ui/WorklistDelegate.h"

#include "launcher/StatusColors.h"
#include "launcher/ui/EditorEcho.h"
#include "launcher/ui/WorklistModel.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <limits>

namespace worklistdelegate_paint {

// The identity of the row an editor was opened for.
constexpr const char *rowIDProperty = "tarnwellRowID";

QFont chipFont()
{
    WorkstationFont font = workstationBody;
    font.pointSize = 10;
    return workstationFont(font);
}

StatusRGB statusRGB(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF())};
}

// The modality chips, left to right, as many as fit.
void paintModalityChips(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                        const QRect &area)
{
    const QColor accent = currentAccentColor();
    QColor chipFill = accent;
    chipFill.setAlphaF(0.13f);
    const QFont font = chipFont();
    const QFontMetrics metrics(font);
    painter->setFont(font);
    int x = area.left();
    for (const QString &chip : index.data(WorklistModel::chipsRole).toStringList()) {
        // Leaves 4 units on either side of the text: a text 20 wide gives a box 28 wide, and the
        // next chip starts 31 further right.
        const int w = metrics.horizontalAdvance(chip) + 8;
        const QRectF box(x, option.rect.center().y() - (metrics.height() + 4) / 2.0, w, metrics.height() + 4);
        // Stops at the first chip that would cross the right edge. A later, narrower one is left
        // out even if it would fit, so the chips shown are always a leading part of the list.
        if (box.right() > area.right())
            break;
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        painter->fillPath(path, chipFill);
        painter->setPen(accent);
        painter->drawText(box, Qt::AlignCenter, chip);
        x += w + 3;
    }
}

// The two text colours of a cell: its own, and the dimmed one.
struct CellColors {
    QColor foreground;
    QColor dim;
};

// The status tag of a study row: a dot in the tint, then the name in a
// colour that stays legible on the washed row.
void paintStatusTag(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                    const QRect &area, const QString &text, const CellColors &colors)
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor &foreground = colors.foreground;
    const QColor &dim = colors.dim;
    if (index.data(WorklistModel::kindRole).toInt() != 0)
        return;
    const QColor tint = index.data(WorklistModel::statusTintRole).value<QColor>();
    // The name's colour is worked out against the row's plain background, so it can differ between
    // the selected and the unselected state.
    const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
    QColor textColor = foreground;
    if (tint.isValid()) {
        const StatusRGB rgb = StatusColors::textColor(statusRGB(tint), statusRGB(background));
        textColor = QColor::fromRgbF(rgb.red, rgb.green, rgb.blue);
    }
    // The edges lie on half units so that the outline, 1 wide, covers whole pixels: with the
    // area's left at 4 and the row's centre at 20, the dot runs from 4.5 to 15.5 across and 14.5
    // to 25.5 down.
    const QRectF dot(area.left() + 0.5, option.rect.center().y() - 5.5, 11, 11);
    // Without a tint the dot stays hollow with a dimmed outline, and no name follows it.
    QColor border = tint.isValid() ? textColor : dim;
    if (tint.isValid())
        border.setAlphaF(0.7f);
    painter->setBrush(tint.isValid() ? tint : QColor(Qt::transparent));
    painter->setPen(QPen(border, 1));
    painter->drawEllipse(dot);
    if (tint.isValid() && !text.isEmpty()) {
        const QRect name = area.adjusted(12 + 5, 0, 0, 0);
        painter->setPen(textColor);
        painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, name.width()));
    }
}

} // namespace worklistdelegate_paint

WorklistDelegate::WorklistDelegate(Writer writer, QObject *parent) : QStyledItemDelegate(parent), writer_(std::move(writer))
{
}

// Painting and hit testing both call this, so a change here moves the picture and the clickable
// area together. The 19 rows are the middle one with 9 above and 9 below.
QRect WorklistDelegate::chevronRect(const QRect &cell)
{
    return QRect(cell.left() + 4, cell.center().y() - 9, chevronWidth, 19);
}

void WorklistDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace worklistdelegate_paint;
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    const QString text = base.text;
    // The style draws the item without its text, supplying background and selection; the text kept
    // above is drawn once, further down, in colours chosen here.
    base.text.clear();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor foreground = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor dim = foreground;
    dim.setAlphaF(0.55f);
    QRect area = option.rect.adjusted(4, 0, -4, 0);
    // The view goes on with the same painter for the next cell, so the font, pen and antialiasing
    // set below must be undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);

    switch (index.column()) {
    case WorklistModel::patientName: {
        const int kind = index.data(WorklistModel::kindRole).toInt();
        // Gives 0 for a study, 12 for an acquisition and 24 for a series; a study replaces this
        // edge once its chevron is drawn.
        area.setLeft(area.left() + indentOf(kind));
        if (kind == 0) {
            const bool expanded = index.data(WorklistModel::expandedRole).toBool();
            const QRect box = chevronRect(option.rect);
            const QImage chevron = SymbolImage::image(expanded ? QStringLiteral("chevron.down")
                                                               : QStringLiteral("chevron.right"),
                                                      QSizeF(10, 10), dim, painter->device()->devicePixelRatioF());
            painter->drawImage(QRectF(box.center().x() - 4.5, box.center().y() - 4.5, 10, 10), chevron);
            // QRect::right() is the last column inside the box, hence the + 1 before the gap of 5.
            // In a cell starting at 0 the box covers 4 to 19 and the name starts at 25.
            area.setLeft(box.right() + 1 + 5);
        }
        painter->setPen(foreground);
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        break;
    }
    case WorklistModel::modality:
        paintModalityChips(painter, option, index, area);
        break;
    case WorklistModel::status:
        paintStatusTag(painter, option, index, area, text, {foreground, dim});
        break;
    default: {
        const QString placeholder = index.data(WorklistModel::placeholderRole).toString();
        const bool dimmed = index.data(WorklistModel::dimmedRole).toBool();
        if (text.isEmpty() && !placeholder.isEmpty()) {
            painter->setPen(dim);
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(placeholder, Qt::ElideRight, area.width()));
        } else {
            painter->setPen(dimmed ? dim : foreground);
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        }
        break;
    }
    }
    painter->restore();
}

QWidget *WorklistDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // No cut of its own at 32 767 units, perhaps inside a character: a text
    // too long for the catalogue is refused whole, with a message.
    editor->setMaxLength(std::numeric_limits<int>::max());
    editor->setPlaceholderText(index.data(WorklistModel::placeholderRole).toString());
    const auto *model = qobject_cast<const WorklistModel *>(index.model());
    const int column = index.column();
    // The identity is taken now because the row number may mean another row by the time text
    // arrives. A model of another class or a row past the end gives an empty identity, with which
    // nothing is written.
    const QString rowID = model && index.row() < int(model->rows().size())
        ? model->rows()[std::size_t(index.row())].id()
        : QString();
    editor->setProperty(worklistdelegate_paint::rowIDProperty, rowID);
    // textEdited fires for the user's changes but not for setText, so filling the editor does not
    // write its text back.
    connect(editor, &QLineEdit::textEdited, editor, [this, column, rowID](const QString &text) {
        if (writer_ && !rowID.isEmpty())
            writer_(column, rowID, text);
    });
    return editor;
}

void WorklistDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The catalogue echoes every keystroke back, an earlier one possibly
    // after a later one: the open editor keeps what was typed.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        EditorEcho::fillOnce(*line, index.data(Qt::EditRole).toString());
}

void WorklistDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // Every change was written as it was typed; the text the edit ends with
    // goes once more, so that a refusal of it is what the status line says
    // after the key that ended the edit (the catalogue stores nothing twice).
    const auto *line = qobject_cast<QLineEdit *>(editor);
    // Read from the editor, not from the index, so that the final text goes to the same row as the
    // keystrokes before it.
    const QString rowID = editor->property(worklistdelegate_paint::rowIDProperty).toString();
    if (line && writer_ && !rowID.isEmpty())
        writer_(index.column(), rowID, line->text());
}

void WorklistDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(1, 1, -1, -1));
}

bool WorklistDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // A left press on the chevron is used up here: returning true keeps the view from going on to
    // select the row. A press elsewhere in the cell falls through to the base class.
    if (event->type() == QEvent::MouseButtonPress && index.column() == WorklistModel::patientName
        && index.data(WorklistModel::kindRole).toInt() == 0) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && chevronRect(option.rect).contains(mouse->position().toPoint())) {
            Q_EMIT chevronClicked(index.row());
            return true;
        }
    }
    // Waits for the release, so that the press before it still selects the row as usual. The
    // rectangle passed along is in viewport coordinates.
    if (event->type() == QEvent::MouseButtonRelease && index.column() == WorklistModel::status
        && index.data(WorklistModel::kindRole).toInt() == 0
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Q_EMIT statusClicked(index.row(), option.rect);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
