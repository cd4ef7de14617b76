/*
 * Paints a switch from the button's current state, while QAbstractButton does the toggling. Each
 * paint draws track, knob and then focus ring, so the later parts lie on top.
 */
#include "settings/ui/SwitchToggle.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>

namespace {

constexpr qreal switchKnobInset = 2;
// Unavailable switches stay readable but recede.
constexpr qreal switchDisabledOpacity = 0.4;

} // namespace

SwitchToggle::SwitchToggle(const QString &accessibleName, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(trackWidth, trackHeight);
    // Only the Tab key brings focus here, so a mouse click does not make the ring appear.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(accessibleName);
}

QSize SwitchToggle::sizeHint() const
{
    return {trackWidth, trackHeight};
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity holds for everything drawn after it, so track and knob fade together.
    if (!isEnabled())
        painter.setOpacity(switchDisabledOpacity);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? palette().color(QPalette::Highlight)
                                 : atOpacity(palette().color(QPalette::WindowText), 0.22));
    painter.drawRoundedRect(track, radius, radius);
    // With a height of 20 and an inset of 2 the knob is 16 wide; its left edge is at 2 while off
    // and at 34 - 2 - 16 = 16 while on.
    const qreal side = track.height() - 2 * switchKnobInset;
    const qreal x = isChecked() ? track.right() - switchKnobInset - side : track.left() + switchKnobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + switchKnobInset, side, side));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(atOpacity(palette().color(QPalette::Highlight), 0.6), 2));
        // A pen 2 wide straddles its path, so moving the path in by 1 keeps the ring within the
        // widget; the radius shrinks by 1 to stay concentric.
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}
