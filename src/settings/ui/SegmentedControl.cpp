/*
 * A row of equal segments drawn by hand. Mouse and arrow keys only emit activated(); they never
 * change the selection themselves. The owner is expected to store the choice and call
 * setSelected(), which repaints without a signal. Painting and hit testing share segmentRect(), so
 * what is drawn and what can be clicked agree.
 */
#include "settings/ui/SegmentedControl.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr qreal segmentedRadius = 6;
constexpr qreal segmentedDisabledOpacity = 0.4;

} // namespace

SegmentedControl::SegmentedControl(const QString &accessibleName, QStringList items, QWidget *parent)
    : QWidget(parent), items_(std::move(items))
{
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setSelected(int index)
{
    // Any index outside the items means none: with three items, 3 becomes -1.
    const int next = index >= 0 && index < items_.size() ? index : -1;
    if (next == selected_)
        return;
    selected_ = next;
    update();
}

QSize SegmentedControl::sizeHint() const
{
    int widest = 0;
    for (const QString &item : items_)
        widest = std::max(widest, fontMetrics().horizontalAdvance(item));
    // Counts at least one segment, so an empty control still has a width.
    const int count = std::max<int>(int(items_.size()), 1);
    // Every segment is as wide as the widest item: three items of at most 40 pixels give 3 * (40 +
    // 36) = 228.
    return {count * (widest + 2 * segmentPadding), segmentHeight};
}

QRect SegmentedControl::segmentRect(int index) const
{
    const int count = std::max<int>(int(items_.size()), 1);
    // Both edges come from the same formula, so neighbours meet without gaps and rounding is
    // spread out: a width of 100 with three items gives edges 0, 33, 66 and 100.
    const int left = width() * index / count;
    const int right = width() * (index + 1) / count;
    return QRect(left, 0, right - left, height());
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(segmentedDisabledOpacity);
    const QColor text = palette().color(QPalette::WindowText);
    // Half a pixel in, so the one pixel outline falls on whole pixels and is not cut off at the
    // border.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(atOpacity(text, 0.18), 1));
    painter.setBrush(atOpacity(text, 0.06));
    painter.drawRoundedRect(track, segmentedRadius, segmentedRadius);
    for (int i = 0; i < items_.size(); ++i) {
        const QRect area = segmentRect(i);
        if (i == selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawRoundedRect(QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5), segmentedRadius - 1,
                                    segmentedRadius - 1);
            painter.setPen(Qt::white);
        } else {
            // No divider touches the selected segment: with item 1 of four selected, only the one
            // before item 3 is drawn.
            if (i > 0 && i - 1 != selected_) {
                painter.setPen(QPen(atOpacity(text, 0.18), 1));
                painter.drawLine(QPointF(area.left() + 0.5, 5), QPointF(area.left() + 0.5, height() - 5));
            }
            painter.setPen(text);
        }
        painter.drawText(area, Qt::AlignCenter, items_[i]);
    }
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(atOpacity(palette().color(QPalette::Highlight), 0.6), 2));
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), segmentedRadius - 1, segmentedRadius - 1);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int i = 0; i < items_.size(); ++i)
        if (segmentRect(i).contains(event->position().toPoint())) {
            Q_EMIT activated(i);
            return;
        }
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (step == 0 || items_.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int from = selected_ < 0 ? 0 : selected_;
    // Clamped, not wrapped: Left on the first item reports 0 again.
    Q_EMIT activated(std::clamp(from + step, 0, int(items_.size()) - 1));
}
