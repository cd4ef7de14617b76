/*
 * Works out where a statistics card is drawn and which line joins it to its mark, with pure
 * geometry in view points. A placement request goes through the placement cache to the search,
 * which tries the preferred spots first, then a grid of candidate positions, and last, if allowed,
 * the position with least overlap. One CardPlacer holds the inputs of a single search and does not
 * change while it runs. The leader line is measured from the frame as drawn, so it depends on
 * whether the card is collapsed.
 */
#include "measure/StatisticsCard.h"

#include "measure/CardPlacementCache.h"
#include "measure/CardSearch.h"
#include "measure/MeasurementHandles.h"
#include "measure/ViewRect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Space kept free between a card and the pane's edge.
constexpr double paneInset = 4;
// Space kept free between a card and the mark's radius.
constexpr double markClearance = 8;

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The point of the segment s0–s1 nearest to k.
QPointF nearestOnSegment(QPointF k, QPointF s0, QPointF s1, double lengthSquared)
{
    const QPointF d = s1 - s0;
    // The share of the way from s0 to s1 at which k projects. For k (3, 4) on the segment (0,
    // 0)–(10, 0) it is 30 / 100 = 0.3, giving the point (3, 0). The caller must pass a
    // lengthSquared above zero.
    double t = QPointF::dotProduct(k - s0, d) / lengthSquared;
    // Written as a negation so that NaN also ends at s0.
    if (!(t >= 0))
        t = 0;
    else if (t > 1)
        t = 1;
    return s0 + d * t;
}

// The leader ends where the line from the circle's centre to the card's nearest point crosses the
// rim. With the centre at (0, 0), a radius of 10 and the nearest card point at (40, 0), it ends at
// (10, 0).
std::optional<StatisticsCard::Connector> circleConnector(const ImageMeasurement &mark, const Camera &camera,
                                                         float radius, const QRectF &card)
{
    const QPointF c = camera.project(mark.a);
    const double r = radius / camera.scale;
    const QPointF q = viewrect::nearestPoint(card, c);
    const double d = viewrect::distance(q, c);
    // A card that reaches the rim gets no line. The test also keeps the division below from a zero
    // distance, and NaN fails it too.
    if (!(d > r))
        return std::nullopt;
    return StatisticsCard::Connector{q, c + (q - c) * (r / d)};
}

// Finds the shortest gap in two passes that share one best distance: outline points against the
// card, then card corners against the outline's edges. For an edge lying apart from the card, the
// shortest gap has an end at one of these.
std::optional<StatisticsCard::Connector> outlineConnector(const ImageMeasurement &mark, const Camera &camera,
                                                          const QRectF &card)
{
    std::vector<QPointF> outline;
    for (const Vec3 &p : mark.outlinePoints())
        outline.push_back(camera.project(p));
    if (outline.empty())
        return std::nullopt;
    // Repeating the first point makes the closing edge an ordinary pair in the edge loop.
    if (closesOutline(mark.tool))
        outline.push_back(outline.front());

    double best = infinity;
    std::optional<StatisticsCard::Connector> candidate;
    for (const QPointF &v : outline) {
        const QPointF q = viewrect::nearestPoint(card, v);
        // A NaN distance is never less than best, so a damaged point cannot win; on a tie the
        // earlier point stays.
        if (const double d = viewrect::distance(q, v); d < best) {
            best = d;
            candidate = {q, v};
        }
    }
    // A card corner may come nearer to an edge of the outline than any of
    // the outline's points comes to the card.
    const std::array<QPointF, 4> corners{card.topLeft(), card.topRight(), card.bottomRight(), card.bottomLeft()};
    for (std::size_t i = 1; i < outline.size(); ++i) {
        const QPointF s0 = outline[i - 1];
        const QPointF s1 = outline[i];
        const double lengthSquared = QPointF::dotProduct(s1 - s0, s1 - s0);
        // Repeated points make an edge without length, which would divide by zero in
        // nearestOnSegment.
        if (!(lengthSquared > 0))
            continue;
        for (const QPointF &k : corners) {
            const QPointF p = nearestOnSegment(k, s0, s1, lengthSquared);
            if (const double d = viewrect::distance(k, p); d < best) {
                best = d;
                candidate = {k, p};
            }
        }
    }
    if (!(best > 0))
        return std::nullopt;
    return candidate;
}

// The candidates and tests of one card placement.
class CardPlacer
{
public:
    CardPlacer(std::span<const QRectF> obstacles, QPointF center, double radius, QSizeF card, QRectF bounds)
        : obstacles_(obstacles), c_(center), r_(radius + markClearance), w_(card.width()), h_(card.height()),
          bounds_(bounds)
    {
    }

    // The card with its origin at (x, y), held inside the bounds.
    QRectF clamp(double x, double y) const
    {
        // The far bound is applied last and would win if the card were too wide; searchPlacement
        // rules that case out beforehand. With bounds from 4 to 296 and a width of 138, an x of
        // 200 becomes 158.
        const double cx = std::min(std::max(x, bounds_.left()), bounds_.right() - w_);
        const double cy = std::min(std::max(y, bounds_.top()), bounds_.bottom() - h_);
        return {cx, cy, w_, h_};
    }

    // The small tolerance keeps a card set exactly at the clearance distance from failing through
    // rounding.
    bool isClear(const QRectF &card) const { return viewrect::distance(c_, card) + 0.0001 >= r_; }

    bool isFree(const QRectF &card) const
    {
        return std::none_of(obstacles_.begin(), obstacles_.end(),
                            [&](const QRectF &obstacle) { return viewrect::intersects(card, obstacle); });
    }

    bool fits(const QRectF &card) const { return isClear(card) && isFree(card); }

    // The order of the list is the order of preference.
    std::optional<QRectF> firstFitting(std::initializer_list<QRectF> cards) const
    {
        for (const QRectF &card : cards)
            if (fits(card))
                return card;
        return std::nullopt;
    }

    // Beside the mark on either side, centred on the target, at the pane's
    // edges, and beside every obstacle.
    std::vector<double> candidateXs(QPointF t) const
    {
        std::vector<double> xs{t.x() - w_ / 2,   c_.x() + r_,        c_.x() - r_ - w_,
                               c_.x() - w_ / 2,  bounds_.left(),     bounds_.right() - w_};
        for (const QRectF &obstacle : obstacles_) {
            // The extra point keeps the card from touching the obstacle: with a left edge at 200
            // and a width of 138, x is 61 and the card ends at 199. Values may lie outside the
            // bounds here, since they are clamped later.
            xs.push_back(obstacle.left() - w_ - 1);
            xs.push_back(obstacle.right() + 1);
        }
        return xs;
    }

    std::vector<double> candidateYs(QPointF t) const
    {
        std::vector<double> ys{t.y() - h_ / 2, c_.y() - h_ / 2, bounds_.top(), bounds_.bottom() - h_};
        for (const QRectF &obstacle : obstacles_) {
            ys.push_back(obstacle.top() - h_ - 1);
            ys.push_back(obstacle.bottom() + 1);
        }
        return ys;
    }

    // The clear and free candidate whose centre is nearest to t; for each x
    // the two heights at which the card just clears the mark come first.
    std::optional<QRectF> nearestFitting(QPointF t, const std::vector<double> &xs, const CardSearch &grid) const
    {
        std::vector<CardSearch::Choice> clearing;
        clearing.reserve(2 * xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double x = xs[i];
            const QRectF level = clamp(x, c_.y() - h_ / 2);
            // Horizontal gap between the mark's centre and the card, zero when the centre lies
            // within the card's width.
            const double dx = std::max({level.left() - c_.x(), c_.x() - level.right(), 0.0});
            // The height at which the card's nearer corner meets the clearance circle: with r_ 10
            // and dx 6, dy is 8. The inner max covers columns already clear of the circle, where
            // the root would be of a negative number.
            const double dy = std::sqrt(std::max(r_ * r_ - dx * dx, 0.0));
            // Above the mark, then below it. Clamping can push either card back onto the mark, so
            // each still has to pass isClear.
            const QRectF cards[] = {clamp(x, c_.y() - dy - h_), clamp(x, c_.y() + dy)};
            for (std::size_t rank = 0; rank < 2; ++rank)
                clearing.push_back({cards[rank], viewrect::distance(cards[rank].center(), t), i, rank});
        }
        const auto isClearOfMark = [this](const QRectF &card) { return isClear(card); };
        const auto best = grid.nearestFree(t, isClearOfMark, std::move(clearing), 2);
        if (!best)
            return std::nullopt;
        return best->card;
    }

    // The candidate that overlaps the obstacles and the mark least, nearness
    // to t breaking near-ties.
    std::optional<QRectF> leastOverlapping(QPointF t, const CardSearch &grid) const
    {
        const auto onMark = [this](const QRectF &card) {
            // Depth into the clearance circle times the card's shorter side, an area-like cost: r_
            // 28, distance 8 and a card of 138 by 110 give 20 × 110 = 2200.
            return std::max(r_ - viewrect::distance(c_, card), 0.0) * std::min(w_, h_);
        };
        // The distance is never negative, so the least is r at the smallest side.
        const double leastOnMark = std::min(0.0, std::max(r_, 0.0) * std::min(w_, h_));
        const auto best = grid.leastOverlapping(t, onMark, leastOnMark);
        if (!best)
            return std::nullopt;
        return best->card;
    }

    // The grid of candidates: each x and y held inside the bounds.
    CardSearch grid(const std::vector<double> &xs, const std::vector<double> &ys) const
    {
        std::vector<double> lefts;
        std::vector<double> tops;
        lefts.reserve(xs.size());
        tops.reserve(ys.size());
        // Order is kept, so a column has the same index here as in xs, which nearestFitting relies
        // on for its choices. Each axis clamps on its own, so the 0 passed for the other has no
        // effect.
        for (const double x : xs)
            lefts.push_back(clamp(x, 0).left());
        for (const double y : ys)
            tops.push_back(clamp(0, y).top());
        return CardSearch(lefts, tops, QSizeF(w_, h_), obstacles_);
    }

private:
    // Viewed, not owned: the caller's obstacles must outlive the placer.
    std::span<const QRectF> obstacles_;
    QPointF c_;
    // Includes markClearance: a mark radius of 20 is held as 28.
    double r_;
    double w_;
    double h_;
    QRectF bounds_;
};

} // namespace

bool StatisticsCard::isCollapsed() const
{
    return !docked && (crowded || mark.collapsedStatisticsPanes.contains(pane));
}

QSizeF StatisticsCard::size() const
{
    return isCollapsed() ? collapsedContentSize : expandedContentSize;
}

double StatisticsCard::scale() const
{
    return expandedFrame.width() / expandedContentSize.width();
}

QRectF StatisticsCard::frame() const
{
    if (!isCollapsed())
        return expandedFrame;
    const double s = scale();
    // The collapsed card shrinks by the expanded card's factor: a frame 69 wide for content 138
    // wide gives 0.5, so 110 by 22 is drawn as 55 by 11.
    QRectF collapsed(0, 0, collapsedContentSize.width() * s, collapsedContentSize.height() * s);
    collapsed.moveCenter(expandedFrame.center());
    return collapsed;
}

std::optional<StatisticsCard::Connector> StatisticsCard::connector(const Camera &camera, Pane viewPane,
                                                                   const SlabSettings &slab) const
{
    const std::optional<float> radius = mark.section(camera, viewPane, slab.thickness);
    if (!radius || !hasViewGeometry(mark, camera))
        return std::nullopt;
    const QRectF card = frame();
    if (!viewrect::isFinite(card))
        return std::nullopt;
    std::optional<Connector> result;
    switch (mark.tool) {
    case DrawTool::voi:
    case DrawTool::roi:
        result = circleConnector(mark, camera, *radius, card);
        break;
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon:
    case DrawTool::square:
    case DrawTool::freehand:
        result = outlineConnector(mark, camera, card);
        break;
    default:
        break;
    }
    // A damaged mark projects to NaN or infinite points: no line to draw.
    if (result && !(isFinite(result->start) && isFinite(result->end)))
        return std::nullopt;
    return result;
}

std::optional<QRectF> StatisticsCard::placement(std::span<const QRectF> obstacles, std::optional<QPointF> anchor,
                                                bool fallback, QPointF markCenter, double markRadius,
                                                QSizeF cardSize, QSizeF paneSize)
{
    // The key lists every argument the search takes. An input added to searchPlacement must join
    // it, or a stored placement could answer a different request.
    return CardPlacementCache::local().placement(
        {obstacles, anchor, fallback, markCenter, markRadius, cardSize, paneSize},
        [&] { return searchPlacement(obstacles, anchor, fallback, markCenter, markRadius, cardSize, paneSize); });
}

std::optional<QRectF> StatisticsCard::searchPlacement(std::span<const QRectF> obstacles,
                                                      std::optional<QPointF> anchor, bool fallback,
                                                      QPointF markCenter, double markRadius, QSizeF cardSize,
                                                      QSizeF paneSize)
{
    if (!isFinite(markCenter) || !std::isfinite(markRadius))
        return std::nullopt;
    const QRectF pane(QPointF(0, 0), paneSize);
    const QRectF bounds = pane.adjusted(paneInset, paneInset, -paneInset, -paneInset);
    const double w = cardSize.width();
    const double h = cardSize.height();
    // The negation turns away NaN sizes, and the differences turn away infinite ones. A card of
    // 138 by 110 needs a pane of at least 146 by 118.
    if (!(bounds.width() >= w && bounds.height() >= h) || !std::isfinite(bounds.width() - w)
        || !std::isfinite(bounds.height() - h))
        return std::nullopt;
    if (!(viewrect::distance(markCenter, pane) <= markRadius))
        return std::nullopt;
    if (anchor && !isFinite(*anchor))
        anchor.reset();

    const CardPlacer placer(obstacles, markCenter, markRadius, cardSize, bounds);
    const double r = markRadius + markClearance;
    const QPointF c = markCenter;
    // The target that later candidates are ranked by: the mark's centre unless an anchor replaces
    // it.
    QPointF t = c;
    if (!anchor) {
        if (auto card = placer.firstFitting({placer.clamp(c.x() + r, c.y() - h / 2),
                                             placer.clamp(c.x() - r - w, c.y() - h / 2)}))
            return card;
    } else {
        // As a fraction, the anchor follows the pane's size: (0.5, 0.5) in a pane of 300 by 200 is
        // (150, 100).
        t = QPointF(anchor->x() * paneSize.width(), anchor->y() * paneSize.height());
        if (auto card = placer.firstFitting({placer.clamp(t.x() - w / 2, t.y() - h / 2)}))
            return card;
    }

    // The same xs must feed both the grid and nearestFitting, which works out its own heights for
    // each column.
    const std::vector<double> xs = placer.candidateXs(t);
    const CardSearch grid = placer.grid(xs, placer.candidateYs(t));
    if (auto card = placer.nearestFitting(t, xs, grid))
        return card;
    if (!fallback)
        return std::nullopt;
    return placer.leastOverlapping(t, grid);
}
