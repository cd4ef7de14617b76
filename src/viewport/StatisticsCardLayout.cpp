/*
 * Lays out a card from top to bottom: it scales the insets and fixed heights, squeezes the lines
 * to the height available, then places the title and the rows that remain. Each line then shrinks
 * its own text further if the width demands it. Heights are settled first because the squeeze caps
 * the text scale of the lines. Nothing is drawn here; each text carries its rectangle, its scale
 * and whether it fits.
 */
#include "viewport/StatisticsCardLayout.h"

#include <algorithm>
#include <cmath>

namespace StatisticsCardLayout {

namespace {

// Rounding in the measured widths must not cut a text that fits.
constexpr double tolerance = 1e-6;

// The comparison and the finiteness test together send NaN, infinity, zero and negative values to
// the fallback.
double positiveOr(double value, double fallback)
{
    return std::isfinite(value) && value > 0 ? value : fallback;
}

double widthOf(const Content &content, const QString &text)
{
    // Calling an empty std::function throws, so without a measuring function each text counts as
    // having no width.
    if (!content.width || text.isEmpty())
        return 0;
    return positiveOr(content.width(text), 0);
}

// The scale a text of this natural width is drawn at in the room it has:
// no larger than the line allows, shrunk to fit but not below the minimum.
double fittedScale(double lineScale, double room, double naturalWidth, double minimumScale)
{
    double scale = lineScale;
    if (naturalWidth * scale > room + tolerance)
        scale = naturalWidth > 0 ? room / naturalWidth : scale;
    // The upper bound is raised to the minimum when the line scale lies below it, because
    // std::clamp needs ordered bounds. A width of 100 in a room of 60 asks for 0.6; with a minimum
    // of 0.8 it stays at 0.8 and overflows.
    return std::clamp(scale, minimumScale, std::max(lineScale, minimumScale));
}

Row placeRow(const Style &style, const Content &content, const StatisticRow &row, const QRectF &slot,
             double spacing, double lineScale)
{
    const double room = std::max(0.0, slot.width() - spacing);
    const double label = widthOf(content, row.label);
    const double value = widthOf(content, row.value);
    // Label and value are fitted as one text, so both are drawn at the same scale.
    const double scale = fittedScale(lineScale, room, label + value, style.minimumScale);
    const double labelWidth = label * scale;
    const double valueWidth = value * scale;
    // When both cannot fit, the value keeps its room first, but the label
    // keeps at least half of the line.
    double labelRoom = labelWidth;
    // In a room of 100, a label of 80 beside a value of 40 gets 60 and the value stays whole.
    // Beside a value of 70 the label gets 50, and both are cut.
    if (labelWidth + valueWidth > room + tolerance)
        labelRoom = std::min(labelWidth, std::max(room / 2, room - valueWidth));
    const double valueLeft = slot.left() + labelRoom + spacing;
    Row placed;
    placed.label = {QRectF(slot.left(), slot.top(), labelRoom, slot.height()), scale,
                    labelWidth <= labelRoom + tolerance};
    // A slot narrower than the spacing would give a negative width here.
    const double valueRoom = std::max(0.0, slot.right() - valueLeft);
    placed.value = {QRectF(valueLeft, slot.top(), valueRoom, slot.height()), scale,
                    valueWidth <= valueRoom + tolerance};
    return placed;
}

} // namespace

double fontScale(QSizeF referenceExtent, double pointSize)
{
    if (!std::isfinite(pointSize) || !(pointSize > 0))
        return 1;
    const double wider = referenceExtent.width() / (assumedReferenceWidth * pointSize);
    const double taller = referenceExtent.height() / (assumedLineHeight * pointSize);
    if (!std::isfinite(wider) || !std::isfinite(taller))
        return 1;
    // At 10 points, a reference text 61.16 wide and 11.935 high gives ratios of 1.1 and 1, so the
    // result is 1.1.
    return std::max({1.0, wider, taller});
}

Layout layout(const Style &style, const Content &content)
{
    const double k = positiveOr(content.fontScale, 1);
    const double lineHeight = positiveOr(content.lineHeight, 0);
    const QRectF inner = QRectF(QPointF(0, 0), content.size)
                             .adjusted(style.horizontalInset * k, style.verticalInset * k,
                                       -style.horizontalInset * k, -style.verticalInset * k);
    // Fixed heights are design numbers and grow with k; the line height was measured in the card
    // font and must not be scaled again.
    const double titleSlot = style.titleHeight ? *style.titleHeight * k : lineHeight;
    const double rowSlot = style.rowHeight ? *style.rowHeight * k : lineHeight;
    const double spacing = style.lineSpacing * k;
    // A collapsed card counts no rows at all, so it reports none as hidden either.
    const std::size_t rowCount = content.collapsed ? 0 : content.rows.size();
    const auto stackHeight = [&](std::size_t rows) { return titleSlot + double(rows) * (rowSlot + spacing); };

    // Lines too many for the card squeeze together, all alike, down to the
    // minimum scale; rows that fit not even then are left out.
    double squeeze = 1;
    std::size_t shown = rowCount;
    const double room = std::max(0.0, inner.height());
    if (stackHeight(rowCount) > room + tolerance) {
        squeeze = room / stackHeight(rowCount);
        // With a title of 15, five rows of 11, no spacing and a minimum of 0.75, the stack is 70
        // high. A room of 56 gives 0.8 and keeps all the rows. A room of 49 would need 0.7, so
        // 0.75 is used and one row goes: 59 × 0.75 = 44.25 fits.
        if (!(squeeze >= style.minimumScale)) {
            squeeze = style.minimumScale;
            while (shown > 0 && stackHeight(shown) * squeeze > room + tolerance)
                --shown;
        }
    }
    const auto lineScale = [&](double slot) {
        // Text shrinks when its line is higher than the squeezed slot, but never grows to fill a
        // taller one: a slot of 11 for a line height of 14 gives about 0.79.
        return lineHeight > 0 ? std::min(1.0, slot * squeeze / lineHeight) : 1.0;
    };

    Layout result;
    result.hiddenRows = rowCount - shown;
    double y = inner.top();
    // Half the squeezed title height is taken off, so the middle of the title, not its top, meets
    // the middle of the card.
    if (content.collapsed && style.centresCollapsed)
        y = inner.center().y() - titleSlot * squeeze / 2;
    const double titleLeft = inner.left() + style.titleLeading * k;
    const QRectF titleRect(titleLeft, y, std::max(0.0, inner.right() - titleLeft), titleSlot * squeeze);
    const double titleWidth = widthOf(content, content.title);
    const double titleScale =
        fittedScale(lineScale(titleSlot), titleRect.width(), titleWidth, style.minimumScale);
    result.title = {titleRect, titleScale, titleWidth * titleScale <= titleRect.width() + tolerance};
    y += titleSlot * squeeze;
    for (std::size_t i = 0; i < shown; ++i) {
        // The spacing goes before each row, as stackHeight counts it; the two must agree or the
        // last row would leave the card.
        y += spacing * squeeze;
        const QRectF slot(inner.left(), y, inner.width(), rowSlot * squeeze);
        result.rows.push_back(placeRow(style, content, content.rows[i], slot, style.itemSpacing * k, lineScale(rowSlot)));
        y += rowSlot * squeeze;
    }
    return result;
}

} // namespace StatisticsCardLayout
