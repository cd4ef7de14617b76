#pragma once

// The two searches of a statistics card placement over its grid of candidate
// places: every listed left edge with every listed top edge (already held
// inside the pane). Trying every candidate against every obstacle costs
// candidates × obstacles, and both grow with the number of cards; these
// searches cost about the candidates alone.
//
// The nearest free card: when the overlap sums show that every card
// overlaps some obstacle, only the other candidates are tried. Otherwise
// blocks of neighbouring candidates are opened nearest first. A card's overlap with an obstacle along each axis is least at one of
// the block's two extreme places, so an obstacle that overlaps both extreme
// cards on both axes rules out the whole block, and a block farther than the
// best card found is never opened.
//
// The least overlapping card: each obstacle adds its area to the cards it
// reaches, a run of columns by a run of rows, in the obstacles' order; that
// gives every card's overlap exactly as summed one card at a time. Only the
// cards whose overlap alone does not exceed the best score are then measured
// against the mark and the target.
//
// The result is the same card, to the last bit, as trying the candidates one
// by one in the rules' order.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class CardSearch
{
public:
    // `lefts` and `tops` in the order the rules try them (columns first).
    CardSearch(std::span<const double> lefts, std::span<const double> tops, QSizeF card,
               std::span<const QRectF> obstacles);

    // A card of the grid, or one tried before it, with where the rules try it:
    // its column and its rank in that column.
    struct Choice {
        QRectF card;
        double score = 0;
        std::size_t column = 0;
        std::size_t rank = 0;

        // Nearer first, then earlier in the rules' order.
        bool beats(const Choice &other) const;
    };

    // The card nearest to target (by centre) that overlaps no obstacle and is
    // clear of the mark, first in order among equally near ones, among the
    // grid's and `others` (scored by the same distance, ranked below
    // firstRank in their columns); row r of a column has rank firstRank + r.
    // Only a distance below infinity counts, as for every score here.
    std::optional<Choice> nearestFree(QPointF target, const std::function<bool(const QRectF &)> &isClear,
                                      std::vector<Choice> others, std::size_t firstRank) const;

    // The card whose score, its overlap with the obstacles (summed in their
    // order) plus onMark(card) plus 0.001 × its centre's distance to target,
    // is least; the first in order among equal ones. None when no score is
    // below infinity. onMark never gives less than leastOnMark.
    std::optional<Choice> leastOverlapping(QPointF target, const std::function<double(const QRectF &)> &onMark,
                                           double leastOnMark) const;

private:
    struct Place {
        double position;
        std::size_t index; // in the rules' order
    };
    // Candidates from sorted columns [x0, x1) and sorted rows [y0, y1).
    struct Block {
        std::size_t x0, x1, y0, y1;
        double bound;
        std::size_t size() const { return (x1 - x0) * (y1 - y0); }
    };
    // An obstacle's edges as the rules' overlap reads them.
    struct Edges {
        double left, top, right, bottom;
    };

    // The obstacles filed by the cells of a coarse grid over the cards' span,
    // so that the test of a block looks only at the obstacles near it.
    class Buckets
    {
    public:
        Buckets(const std::vector<Edges> &edges, double left, double top, double right, double bottom,
                QSizeF cell);
        // Calls visit(k) for each obstacle k filed in a cell that meets the
        // rectangle, perhaps more than once, until visit returns true;
        // false when none did.
        template <typename Visit>
        bool any(double left, double top, double right, double bottom, Visit visit) const;

    private:
        struct Range {
            int first, last;
        };
        static Range cells(double low, double high, double origin, double inverse, int count, double margin);

        double left_, top_, inverseWidth_, inverseHeight_; // cells per unit
        double marginX_, marginY_; // far more than the division can round by
        int across_, down_;
        std::vector<std::uint32_t> starts_; // per cell, into filed_; one more at the end
        std::vector<std::uint32_t> filed_;
    };

    QRectF cardAt(std::size_t column, std::size_t row) const;
    bool isFree(const QRectF &card, const Buckets &buckets) const;
    // Below the distance from target of any card's centre in the block.
    double distanceBound(const Block &block, QPointF target) const;
    // Every card of the block overlaps some obstacle.
    bool isCovered(const Block &block, const Buckets &buckets) const;
    // The places [first, last) whose cards reach from low to high along their axis.
    static std::pair<std::size_t, std::size_t> reach(const std::vector<Place> &places, double size, double low,
                                                     double high);
    // Every card's overlap with the obstacles as the rules sum it, column by
    // column; computed once per search, and valid until another search on
    // the same thread asks for its own.
    const std::vector<double> &overlapSums() const;
    // Whether some card of the grid may overlap no obstacle: a card that
    // overlaps one has a positive sum, as long as no overlap is so small
    // that its area rounds to 0.
    bool mayHaveFreeCard() const;

    std::vector<Place> columns_; // sorted by position, then order
    std::vector<Place> rows_;
    double width_;
    double height_;
    std::span<const QRectF> obstacles_;
    std::vector<Edges> edges_; // of the obstacles that can overlap anything (no NaN), in order
    // Above the rounding error of an overlap along each axis.
    double allowanceX_ = 0;
    double allowanceY_ = 0;
    mutable bool summed_ = false;
    mutable bool tinyOverlap_ = false; // some overlap's area may round to 0
};
