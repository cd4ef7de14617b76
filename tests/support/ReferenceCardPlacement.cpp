/*
 * Finds a place for a card in a pane, clear of a circular mark and of the obstacles. It tries the
 * preferred spots first, then a grid of candidate positions for the nearest free one, and finally,
 * if the caller allows it, the position that overlaps least. Candidates pass through Rules::at,
 * which keeps them inside the inset pane, so the later checks concern just the mark and the
 * obstacles.
 */
#include "support/ReferenceCardPlacement.h"

#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dicomtest {

namespace {

constexpr double inset = 4;
constexpr double clearance = 8;

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

struct Rules {
    std::span<const QRectF> obstacles;
    QPointF center;
    double reach; // radius and clearance
    double width;
    double height;
    QRectF bounds;

    // The clamp needs a card no larger than the bounds, which the caller checks first; otherwise
    // the right and bottom limits would win and push the card out on the left or top.
    QRectF at(double x, double y) const
    {
        return {std::min(std::max(x, bounds.left()), bounds.right() - width),
                std::min(std::max(y, bounds.top()), bounds.bottom() - height), width, height};
    }

    bool fits(const QRectF &card) const
    {
        // The tolerance keeps a card placed exactly at reach from being refused through rounding.
        if (viewrect::distance(center, card) + 0.0001 < reach)
            return false;
        for (const QRectF &obstacle : obstacles)
            if (viewrect::intersects(card, obstacle))
                return false;
        return true;
    }

    double overlapScore(const QRectF &card, QPointF target) const
    {
        double overlap = 0;
        for (const QRectF &obstacle : obstacles)
            overlap += viewrect::intersectionArea(card, obstacle);
        // Intrusion on the mark is turned into an area: 3 units too close with a 100 × 40 card
        // counts 3 × 40 = 120. The distance to the target weighs so little that it mainly
        // separates near ties.
        const double onMark = std::max(reach - viewrect::distance(center, card), 0.0) * std::min(width, height);
        return overlap + onMark + 0.001 * viewrect::distance(card.center(), target);
    }
};

} // namespace

std::optional<QRectF> referenceCardPlacement(std::span<const QRectF> obstacles, std::optional<QPointF> anchor,
                                             bool fallback, QPointF c, double radius, QSizeF cardSize,
                                             QSizeF paneSize)
{
    if (!finite(c) || !std::isfinite(radius))
        return std::nullopt;
    const QRectF pane(QPointF(0, 0), paneSize);
    const QRectF bounds = pane.adjusted(inset, inset, -inset, -inset);
    const double w = cardSize.width();
    const double h = cardSize.height();
    // Written as a negated comparison so that NaN sizes fail too; the finiteness tests turn away
    // infinite panes.
    if (!(bounds.width() >= w && bounds.height() >= h) || !std::isfinite(bounds.width() - w)
        || !std::isfinite(bounds.height() - h))
        return std::nullopt;
    // A mark whose disc does not reach the pane gets no card.
    if (!(viewrect::distance(c, pane) <= radius))
        return std::nullopt;
    if (anchor && !finite(*anchor))
        anchor.reset();

    const Rules rules{obstacles, c, radius + clearance, w, h, bounds};
    const double r = rules.reach;
    QPointF t = c;
    std::vector<QRectF> first;
    if (anchor) {
        // The anchor is a fraction of the pane, so (0.5, 0.5) aims the card's centre at the
        // middle.
        t = QPointF(anchor->x() * paneSize.width(), anchor->y() * paneSize.height());
        first = {rules.at(t.x() - w / 2, t.y() - h / 2)};
    } else {
        // Without an anchor the right side of the mark is preferred to the left.
        first = {rules.at(c.x() + r, c.y() - h / 2), rules.at(c.x() - r - w, c.y() - h / 2)};
    }
    for (const QRectF &card : first)
        if (rules.fits(card))
            return card;

    std::vector<double> xs{t.x() - w / 2, c.x() + r, c.x() - r - w, c.x() - w / 2, bounds.left(), bounds.right() - w};
    std::vector<double> ys{t.y() - h / 2, c.y() - h / 2, bounds.top(), bounds.bottom() - h};
    for (const QRectF &obstacle : obstacles) {
        // The extra 1 leaves a gap between card and obstacle.
        xs.push_back(obstacle.left() - w - 1);
        xs.push_back(obstacle.right() + 1);
        ys.push_back(obstacle.top() - h - 1);
        ys.push_back(obstacle.bottom() + 1);
    }

    // Nearest to the target among the clear and free; per x, the two heights
    // that just clear the mark come before the listed ones. The first of
    // equally near ones wins.
    std::optional<QRectF> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double x : xs) {
        // Clamping may move the card sideways, so dx is measured on the clamped card. With r = 50
        // and dx = 30, dy is 40: the card must end 40 above the mark's centre or start 40 below
        // it.
        const QRectF level = rules.at(x, c.y() - h / 2);
        const double dx = std::max({level.left() - c.x(), c.x() - level.right(), 0.0});
        const double dy = std::sqrt(std::max(r * r - dx * dx, 0.0));
        std::vector<QRectF> column{rules.at(x, c.y() - dy - h), rules.at(x, c.y() + dy)};
        for (const double y : ys)
            column.push_back(rules.at(x, y));
        for (const QRectF &card : column) {
            const double distance = viewrect::distance(card.center(), t);
            if (rules.fits(card) && distance < bestDistance) {
                best = card;
                bestDistance = distance;
            }
        }
    }
    if (best || !fallback)
        return best;

    // Reached when no candidate is free; the strict comparison again keeps the earliest of equal
    // scores.
    double bestScore = std::numeric_limits<double>::infinity();
    for (const double x : xs)
        for (const double y : ys) {
            const QRectF card = rules.at(x, y);
            const double score = rules.overlapScore(card, t);
            if (score < bestScore) {
                best = card;
                bestScore = score;
            }
        }
    return best;
}

} // namespace dicomtest
