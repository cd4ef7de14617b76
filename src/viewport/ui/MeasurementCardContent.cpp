#include "viewport/ui/MeasurementCardContent.h"

#include "measure/ui/MeasurementColor.h"
#include "viewport/StatisticsCardText.h"
#include "viewport/ui/CardPainting.h"

#include <QPainter>

namespace {

constexpr double textSize = 10.5;
constexpr double minimumTextScale = 0.8;
constexpr double horizontalInset = 7;
constexpr double verticalInset = 4;
constexpr double lineSpacing = 1;
constexpr double itemSpacing = 4;

} // namespace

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

void MeasurementCardContent::paintEvent(QPaintEvent *)
{
    const QSizeF size = card_.size();
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    QPainter painter(this);
    painter.scale(width() / size.width(), height() / size.height());
    const QRectF rect(QPointF(0, 0), size);
    const QColor colour = measurementColor(card_.mark);
    QColor border = colour;
    border.setAlphaF(selected_ ? 1.0f : 0.8f);
    CardPainting::paintPanel(painter, rect, border, selected_ ? 1.3 : 0.75);

    const QFont font = CardPainting::font(textSize);
    const double line = QFontMetricsF(font).height();
    const QRectF inner = rect.adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    const bool collapsed = card_.isCollapsed();
    double y = collapsed ? inner.center().y() - line / 2 : inner.top();
    CardPainting::paintLine(painter, QRectF(inner.left(), y, inner.width(), line), title(), font, minimumTextScale,
                            Qt::AlignHCenter | Qt::AlignVCenter, colour);
    if (collapsed)
        return;
    const QColor secondary = QColor::fromRgbF(1, 1, 1, 0.85f);
    for (std::size_t i = 0; i < metrics_.size(); ++i) {
        y += line + lineSpacing;
        const StatisticRow &row = metrics_[i];
        const double labelWidth = QFontMetricsF(font).horizontalAdvance(row.label);
        const double labelSpace = std::min(labelWidth, inner.width() / 2);
        CardPainting::paintLine(painter, QRectF(inner.left(), y, labelSpace, line), row.label, font, minimumTextScale,
                                Qt::AlignLeft | Qt::AlignVCenter, i == 0 ? colour : secondary);
        const double valueLeft = inner.left() + labelSpace + itemSpacing;
        CardPainting::paintLine(painter, QRectF(valueLeft, y, inner.right() - valueLeft, line), row.value, font,
                                minimumTextScale, Qt::AlignRight | Qt::AlignVCenter, Qt::white);
    }
}
