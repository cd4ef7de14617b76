#pragma once

// The card that shows a region mark's statistics beside the mark on one pane,
// joined to it by a leader line. Geometry only, in view points: the viewports
// draw it.

#include "measure/ImageMeasurement.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/SlabSettings.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <optional>
#include <span>
#include <vector>

struct StatisticsCard {
    // Unscaled size of an expanded card; small panes scale cards down.
    static constexpr QSizeF referenceSize{138, 110};
    // Unscaled size of a collapsed card.
    static constexpr QSizeF collapsedSize{110, 22};

    ImageMeasurement mark;               // the region mark whose statistics it shows
    QRectF expandedFrame;                // where the expanded card is drawn
    Pane pane = Pane::axial;             // the pane it belongs to
    std::vector<QRectF> fixedObstacles;  // in force when placed; a drag re-places against them
    QSizeF expandedContentSize = referenceSize;
    bool docked = false;                 // a docked card is never collapsed
    // The unscaled size of the collapsed content: collapsedSize, grown like
    // the expanded content when the card's text is drawn larger.
    QSizeF collapsedContentSize = collapsedSize;
    // Collapsed because the pane has no room for the expanded card: a
    // click on it places the expanded card where it is (an anchor) rather
    // than flipping the mark's collapsed state.
    bool crowded = false;

    // Cards are identified by their mark.
    QUuid id() const { return mark.id; }

    // Not docked, and crowded or the mark lists this pane among its collapsed ones.
    bool isCollapsed() const;
    // Unscaled size as drawn: the collapsed or the expanded content size.
    QSizeF size() const;
    // expandedFrame width ÷ expandedContentSize width.
    double scale() const;
    // Where the card is drawn: a collapsed card is centred on its expanded frame.
    QRectF frame() const;

    struct Connector {
        QPointF start; // on the card
        QPointF end;   // on the mark
    };
    // The leader from the card to a circle's or sphere section's rim, or to the
    // nearest point of a polygon, square or freehand outline. None when the mark
    // is hidden on the view (viewPane and slab as for ImageMeasurement::section),
    // when the card touches or covers the mark, for other tools and for damaged
    // marks.
    std::optional<Connector> connector(const Camera &camera, Pane viewPane, const SlabSettings &slab) const;

    // Where an expanded card of cardSize goes beside a mark at markCenter of
    // markRadius (view points), 8 points clear of it and overlapping none of the
    // obstacles: right of the mark, else left, or centred on the anchor (a
    // fraction of the pane size) when there is one; else the clear and free
    // candidate nearest to that target. When nothing is clear and free, the
    // fallback takes the candidate with the least overlap, so cards overlap
    // rather than vanish. None when the pane inset by 4 is smaller than the
    // card, when the mark lies farther than its radius outside the pane, and
    // for input that is not finite (a non-finite anchor counts as none).
    // Placements made lately with the same inputs are not searched again
    // (CardPlacementCache).
    static std::optional<QRectF> placement(std::span<const QRectF> obstacles, std::optional<QPointF> anchor,
                                           bool fallback, QPointF markCenter, double markRadius, QSizeF cardSize,
                                           QSizeF paneSize);
    // The same, always searched.
    static std::optional<QRectF> searchPlacement(std::span<const QRectF> obstacles, std::optional<QPointF> anchor,
                                                 bool fallback, QPointF markCenter, double markRadius,
                                                 QSizeF cardSize, QSizeF paneSize);

    friend bool operator==(const StatisticsCard &, const StatisticsCard &) = default;
};
