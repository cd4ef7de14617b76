/*
 * Paints the launcher's tiles and the rounded row behind them by hand, without the platform's
 * button style. Accent, font and palette are read at each paint, so a repaint is enough to take up
 * changed preferences. QAbstractButton supplies the pressed and enabled state and the clicks;
 * setActive() adds the one state the tile keeps itself.
 */
#include "launcher/ui/LauncherTile.h"

#include "platform/ui/AssetImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace launchertile_paint {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

bool darkPalette(const QWidget &widget)
{
    // The background's lightness decides: below one half is dark, exactly half counts as light.
    return widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

// The colour text and shapes are drawn in on this palette ("primary").
QColor primary(const QWidget &widget)
{
    return widget.palette().color(QPalette::WindowText);
}

} // namespace launchertile_paint

LauncherTile::LauncherTile(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    // The hint is a constant, so a longer title does not widen its tile.
    setFixedSize(sizeHint());
    repaintOnPreferenceChanges(this);
}

void LauncherTile::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    update();
}

QSize LauncherTile::sizeHint() const
{
    return {73, 65};
}

void LauncherTile::paintEvent(QPaintEvent *)
{
    using namespace launchertile_paint;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity multiplies everything painted after it: an outline of alpha 0.10 ends at 0.042.
    if (!isEnabled())
        painter.setOpacity(0.42);
    const QColor accent = currentAccentColor();
    const QColor base = primary(*this);
    // The half-pixel inset centres the 1-wide outline inside the edge pixels; on the bare
    // rectangle half of it would be clipped.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(tile, 11, 11);
    // Active wins over pressed: pressing an active tile does not change its fill.
    const QColor fill = active_ ? withAlpha(accent, 0.17) : withAlpha(base, isDown() ? 0.13 : 0.025);
    painter.fillPath(shape, fill);
    QPen outline(active_ ? withAlpha(accent, 0.66) : withAlpha(base, 0.10), 1);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.drawPath(shape);

    const QColor label = QColor::fromRgbF(darkPalette(*this) ? 0.93f : 0.18f, darkPalette(*this) ? 0.93f : 0.18f,
                                          darkPalette(*this) ? 0.93f : 0.18f);
    const QFont font = workstationFont(workstationBody);
    const QFontMetrics metrics(font);
    const int content = 25 + 6 + metrics.height();
    // Icon, gap and title are centred as one block: a text height of 16 makes 47, so in a tile 65
    // high the icon starts at 9 and the title at 40.
    const int top = (height() - content) / 2;
    // The title also names the asset, so "Import" asks for "launcher-import"; renaming a tile
    // changes its icon. Without an image the title keeps its place.
    const QImage icon = AssetImage::image(QStringLiteral("launcher-") + text().toLower(), QSizeF(25, 25), label,
                                          devicePixelRatioF());
    if (!icon.isNull())
        painter.drawImage(QRectF((width() - 25) / 2.0, top, 25, 25), icon);
    painter.setFont(font);
    painter.setPen(label);
    painter.drawText(QRect(0, top + 25 + 6, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
}

LauncherTileRow::LauncherTileRow(QWidget *parent) : QWidget(parent)
{
    repaintOnPreferenceChanges(this);
}

void LauncherTileRow::paintEvent(QPaintEvent *)
{
    using namespace launchertile_paint;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, withAlpha(primary(*this), 0.045));
}
