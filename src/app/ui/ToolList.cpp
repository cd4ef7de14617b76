/*
 * Builds the choices of a command in two forms, a column of painted rows and a menu, both from
 * toolChoices. A click runs from a row's clicked signal to the choose callback and does not itself
 * move the checkmark. That happens when refresh asks the current-tool callback again and hands
 * each row the answer, so refresh has to follow a change of tool. The menu instead takes the
 * current tool as a value when it is built.
 */
#include "app/ui/ToolList.h"

#include "platform/PlatformText.h"
#include "app/ui/ShapeToolIcon.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr qreal menuIconSide = 14;

QColor strokeColor(const QWidget &widget)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.88f);
    return color;
}

} // namespace

ToolRow::ToolRow(DrawTool tool, QWidget *parent) : QAbstractButton(parent), tool_(tool)
{
    setFixedHeight(rowHeight);
    setFocusPolicy(Qt::NoFocus);
    setText(rawValue(tool));
    setAccessibleName(rawValue(tool));
    setFont(workstationFont(workstationBody));
}

void ToolRow::setCurrent(bool current)
{
    // refresh calls this on each row, so only rows whose mark really changes repaint.
    if (current_ == current)
        return;
    current_ = current;
    update();
}

QSize ToolRow::sizeHint() const
{
    // Room for the checkmark is counted even on an unmarked row, so the width stays the same when
    // the tool changes. A title 50 wide gives 23 + 6 + 50 + 6 + 12 = 97.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {iconWidth + spacing + textWidth + spacing + checkmarkSide, rowHeight};
}

QRect ToolRow::iconFrame()
{
    // Whole-number division: (22 - 19) / 2 is 1, which leaves one pixel above the icon and two
    // below.
    return {0, (rowHeight - iconHeight) / 2, iconWidth, iconHeight};
}

QRect ToolRow::checkmarkFrame() const
{
    return {width() - checkmarkSide, (rowHeight - checkmarkSide) / 2, checkmarkSide, checkmarkSide};
}

void ToolRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor accent = currentAccentColor();
    drawShapeToolIcon(painter, iconFrame(), tool_, accent, strokeColor(*this));
    painter.setPen(palette().color(QPalette::WindowText));
    // The reverse of sizeHint: a row 97 wide leaves 97 - 23 - 12 - 12 = 50 for the title, which
    // ends one gap before the checkmark.
    const QRect textFrame(iconWidth + spacing, 0, width() - iconWidth - 2 * spacing - checkmarkSide, rowHeight);
    painter.drawText(textFrame, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!current_)
        return;
    const QImage checkmark = SymbolImage::image(QStringLiteral("checkmark"), QSizeF(checkmarkSide, checkmarkSide),
                                                accent, devicePixelRatioF());
    if (!checkmark.isNull())
        painter.drawImage(checkmarkFrame().topLeft(), checkmark);
}

ToolList::ToolList(WorkCommand command, CurrentTool current, Choose choose, QWidget *parent)
    : QWidget(parent), current_(std::move(current))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const DrawTool tool : toolChoices(command)) {
        auto *row = new ToolRow(tool, this);
        // Captures copies, because the constructor's parameter is gone by the time a row is
        // clicked.
        connect(row, &QAbstractButton::clicked, this, [choose, tool] {
            if (choose)
                choose(tool);
        });
        column->addWidget(row);
        rows_.push_back(row);
    }
    refresh();
}

void ToolList::refresh()
{
    // Without a callback no row is ever marked.
    if (!current_)
        return;
    const DrawTool current = current_();
    for (ToolRow *row : rows_)
        row->setCurrent(row->tool() == current);
}

QMenu *toolMenu(WorkCommand command, DrawTool current, const ToolList::Choose &choose, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto *group = new QActionGroup(menu);
    const QColor accent = currentAccentColor();
    const QColor stroke = strokeColor(*menu);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    for (const DrawTool tool : toolChoices(command)) {
        const QImage icon = shapeToolIconImage(tool, QSizeF(menuIconSide, menuIconSide), accent, stroke, ratio);
        QAction *action = menu->addAction(QIcon(QPixmap::fromImage(icon)), buttonText(rawValue(tool)));
        action->setCheckable(true);
        action->setChecked(tool == current);
        // An action group is exclusive by default, so checking one item unchecks the one before.
        action->setActionGroup(group);
        // triggered comes from the user's choice and not from setChecked; it also comes when the
        // item already checked is picked again.
        QObject::connect(action, &QAction::triggered, menu, [choose, tool] {
            if (choose)
                choose(tool);
        });
    }
    return menu;
}
