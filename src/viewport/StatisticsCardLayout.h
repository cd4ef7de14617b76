#pragma once

// Where the title and the rows of a statistics card go, and at what size.
// A card's numbers (its size, insets and text size) were chosen for a font
// of Helvetica Neue's measure; the font that draws the card here may be
// taller or wider. The card then grows by the ratio of the two fonts, keeping
// its proportions, and text that still does not fit shrinks down to a
// minimum scale before it is cut. Measuring is the caller's: the layout gets
// the font's line height and a function giving the width of a text.

#include "preferences/StationConfiguration.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace StatisticsCardLayout {

// What the card's numbers assume of the font, per point of its size: the
// line height of Helvetica Neue, and the width of the reference text (its
// ten digits, the card's figures).
inline constexpr double assumedLineHeight = 1.1935;
inline constexpr double assumedReferenceWidth = 5.56;
inline constexpr const char *referenceText = "0123456789";

// How much larger the drawing font is than the assumed one, from the extent
// of the reference text measured in it at pointSize: the larger of the width
// and height ratios. Never below 1 (a smaller font keeps the design's size);
// 1 for a measure that is not finite and positive.
double fontScale(QSizeF referenceExtent, double pointSize);

// The spacing of one kind of card, in points at a font scale of 1.
struct Style {
    double horizontalInset = 0;
    double verticalInset = 0;
    double lineSpacing = 0;  // between the lines of the stack
    double itemSpacing = 0;  // between a row's label and its value
    double titleLeading = 0; // kept free left of the title
    // Fixed heights of the title and of a row; the font's line height when absent.
    std::optional<double> titleHeight;
    std::optional<double> rowHeight;
    double minimumScale = 1; // text shrinks to this before it is cut
    bool centresCollapsed = false;
};

// The region card of a slice pane, and the card of a projection.
inline const Style regionCard{7, 4, 1, 4, 0, std::nullopt, std::nullopt, 0.8, true};
inline const Style projectionCard{5, 2, 0, 2, 12, 15, 11, 0.75, false};

// One text of the card: its rectangle in content points, the scale of the
// card font it is drawn at, and whether it fits whole (otherwise the painter
// cuts it to the rectangle).
struct Text {
    QRectF rect;
    double scale = 1;
    bool fits = true;
};

struct Row {
    Text label;
    Text value;
};

struct Layout {
    Text title;
    std::vector<Row> rows;        // the rows shown, in order
    std::size_t hiddenRows = 0;   // rows that do not fit even at the minimum scale
};

using TextWidth = std::function<double(const QString &)>;

struct Content {
    QSizeF size;                   // the card's content size, already grown by fontScale
    double fontScale = 1;          // grows the style's spacing with the card
    double lineHeight = 0;         // of the card font
    TextWidth width;               // of a text in the card font
    QString title;
    std::vector<StatisticRow> rows;
    bool collapsed = false;        // a collapsed card shows its title only
};

Layout layout(const Style &style, const Content &content);

} // namespace StatisticsCardLayout
