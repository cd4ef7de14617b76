#include "measure/CardSearch.h"

#include "measure/ViewRect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>

// Why the block test holds to the last bit. Along x, a card at left edge l
// overlaps an obstacle by min(l + w, right) − max(l, left): concave in l, so
// over a block's places it is least at one of its two extreme places. Rounding
// moves each overlap by at most a few units in the last place of the
// coordinates, so when the smaller extreme overlap exceeds an allowance of
// several such units, every card of the block overlaps the obstacle as the
// rules compute it. The distance from the target goes through std::hypot,
// whose last bit is not promised to be monotonic: its bound is lowered by a
// part in 10¹².
//
// The overlap sums are the rules' own: the same per-axis differences, their
// product, added in the obstacles' order; an obstacle that misses a card adds
// nothing there, as its zero adds nothing to the rules' sum. This file is
// built without fused multiply-add so that the product rounds on its own.

// The vector helpers never cross a call, so the warning about the vector
// calling convention without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr std::size_t leafSize = 16;
constexpr double hypotSlack = 1 - 1e-12;
constexpr double infinity = std::numeric_limits<double>::infinity();

bool hasNaN(const QRectF &r)
{
    return std::isnan(r.x()) || std::isnan(r.y()) || std::isnan(r.width()) || std::isnan(r.height());
}

// Loops over whole columns of sums, four lanes at a time; with AVX2 where
// the machine has it. clang refuses the clones' calling convention (the
// fuzzing build), so it keeps the one portable version.
#if defined(__clang__)
#define TARNWELL_WIDE_CLONES
#else
#define TARNWELL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif

typedef double Doubles __attribute__((vector_size(32)));
typedef std::int64_t Words __attribute__((vector_size(32)));
constexpr std::size_t lanes = 4;

// The least value; +∞ for none. The sums are never NaN.
TARNWELL_WIDE_CLONES double leastOf(const double *values, std::size_t count)
{
    Doubles least = Doubles{} + infinity;
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        Doubles v;
        std::memcpy(&v, values + i, sizeof v);
        least = v < least ? v : least;
    }
    double result = std::min({least[0], least[1], least[2], least[3]});
    for (; i < count; ++i)
        result = std::min(result, values[i]);
    return result;
}

// The first index from `from` on whose value plus `offset` is at most
// `threshold`; `count` when there is none.
TARNWELL_WIDE_CLONES std::size_t nextWithin(const double *values, std::size_t count, std::size_t from,
                                            double offset, double threshold)
{
    std::size_t i = from;
    for (; i + lanes <= count; i += lanes) {
        Doubles v;
        std::memcpy(&v, values + i, sizeof v);
        const Words within = (Words)(v + offset <= threshold);
        if ((within[0] | within[1] | within[2] | within[3]) != 0)
            break;
    }
    for (; i < count; ++i)
        if (values[i] + offset <= threshold)
            return i;
    return count;
}

// The overlap of a card at `near` of `size` with [low, high) along one axis,
// with std::min and std::max in the rules' order, so that a high edge that is
// not a number picks the same side.
double overlapAlong(double near, double size, double low, double high)
{
    return std::min(near + size, high) - std::max(near, low);
}

} // namespace

bool CardSearch::Choice::beats(const Choice &other) const
{
    if (score != other.score)
        return score < other.score;
    if (column != other.column)
        return column < other.column;
    return rank < other.rank;
}

CardSearch::CardSearch(std::span<const double> lefts, std::span<const double> tops, QSizeF card,
                       std::span<const QRectF> obstacles)
    : width_(card.width()), height_(card.height()), obstacles_(obstacles)
{
    // A position that is not a number makes a card that is never clear and
    // never scores: it cannot be chosen, and it would not sort.
    const auto sorted = [](std::span<const double> positions) {
        // Sorted as whole numbers that order like the positions, with the
        // index below them: cheaper to compare than pairs of doubles. A
        // place repeated to the last bit gives the same cards, and among
        // equal cards the one tried first wins: only that one is kept.
        std::vector<unsigned __int128> keys;
        keys.reserve(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if (std::isnan(positions[i]))
                continue;
            const auto bits = std::bit_cast<std::uint64_t>(positions[i]);
            const std::uint64_t order = bits >> 63 ? ~bits : bits | std::uint64_t(1) << 63;
            keys.push_back(static_cast<unsigned __int128>(order) << 64 | i);
        }
        std::sort(keys.begin(), keys.end());
        std::vector<Place> places;
        places.reserve(keys.size());
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (k == 0 || keys[k] >> 64 != keys[k - 1] >> 64) {
                const auto index = std::size_t(std::uint64_t(keys[k]));
                places.push_back({positions[index], index});
            }
        return places;
    };
    columns_ = sorted(lefts);
    rows_ = sorted(tops);
    edges_.reserve(obstacles.size());
    for (const QRectF &obstacle : obstacles)
        if (!hasNaN(obstacle))
            edges_.push_back({obstacle.left(), obstacle.top(), obstacle.right(), obstacle.bottom()});
    // Overlaps that count lie within the cards' span, whose coordinates are
    // at most this large.
    const auto allowance = [](const std::vector<Place> &places, double size) {
        if (places.empty())
            return 0.0;
        const double largest =
            std::max(std::fabs(places.front().position), std::fabs(places.back().position)) + std::fabs(size);
        return 16 * std::numeric_limits<double>::epsilon() * (largest + 1);
    };
    allowanceX_ = allowance(columns_, width_);
    allowanceY_ = allowance(rows_, height_);
}

CardSearch::Buckets::Buckets(const std::vector<Edges> &edges, double left, double top, double right,
                             double bottom, QSizeF cell)
    : left_(left), top_(top)
{
    // About a card per cell.
    const auto count = [](double span, double size) {
        const double n = span / size;
        return n >= 1 && n < 64 ? int(n) : n >= 64 ? 64 : 1;
    };
    across_ = count(right - left, cell.width());
    down_ = count(bottom - top, cell.height());
    inverseWidth_ = across_ / (right - left);
    inverseHeight_ = down_ / (bottom - top);
    marginX_ = 1e-9 * (std::fabs(left) + std::fabs(right) + 1);
    marginY_ = 1e-9 * (std::fabs(top) + std::fabs(bottom) + 1);
    // Counted first, then filed, in the obstacles' order.
    std::vector<std::pair<Range, Range>> reaches(edges.size(), {{0, -1}, {0, -1}});
    starts_.assign(std::size_t(across_) * std::size_t(down_) + 1, 0);
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const Edges &o = edges[k];
        // An edge that is not a number reaches as far as anything.
        const double high = std::isnan(o.right) ? right : o.right;
        const double low = std::isnan(o.bottom) ? bottom : o.bottom;
        if (!(high > left && o.left < right && low > top && o.top < bottom))
            continue; // overlaps no card
        reaches[k] = {cells(o.left, high, left_, inverseWidth_, across_, marginX_),
                      cells(o.top, low, top_, inverseHeight_, down_, marginY_)};
        for (int y = reaches[k].second.first; y <= reaches[k].second.last; ++y)
            for (int x = reaches[k].first.first; x <= reaches[k].first.last; ++x)
                ++starts_[std::size_t(y) * std::size_t(across_) + std::size_t(x) + 1];
    }
    for (std::size_t c = 1; c < starts_.size(); ++c)
        starts_[c] += starts_[c - 1];
    filed_.resize(starts_.back());
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t k = 0; k < edges.size(); ++k)
        for (int y = reaches[k].second.first; y <= reaches[k].second.last; ++y)
            for (int x = reaches[k].first.first; x <= reaches[k].first.last; ++x)
                filed_[next[std::size_t(y) * std::size_t(across_) + std::size_t(x)]++] = std::uint32_t(k);
}

// The cells that meet [low, high] along one axis, widened by far more than
// the product can round by, so that none is left out. A point's cell never
// decreases as the point moves on, so an obstacle and a card that share a
// point share that point's cell.
CardSearch::Buckets::Range CardSearch::Buckets::cells(double low, double high, double origin, double inverse,
                                                      int count, double margin)
{
    const auto cell = [&](double p) {
        // Truncation is the floor here: below 0 is cell 0.
        const double i = (p - origin) * inverse;
        return !(i >= 0) ? 0 : i >= count ? count - 1 : int(i); // NaN lands inside too
    };
    return {cell(low - margin), cell(high + margin)};
}

template <typename Visit>
bool CardSearch::Buckets::any(double left, double top, double right, double bottom, Visit visit) const
{
    const Range across = cells(left, right, left_, inverseWidth_, across_, marginX_);
    const Range down = cells(top, bottom, top_, inverseHeight_, down_, marginY_);
    for (int y = down.first; y <= down.last; ++y)
        for (int x = across.first; x <= across.last; ++x) {
            const std::size_t c = std::size_t(y) * std::size_t(across_) + std::size_t(x);
            for (std::uint32_t i = starts_[c]; i < starts_[c + 1]; ++i)
                if (visit(filed_[i]))
                    return true;
        }
    return false;
}

QRectF CardSearch::cardAt(std::size_t column, std::size_t row) const
{
    return {columns_[column].position, rows_[row].position, width_, height_};
}

bool CardSearch::isFree(const QRectF &card, const Buckets &buckets) const
{
    // An obstacle that overlaps the card meets it, so its cells are among the card's.
    return !buckets.any(card.left(), card.top(), card.right(), card.bottom(), [&](std::size_t k) {
        const Edges &o = edges_[k];
        return std::min(card.right(), o.right) - std::max(card.left(), o.left) > 0
            && std::min(card.bottom(), o.bottom) - std::max(card.top(), o.top) > 0;
    });
}

double CardSearch::distanceBound(const Block &block, QPointF target) const
{
    // QRectF::center() adds half the size to the origin.
    const double left = columns_[block.x0].position + width_ / 2;
    const double right = columns_[block.x1 - 1].position + width_ / 2;
    const double top = rows_[block.y0].position + height_ / 2;
    const double bottom = rows_[block.y1 - 1].position + height_ / 2;
    const double dx = std::max({left - target.x(), target.x() - right, 0.0});
    const double dy = std::max({top - target.y(), target.y() - bottom, 0.0});
    return std::hypot(dx, dy) * hypotSlack;
}

bool CardSearch::isCovered(const Block &block, const Buckets &buckets) const
{
    const double left = columns_[block.x0].position;
    const double right = columns_[block.x1 - 1].position;
    const double top = rows_[block.y0].position;
    const double bottom = rows_[block.y1 - 1].position;
    // An obstacle that overlaps both extreme cards along an axis meets the
    // stretch between the first card's far edge and the last card's near edge.
    const double firstFar = left + width_;
    const double firstBottom = top + height_;
    return buckets.any(std::min(right, firstFar), std::min(bottom, firstBottom), std::max(right, firstFar),
                         std::max(bottom, firstBottom), [&](std::size_t k) {
                             const Edges &o = edges_[k];
                             return std::min(overlapAlong(left, width_, o.left, o.right),
                                             overlapAlong(right, width_, o.left, o.right))
                                     > allowanceX_
                                 && std::min(overlapAlong(top, height_, o.top, o.bottom),
                                             overlapAlong(bottom, height_, o.top, o.bottom))
                                     > allowanceY_;
                         });
}

std::optional<CardSearch::Choice> CardSearch::nearestFree(QPointF target,
                                                          const std::function<bool(const QRectF &)> &isClear,
                                                          std::vector<Choice> others, std::size_t firstRank) const
{
    // The cells span the grid's cards and the others.
    double left = infinity;
    double top = infinity;
    double right = -infinity;
    double bottom = -infinity;
    const auto spans = [&](const QRectF &card) {
        left = std::min(left, card.left());
        top = std::min(top, card.top());
        right = std::max(right, card.right());
        bottom = std::max(bottom, card.bottom());
    };
    if (!columns_.empty() && !rows_.empty()) {
        spans(cardAt(0, 0));
        spans(cardAt(columns_.size() - 1, rows_.size() - 1));
    }
    for (const Choice &other : others)
        spans(other.card);
    if (!(left <= right && top <= bottom))
        return std::nullopt;
    const Buckets buckets(edges_, left, top, right, bottom, QSizeF(width_, height_));

    std::optional<Choice> best;
    for (const Choice &other : others)
        if (other.score < infinity && (!best || other.beats(*best)) && isClear(other.card)
            && isFree(other.card, buckets))
            best = other;
    if (columns_.empty() || rows_.empty() || !mayHaveFreeCard())
        return best;
    const auto worthOpening = [&](double bound) { return !best || bound <= best->score; };
    const auto later = [](const Block &a, const Block &b) { return a.bound > b.bound; };
    std::priority_queue<Block, std::vector<Block>, decltype(later)> open(later);
    const auto push = [&](Block block) {
        if (isCovered(block, buckets))
            return;
        block.bound = distanceBound(block, target);
        if (worthOpening(block.bound))
            open.push(block);
    };
    const auto judge = [&](std::size_t x, std::size_t y) {
        const QRectF card = cardAt(x, y);
        const Choice choice{card, viewrect::distance(card.center(), target), columns_[x].index,
                            firstRank + rows_[y].index};
        if (choice.score < infinity && (!best || choice.beats(*best)) && isClear(card) && isFree(card, buckets))
            best = choice;
    };

    push({0, columns_.size(), 0, rows_.size(), 0});
    while (!open.empty()) {
        const Block block = open.top();
        open.pop();
        // Blocks come out nearest first: none after this one can do better.
        if (!worthOpening(block.bound))
            break;
        if (block.size() <= leafSize) {
            for (std::size_t x = block.x0; x < block.x1; ++x)
                for (std::size_t y = block.y0; y < block.y1; ++y)
                    judge(x, y);
            continue;
        }
        // Halve the side whose places spread wider for the card's size, so
        // that the halves' extreme cards come closer together.
        const double spreadX = (columns_[block.x1 - 1].position - columns_[block.x0].position) / width_;
        const double spreadY = (rows_[block.y1 - 1].position - rows_[block.y0].position) / height_;
        const bool acrossColumns = block.y1 - block.y0 == 1 || (block.x1 - block.x0 > 1 && !(spreadY > spreadX));
        if (acrossColumns) {
            const std::size_t middle = block.x0 + (block.x1 - block.x0) / 2;
            push({block.x0, middle, block.y0, block.y1, 0});
            push({middle, block.x1, block.y0, block.y1, 0});
        } else {
            const std::size_t middle = block.y0 + (block.y1 - block.y0) / 2;
            push({block.x0, block.x1, block.y0, middle, 0});
            push({block.x0, block.x1, middle, block.y1, 0});
        }
    }
    return best;
}

std::pair<std::size_t, std::size_t> CardSearch::reach(const std::vector<Place> &places, double size, double low,
                                                      double high)
{
    // A card overlaps [low, high) only where its far edge passes low and its
    // near edge lies before high; both hold on one run of the sorted places.
    // A high edge that is not a number leaves the card's own far edge in
    // std::min, so it limits nothing.
    const auto first = std::partition_point(places.begin(), places.end(),
                                            [&](const Place &p) { return !(p.position + size > low); });
    const auto last = std::isnan(high) ? places.end()
                                       : std::partition_point(first, places.end(),
                                                              [&](const Place &p) { return p.position < high; });
    return {std::size_t(first - places.begin()), std::size_t(last - places.begin())};
}

TARNWELL_WIDE_CLONES const std::vector<double> &CardSearch::overlapSums() const
{
    // Kept from call to call: a new block of this size would come from the
    // system and be faulted in page by page each time.
    thread_local std::vector<double> sums;
    thread_local std::vector<double> down;
    thread_local const CardSearch *summedBy = nullptr;
    if (summed_ && summedBy == this)
        return sums;
    // Far above the areas that round to 0.
    constexpr double tiny = 1e-150;
    summedBy = this;
    summed_ = true;
    tinyOverlap_ = false;
    const std::size_t height = rows_.size();
    sums.assign(columns_.size() * height, 0.0);
    for (const Edges &o : edges_) {
        const auto [x0, x1] = reach(columns_, width_, o.left, o.right);
        const auto [y0, y1] = reach(rows_, height_, o.top, o.bottom);
        if (x0 >= x1 || y0 >= y1)
            continue;
        // A row the obstacle misses gets its area times 0, which adds nothing.
        down.resize(y1 - y0);
        for (std::size_t y = y0; y < y1; ++y) {
            const double overlap = overlapAlong(rows_[y].position, height_, o.top, o.bottom);
            down[y - y0] = overlap > 0 ? overlap : 0.0;
            tinyOverlap_ |= overlap > 0 && overlap < tiny;
        }
        for (std::size_t x = x0; x < x1; ++x) {
            const double across = overlapAlong(columns_[x].position, width_, o.left, o.right);
            if (!(across > 0))
                continue;
            tinyOverlap_ |= across < tiny;
            double *column = sums.data() + x * height + y0;
            const double *d = down.data();
            const std::size_t count = y1 - y0;
            for (std::size_t y = 0; y < count; ++y)
                column[y] += across * d[y];
        }
    }
    return sums;
}

bool CardSearch::mayHaveFreeCard() const
{
    const std::vector<double> &sums = overlapSums();
    return tinyOverlap_ || leastOf(sums.data(), sums.size()) == 0;
}

std::optional<CardSearch::Choice> CardSearch::leastOverlapping(QPointF target,
                                                               const std::function<double(const QRectF &)> &onMark,
                                                               double leastOnMark) const
{
    if (columns_.empty() || rows_.empty())
        return std::nullopt;
    const std::size_t height = rows_.size();
    const std::vector<double> &sums = overlapSums();
    std::optional<Choice> best;
    const auto judge = [&](std::size_t at) {
        const std::size_t x = at / height;
        const std::size_t y = at % height;
        const QRectF card = cardAt(x, y);
        const Choice choice{card, sums[at] + onMark(card) + 0.001 * viewrect::distance(card.center(), target),
                            columns_[x].index, rows_[y].index};
        if (choice.score < infinity && (!best || choice.beats(*best)))
            best = choice;
    };
    // The card of least overlap first: its score leaves few others that can
    // still beat it, and only those are measured against the mark and target.
    // The mark and the distance only add to the overlap, by leastOnMark at
    // the least.
    const double least = leastOf(sums.data(), sums.size());
    judge(std::size_t(std::find(sums.begin(), sums.end(), least) - sums.begin()));
    for (std::size_t at = 0;; ++at) {
        at = nextWithin(sums.data(), sums.size(), at, leastOnMark, best ? best->score : infinity);
        if (at == sums.size())
            break;
        judge(at);
    }
    return best;
}
