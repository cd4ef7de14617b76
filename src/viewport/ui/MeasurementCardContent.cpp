/*
 * Paints a mark's statistics card from the copy that setContent stores, and offers the same
 * content to accessibility tools as text. The title, the rows read out and the layout are derived
 * from that copy on request, so a repaint follows the latest setContent. Layout and painting both
 * work at the card's unscaled size, and a painter transform stretches the result to the widget.
 */
#include "viewport/ui/MeasurementCardContent.h"

#include "measure/ui/MeasurementColor.h"
#include "viewport/StatisticsCardText.h"
#include "viewport/ui/CardPainting.h"

#include <QPainter>

double MeasurementCardContent::fontScale()
{
    return CardPainting::fontScale(textSize);
}

MeasurementCardContent::MeasurementCardContent(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void MeasurementCardContent::setContent(const StatisticsCard &card, bool selected, const QString &unit,
                                        std::vector<StatisticRow> metrics)
{
    card_ = card;
    selected_ = selected;
    unit_ = unit;
    metrics_ = std::move(metrics);
    setAccessibleName(card_.mark.label() + QStringLiteral(" statistics"));
    // The description is built from the members, so it must come after they are assigned.
    setAccessibleDescription(accessibilityValue());
    QWidget::update();
}

QString MeasurementCardContent::title() const
{
    return StatisticsCardText::title(card_.mark, unit_);
}

QString MeasurementCardContent::accessibilityValue() const
{
    return StatisticsCardText::accessibilityValue(card_.isCollapsed(), unit_, metrics_);
}

StatisticsCardLayout::Layout MeasurementCardContent::layout() const
{
    StatisticsCardLayout::Content content = CardPainting::measuredContent(textSize);
    content.size = card_.size();
    content.title = title();
    content.rows = metrics_;
    content.collapsed = card_.isCollapsed();
    return StatisticsCardLayout::layout(StatisticsCardLayout::regionCard, content);
}

void MeasurementCardContent::paintEvent(QPaintEvent *)
{
    const QSizeF size = card_.size();
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones, before the divisions below.
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    QPainter painter(this);
    // A card 120 wide in a widget 180 wide is drawn at 1.5; the two axes scale independently.
    painter.scale(width() / size.width(), height() / size.height());
    const QRectF rect(QPointF(0, 0), size);
    const QColor colour = measurementColor(card_.mark);
    QColor border = colour;
    border.setAlphaF(selected_ ? 1.0f : 0.8f);
    CardPainting::paintPanel(painter, rect, border, selected_ ? 1.3 : 0.75);

    const QFont font = CardPainting::font(textSize);
    const StatisticsCardLayout::Layout placed = layout();
    CardPainting::paintText(painter, placed.title, title(), font, Qt::AlignHCenter | Qt::AlignVCenter, colour);
    const QColor secondary = QColor::fromRgbF(1, 1, 1, 0.85f);
    // The layout may place fewer rows than there are metrics, so the loop stops at the shorter
    // list.
    for (std::size_t i = 0; i < placed.rows.size() && i < metrics_.size(); ++i) {
        const StatisticRow &row = metrics_[i];
        CardPainting::paintText(painter, placed.rows[i].label, row.label, font, Qt::AlignLeft | Qt::AlignVCenter,
                                i == 0 ? colour : secondary);
        CardPainting::paintText(painter, placed.rows[i].value, row.value, font, Qt::AlignRight | Qt::AlignVCenter,
                                Qt::white);
    }
}
