/*
 * Lists a group of measurements as clickable rows, each with a coloured dot, its label and, when
 * selected, an accent face and a checkmark. The selection is read once, while the rows are built.
 * A click passes from the row's mouse release, which notes the modifiers, through the clicked
 * signal to the list's handler, which hands the measurement to InspectorText::activateRow.
 */
#include "app/ui/MeasurementRows.h"

#include "app/ui/AccentFace.h"
#include "measure/ui/MeasurementColor.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "workspace/Workspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The checkmark of a selected row, in the small caption's size.
constexpr qreal rowCheckmarkSide = 10;

} // namespace

MeasurementRow::MeasurementRow(const ImageMeasurement &mark, bool selected, QWidget *parent)
    : QAbstractButton(parent), id_(mark.id), color_(measurementColor(mark)), selected_(selected)
{
    setText(mark.label());
    setAccessibleName(text());
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    setFont(workstationFont(workstationBody));
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

// Must follow the dot's position in paintEvent, which starts at the padding and is centred
// vertically.
QPoint MeasurementRow::dotCentre() const
{
    return {padding + dotSide / 2, height() / 2};
}

// Room for the checkmark is counted even when the row is not selected, so the hint does not depend
// on the selection. The gaps and the mark add 7 + 10 + 7 = 24 to the text, the dot and the
// padding.
QSize MeasurementRow::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding + dotSide + 7 + int(rowCheckmarkSide) + 7, rowHeight};
}

void MeasurementRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_)
        paintAccentFace(painter, QRectF(rect()), cornerRadius, selectedOpacity);
    const QRectF dot(padding, (height() - dotSide) / 2.0, dotSide, dotSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(dot);

    const int textLeft = padding + dotSide + 7;
    // Only a selected row gives up 17 pixels, 10 for the checkmark and 7 for the gap before it.
    const int textRight = width() - padding - (selected_ ? int(rowCheckmarkSide) + 7 : 0);
    painter.setPen(palette().color(QPalette::WindowText));
    // In a very narrow row the right edge can fall left of the text's start; the width is then 0,
    // not negative.
    painter.drawText(QRect(textLeft, 0, std::max(0, textRight - textLeft), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (selected_) {
        const QImage check = SymbolImage::image(QStringLiteral("checkmark"), QSizeF(rowCheckmarkSide, rowCheckmarkSide),
                                                currentAccentColor(), devicePixelRatioF());
        if (!check.isNull())
            painter.drawImage(QPointF(width() - padding - rowCheckmarkSide, (height() - rowCheckmarkSide) / 2), check);
    }
}

void MeasurementRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Stored before the base class runs, because that call emits clicked and the list's handler
    // asks for the modifiers during it.
    modifiers_ = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

MeasurementRows::MeasurementRows(Workspace &workspace, InspectorText::RowGroup group, QWidget *parent)
    : QWidget(parent), owner_(&workspace), group_(std::move(group))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    // Without a source nothing counts as selected, but the rows are still built.
    const std::vector<QUuid> selected = group_.source ? group_.source->marks().selectedIDs() : std::vector<QUuid>{};
    for (std::size_t index = 0; index < group_.marks.size(); ++index) {
        const ImageMeasurement &mark = group_.marks[index];
        const bool isSelected = std::find(selected.begin(), selected.end(), mark.id) != selected.end();
        auto *row = new MeasurementRow(mark, isSelected, this);
        // The handler captures the index, not the loop's reference, and checks it and the
        // workspace pointer at each click.
        connect(row, &QAbstractButton::clicked, this, [this, row, index] {
            if (!owner_ || index >= group_.marks.size())
                return;
            // Copied: the click may change what this list shows.
            const ImageMeasurement mark = group_.marks[index];
            InspectorText::activateRow(*owner_, mark, group_.isExtra(index),
                                       InspectorText::extendsSelection(row->clickModifiers()));
        });
        stack->addWidget(row);
        rows_.push_back(row);
    }
}
