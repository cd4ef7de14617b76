/*
 * Paints three groups of text lines over a pane and positions two badge widgets that are siblings
 * of this layer, not children. The built lines are not stored: lines() makes them anew from the
 * texts, the preferences and the privacy flag whenever a rectangle, a paint or textAreas() needs
 * them. The badges hang from the bottom of the patient and series groups, so their place depends
 * on the line counts and the font. Painting and textAreas() both go through lineBox(), which keeps
 * the reported areas in step with the drawn glyphs.
 */
#include "viewport/ui/DICOMCorners.h"

#include "platform/DefaultsFlag.h"
#include "preferences/StationPreferences.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double insetTop = 10;
constexpr double insetLeading = 8;
constexpr double insetTrailing = 16;
constexpr double insetBottom = 6;
constexpr double shadowRadius = 1.2;
constexpr double shadowOffset = 1;

void drawShadowedLine(QPainter &painter, const QRectF &box, const QString &text, Qt::Alignment alignment)
{
    // Cut once, before any drawing, so the shadow stamps and the white text show the same string.
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, box.width());
    // The black shadow of radius 1.2 one point below, stamped all round that
    // offset: it rims every glyph, so the white lines stay readable on the
    // white background of inverted emission images too.
    painter.setPen(QColor(0, 0, 0, 150));
    // Eight stamps, 45 degrees apart, on a circle centred one point below the text: step 0 lands
    // at (1.2, 1), step 2 at (0, 2.2) and step 6 at (0, -0.2). They are translucent, so the rim
    // darkens where they overlap.
    for (int step = 0; step < 8; ++step) {
        const double angle = step * std::numbers::pi / 4;
        const QPointF offset(shadowRadius * std::cos(angle), shadowOffset + shadowRadius * std::sin(angle));
        painter.drawText(box.translated(offset), alignment | Qt::TextSingleLine, shown);
    }
    painter.setPen(QColor(0, 0, 0, 220));
    painter.drawText(box.translated(0, shadowOffset), alignment | Qt::TextSingleLine, shown);
    painter.setPen(Qt::white);
    painter.drawText(box, alignment | Qt::TextSingleLine, shown);
}

} // namespace

DICOMCorners::DICOMCorners(QWidget *parent) : QWidget(parent)
{
    // Clicks reach the pane below; the badges, which take clicks, live
    // beside the corners in the same parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&DefaultsFlag::hidePatientData(), &DefaultsFlag::changed, this, [this] { update(); });
    connect(&StationPreferences::shared(), &StationPreferences::configurationChanged, this, [this] {
        placeBadges();
        update();
    });
    placeBadges();
}

void DICOMCorners::setTexts(const CornerTexts &texts)
{
    texts_ = texts;
    placeBadges();
    update();
}

void DICOMCorners::setBadge(QWidget *badge)
{
    // The replaced badge is deleted once control returns to the event loop, so a caller must not
    // hold on to it. Passing the current badge again keeps it, and null only removes.
    if (badge_ && badge_ != badge)
        badge_->deleteLater();
    badge_ = badge;
    if (badge)
        badge->setParent(parentWidget());
    placeBadges();
}

void DICOMCorners::setScanBadge(QWidget *badge)
{
    if (scanBadge_ && scanBadge_ != badge)
        scanBadge_->deleteLater();
    scanBadge_ = badge;
    if (badge)
        badge->setParent(parentWidget());
    placeBadges();
}

CornerLines DICOMCorners::lines() const
{
    return cornerLines(texts_, StationPreferences::current(), DefaultsFlag::hidePatientData().value());
}

QFont DICOMCorners::font() const
{
    QFont font = workstationFont(workstationCaption);
    // The pixel size is a whole number, so a fraction is dropped: 11.7 becomes 11.
    font.setPixelSize(int(cornerFontSize(StationPreferences::current())));
    return font;
}

double DICOMCorners::lineHeight() const
{
    return QFontMetricsF(font()).height() + 1;
}

QRectF DICOMCorners::patientRect() const
{
    const double w = cornerColumnWidth(width());
    // With no patient lines the height is 0, and the scan badge moves up to just below the top
    // inset.
    return QRectF(insetLeading, insetTop, w, lineHeight() * lines().patient.size());
}

QRectF DICOMCorners::seriesRect() const
{
    const double w = cornerColumnWidth(width());
    return QRectF(width() - insetTrailing - w, insetTop, w, lineHeight() * lines().series.size());
}

QRectF DICOMCorners::bottomRect() const
{
    const double h = lineHeight() * lines().bottom.size();
    // The extra 30 on the left also comes off the width, so the right edge stays at the trailing
    // inset: a width of 400 gives left 38 and width 346, ending at 384. The minimum of 1 keeps the
    // box from turning negative in a very narrow pane.
    return QRectF(insetLeading + 30, height() - insetBottom - h, std::max(width() - insetLeading - insetTrailing - 30, 1.0), h);
}

QRectF DICOMCorners::lineBox(const QRectF &rect, int i, bool trailing) const
{
    // The shadow reaches past the glyphs; the letters keep that much more.
    constexpr double gap = 3;
    const QRectF line(rect.left(), rect.top() + i * lineHeight(), rect.width(), lineHeight());
    // The shadow reaches above and below the line too.
    const QRectF shadowed = line.adjusted(0, -shadowRadius, 0, shadowOffset + shadowRadius);
    // The test uses the taller box with the shadow, but only the left edge and width of its result
    // are taken. The line keeps its own top and height, so the spacing of the group does not
    // change.
    const QRectF clear = clearLine(shadowed, trailing, keepClear_, gap + shadowRadius);
    return QRectF(clear.left(), line.top(), clear.width(), line.height());
}

void DICOMCorners::setKeepClear(std::vector<QRectF> areas)
{
    // Shifted from the parent's points into this widget's before the comparison, because
    // keepClear_ is held in the latter. Comparing unshifted areas would report a change whenever
    // the widget is not at the origin.
    for (QRectF &area : areas)
        area.translate(-pos());
    if (areas == keepClear_)
        return;
    keepClear_ = std::move(areas);
    update();
}

std::vector<QRectF> DICOMCorners::textAreas() const
{
    std::vector<QRectF> areas;
    const QFontMetricsF metrics(font());
    const CornerLines lines = this->lines();
    const auto addGroup = [&](const QRectF &rect, const QStringList &texts, bool trailing) {
        for (int i = 0; i < texts.size(); ++i) {
            const QRectF box = lineBox(rect, i, trailing);
            const QString shown = metrics.elidedText(texts[i], Qt::ElideRight, box.width());
            if (shown.isEmpty())
                continue;
            // Limits the area to the box, also where the measured text is wider than it.
            const double width = std::min(metrics.horizontalAdvance(shown), box.width());
            const double left = trailing ? box.right() - width : box.left();
            // The shadow reaches its radius all round, one point lower.
            areas.push_back(QRectF(left, box.top(), width, box.height())
                                .adjusted(-shadowRadius, -shadowRadius, shadowRadius, shadowOffset + shadowRadius)
                                .translated(pos()));
        }
    };
    addGroup(patientRect(), lines.patient, false);
    addGroup(seriesRect(), lines.series, true);
    addGroup(bottomRect(), lines.bottom, false);
    return areas;
}

void DICOMCorners::setWindowBars(std::vector<WindowBarArea> bars)
{
    if (bars == windowBars_)
        return;
    windowBars_ = std::move(bars);
    placeBadges();
}

void DICOMCorners::placeBadge(QWidget &badge, QPoint natural)
{
    badge.adjustSize();
    // Adding pos() turns the natural place into the parent's points, which both the window bars
    // and the move of a sibling widget use. The badge must have its final size by now, as the
    // whole rectangle is tested against the bars.
    const QRectF clear = badgeClearOfWindowBars(QRectF(pos() + natural, badge.size()), windowBars_);
    badge.move(clear.topLeft().toPoint());
    badge.setVisible(isVisible());
    badge.raise();
}

void DICOMCorners::placeBadges()
{
    if (scanBadge_) {
        const QRectF patient = patientRect();
        placeBadge(*scanBadge_, QPoint(int(patient.left()), int(patient.bottom() + 3)));
    }
    if (badge_) {
        // Sized ahead of placeBadge() because the right-aligned x needs the final width: a right
        // edge of 384 and a badge 60 wide give x = 324.
        badge_->adjustSize();
        const QRectF series = seriesRect();
        placeBadge(*badge_, QPoint(int(series.right()) - badge_->width(), int(series.bottom() + 4)));
    }
}

void DICOMCorners::resizeEvent(QResizeEvent *)
{
    placeBadges();
}

void DICOMCorners::moveEvent(QMoveEvent *)
{
    placeBadges();
}

void DICOMCorners::showEvent(QShowEvent *)
{
    placeBadges();
}

void DICOMCorners::hideEvent(QHideEvent *)
{
    // Siblings do not disappear along with this widget, so they are hidden by hand. showEvent()
    // brings them back through placeBadges().
    for (QWidget *badge : {badge_.data(), scanBadge_.data()})
        if (badge)
            badge->hide();
}

void DICOMCorners::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    const CornerLines lines = this->lines();
    const auto drawGroup = [&](const QRectF &rect, const QStringList &texts, bool trailing) {
        for (int i = 0; i < texts.size(); ++i)
            drawShadowedLine(painter, lineBox(rect, i, trailing), texts[i],
                             (trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    };
    drawGroup(patientRect(), lines.patient, false);
    drawGroup(seriesRect(), lines.series, true);
    drawGroup(bottomRect(), lines.bottom, false);
}
