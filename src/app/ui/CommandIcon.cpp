/*
 * Paints the faces of the command buttons and keeps their accessible text in step with their
 * state. The selection and hover flags decide plate, rim and icon colour at each paint, so a
 * change of either only has to ask for an update. Colours are read from the palette and the
 * current accent while painting and aren't stored, so a repaint is enough to follow a new theme.
 */
#include "app/ui/CommandIcon.h"

#include "app/ui/PatientPrivacyGlyph.h"
#include "platform/ui/AssetImage.h"
#include "platform/ui/SymbolImage.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Unavailable commands stay readable but recede.
constexpr qreal disabledOpacity = 0.4;

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

namespace SidebarIconView {

QColor tint(bool selected, const QColor &accent, bool darkAppearance)
{
    if (selected)
        return accent;
    // Of 255, 0.93 is about 237 and 0.18 about 46, so neither is pure white or black.
    const float white = darkAppearance ? 0.93f : 0.18f;
    return QColor::fromRgbF(white, white, white);
}

void paint(QPainter &painter, const QRectF &frame, const QString &asset, const QColor &color, qreal devicePixelRatio)
{
    if (asset == QLatin1String(patientPrivacyAsset)) {
        drawPatientPrivacyGlyph(painter, frame, color);
        return;
    }
    const QImage image = AssetImage::image(asset, frame.size(), color, devicePixelRatio);
    if (!image.isNull())
        painter.drawImage(frame.topLeft(), image);
}

} // namespace SidebarIconView

// Compares the two colours with each other, not with a fixed threshold, so it works for any
// palette: a window of lightness 30 with text of 220 is dark. Equal values count as light.
bool isDarkAppearance(const QWidget &widget)
{
    const QPalette &palette = widget.palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

CommandIcon::CommandIcon(const QString &asset, QWidget *parent) : QAbstractButton(parent), asset_(asset)
{
    setFixedSize(faceWidth, faceHeight);
    // A click on the face leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    repaintOnPreferenceChanges(this);
}

void CommandIcon::setSelected(bool selected)
{
    // An unchanged state costs neither a repaint nor a new description.
    if (selected_ == selected)
        return;
    selected_ = selected;
    describe();
    update();
}

void CommandIcon::setAccessibleValue(const QString &value)
{
    accessibleValue_ = value;
    describe();
}

// Joins the parts that exist: a selected command with the value "5.0 mm" reads "Selected, 5.0 mm",
// and with neither part the description is cleared.
void CommandIcon::describe()
{
    QStringList parts;
    if (selected_)
        parts.append(QStringLiteral("Selected"));
    if (!accessibleValue_.isEmpty())
        parts.append(accessibleValue_);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

QSize CommandIcon::sizeHint() const
{
    return {faceWidth, faceHeight};
}

void CommandIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that plate, rim and icon all fade together.
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QColor accent = currentAccentColor();
    const QRectF bounds(rect());
    if (selected_ || hovered_) {
        // Selection wins over hovering: a selected face keeps its accent plate under the pointer.
        const QColor fill = selected_ ? withAlpha(accent, 0.1f)
                                      : withAlpha(palette().color(QPalette::WindowText), 0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
    }
    if (selected_) {
        // Stroked inside the bounds: the 1-wide line's centre half a point in.
        painter.setPen(QPen(withAlpha(accent, 0.43f), 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half point, from 5 to 4.5, so that the rim runs parallel
        // to the plate's edge.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }
    // Centres the icon at (39 - 30) / 2 = 4.5 and (35 - 30) / 2 = 2.5. Dividing by 2.0 keeps the
    // halves that integer division would cut off.
    const QRectF iconFrame((faceWidth - SidebarIconView::side) / 2.0, (faceHeight - SidebarIconView::side) / 2.0,
                           SidebarIconView::side, SidebarIconView::side);
    SidebarIconView::paint(painter, iconFrame, asset_,
                           SidebarIconView::tint(selected_, accent, isDarkAppearance(*this)), devicePixelRatioF());
}

void CommandIcon::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommandIcon::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

CommandOptionsButton::CommandOptionsButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setFixedSize(faceWidth, faceHeight);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title + QStringLiteral(" options"));
}

QSize CommandOptionsButton::sizeHint() const
{
    return {faceWidth, faceHeight};
}

void CommandOptionsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    const QImage chevron = SymbolImage::image(QStringLiteral("chevron.down"), QSizeF(symbolSide, symbolSide),
                                              palette().color(QPalette::WindowText), devicePixelRatioF());
    // The chevron's corner lies at (16 - 9) / 2 = 3.5 and (35 - 9) / 2 = 13; symbolSide is a
    // qreal, so the half survives.
    if (!chevron.isNull())
        painter.drawImage(QPointF((faceWidth - symbolSide) / 2, (faceHeight - symbolSide) / 2), chevron);
}
