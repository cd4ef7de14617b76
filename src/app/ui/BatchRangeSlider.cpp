/*
 * Draws the slider and turns mouse drags into requests to the model, keeping no position of its
 * own. A press picks a handle by its hit area and already sends the first request, moves repeat it
 * and a release ends it. The model's changed signal repaints the widget. Painting and hit testing
 * both derive from the plan's range through the same sliderX mapping, so a handle is grabbed where
 * it is drawn.
 */
#include "app/ui/BatchRangeSlider.h"

#include "app/BatchSettingsModel.h"
#include "export/ExportColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor rangePurple()
{
    return QColor(exportRangePurple[0], exportRangePurple[1], exportRangePurple[2]);
}

// Handle centres: the lower one above the track, the upper one below.
constexpr double lowerHandleY = 7;
constexpr double upperHandleY = 18;
constexpr double trackTop = 11;

} // namespace

BatchRangeSlider::BatchRangeSlider(BatchSettingsModel &model, QWidget *parent) : QWidget(parent), model_(&model)
{
    setFixedHeight(controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Slice range"));
    connect(&model, &BatchSettingsModel::changed, this, qOverload<>(&QWidget::update));
}

QRectF BatchRangeSlider::handleArea(bool lower) const
{
    if (!model_)
        return {};
    const ExportSliceRange range = model_->plan().range();
    const double x =
        BatchSettingsModel::sliderX(lower ? range.lower : range.upper, model_->stackCount(), width());
    const double y = lower ? lowerHandleY : upperHandleY;
    // The areas span y -0.5 to 14.5 for the lower handle and 10.5 to 25.5 for the upper one, so
    // they overlap when the two ends lie close together.
    return {x - 9, y - 7.5, 18, 15};
}

void BatchRangeSlider::paintEvent(QPaintEvent *)
{
    if (!model_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor grey(Qt::gray);
    grey.setAlphaF(0.5f);
    painter.setBrush(grey);
    painter.drawRoundedRect(QRectF(0, trackTop, width(), 3), 1.5, 1.5);

    const ExportSliceRange range = model_->plan().range();
    const std::int64_t count = model_->stackCount();
    const double lo = BatchSettingsModel::sliderX(range.lower, count, width());
    const double hi = BatchSettingsModel::sliderX(range.upper, count, width());
    painter.setBrush(rangePurple());
    // At least 1 wide, so that a range whose two ends map to the same x still shows.
    painter.drawRoundedRect(QRectF(lo, trackTop, std::max(hi - lo, 1.0), 4), 2, 2);
    for (const bool lower : {true, false}) {
        const QPointF centre = handleArea(lower).center();
        painter.drawRoundedRect(QRectF(centre.x() - 4.5, centre.y() - 6.5, 9, 13), 2, 2);
    }
}

void BatchRangeSlider::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // The lower handle is tested first and wins where the areas overlap. A press outside both
    // leaves 0, which makes later moves do nothing.
    dragging_ = handleArea(true).contains(at) ? 1 : handleArea(false).contains(at) ? 2 : 0;
    if (dragging_ && model_)
        model_->dragHandle(at.x(), width(), dragging_ == 1);
}

void BatchRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_ && model_)
        model_->dragHandle(event->position().x(), width(), dragging_ == 1);
}

void BatchRangeSlider::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = 0;
}
