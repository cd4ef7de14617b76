#pragma once

// The placements of statistics cards made lately on this thread, by
// everything a placement depends on: the obstacles, the anchor, the fallback,
// the mark's centre and radius, the card's and the pane's sizes. A pane lays
// its cards out again on every redraw, mostly with nothing changed; then each
// card is found here instead of searched again. Only a changed mark, card,
// control or pane size makes a new search. Inputs are compared bit for bit,
// so a cached card is exactly the one the search would give.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class CardPlacementCache
{
public:
    struct Inputs {
        std::span<const QRectF> obstacles;
        std::optional<QPointF> anchor;
        bool fallback;
        QPointF markCenter;
        double markRadius;
        QSizeF cardSize;
        QSizeF paneSize;
    };
    using Search = std::function<std::optional<QRectF>()>;

    // This thread's cache.
    static CardPlacementCache &local();

    // The placement for these inputs: remembered, or searched now and remembered.
    std::optional<QRectF> placement(const Inputs &inputs, const Search &search);

    // Searches made through this cache so far (for tests).
    std::uint64_t searches() const { return searches_; }

    static constexpr std::size_t capacity = 512;

private:
    struct Entry {
        std::uint64_t key = 0;
        std::vector<double> inputs; // every number of the inputs, in order
        std::optional<QRectF> result;
        std::uint64_t used = 0;
    };

    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
    std::uint64_t searches_ = 0;
};
