/*
 * Places cards in two passes over one scene. arrange starts from the user's own collapsed flags,
 * lays out all cards, and collapses one more card per round, with a fresh layout each time, until
 * the image reads or no candidate is left. It then moves single cards that still meet a lesion.
 * Flags and frames are matched to scene.cards by index, so a layout with another number of frames
 * ends in an empty result. sweep uses none of this and works from a camera alone.
 */
#include "viewport/MIPCardRoom.h"

#include "measure/MIPCalloutLayout.h"
#include "measure/ViewRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MIPCardRoom {

namespace {

// The share of the image the cards may cover.
constexpr double imageShare = 1.0 / 3;
// Between a moved card and what it keeps clear of, at full size.
constexpr double gap = 5;

// Needs one flag per card, as the flags are indexed without a check.
std::vector<QSizeF> sizesOf(const Scene &scene, const std::vector<bool> &collapsed)
{
    std::vector<QSizeF> sizes;
    for (std::size_t i = 0; i < scene.cards.size(); ++i)
        sizes.push_back(collapsed[i] ? scene.cards[i].collapsed : scene.cards[i].expanded);
    return sizes;
}

std::vector<QRectF> layoutOf(const Scene &scene, const std::vector<bool> &collapsed)
{
    std::vector<std::optional<QPointF>> anchors;
    for (const Card &card : scene.cards)
        anchors.push_back(card.anchor);
    const std::vector<QSizeF> sizes = sizesOf(scene, collapsed);
    return MIPCalloutLayout::layout(sizes, anchors, scene.rows, scene.pane.width(), scene.pane.height());
}

bool meetsLesion(const QRectF &frame, const Scene &scene)
{
    return std::any_of(scene.lesions.begin(), scene.lesions.end(),
                       [&](const QRectF &lesion) { return viewrect::intersects(frame, lesion); });
}

// Areas are summed card by card, so image area under two overlapping cards counts twice.
double imageCovered(const std::vector<QRectF> &frames, const Scene &scene)
{
    double covered = 0;
    for (const QRectF &frame : frames)
        covered += viewrect::intersectionArea(frame, scene.image);
    return covered;
}

// An image of 300 by 200 points leaves the cards about 20000 square points.
double imageBudget(const Scene &scene)
{
    return imageShare * scene.image.width() * scene.image.height();
}

// The cards cover too much of the image, or a lesion.
bool buries(const std::vector<QRectF> &frames, const Scene &scene)
{
    return std::any_of(frames.begin(), frames.end(), [&](const QRectF &frame) { return meetsLesion(frame, scene); })
           || imageCovered(frames, scene) > imageBudget(scene);
}

// The last expanded card, a selected one only when no other is left; a
// card the user placed stays as it is.
std::optional<std::size_t> nextToCollapse(const Scene &scene, const std::vector<bool> &collapsed)
{
    // The first pass looks at unselected cards, the second at selected ones, each from the end.
    // With three expanded cards without anchors and the middle one selected, repeated calls give
    // 2, 0, 1. The index is tested before it is decremented, so the unsigned counter stops cleanly
    // after 0.
    for (const bool selected : {false, true})
        for (std::size_t i = scene.cards.size(); i-- > 0;)
            if (!collapsed[i] && !scene.cards[i].anchor && scene.cards[i].selected == selected)
                return i;
    return std::nullopt;
}

// Frame i moved to the place nearest to where it stands that covers no
// lesion, meets no other frame grown by the gap and leaves the cards within
// their share of the image (or no further beyond it); none when there is
// no such place in the area.
std::optional<QRectF> clearPlace(const std::vector<QRectF> &frames, std::size_t i, const Scene &scene,
                                 const QRectF &area)
{
    const QRectF current = frames[i];
    const double w = current.width();
    const double h = current.height();
    // Instead of scanning the area, the search tries a grid of candidate edges: the current place,
    // the ends of the area, and the places just beside each obstacle. Any x may pair with any y,
    // so a card can line up with two different obstacles.
    std::vector<double> xs{current.left(), area.left(), area.right() - w};
    std::vector<double> ys{current.top(), area.top(), area.bottom() - h};
    const auto around = [&](const QRectF &r) {
        // For an obstacle from x 100 to 150 and a card 40 wide, these two give 55 and 155.
        xs.push_back(r.left() - w - gap);
        xs.push_back(r.right() + gap);
        ys.push_back(r.top() - h - gap);
        ys.push_back(r.bottom() + gap);
    };
    for (std::size_t j = 0; j < frames.size(); ++j)
        if (j != i)
            around(frames[j]);
    for (const QRectF &lesion : scene.lesions)
        around(lesion);
    const double others = imageCovered(frames, scene) - viewrect::intersectionArea(current, scene.image);
    // If collapsing ended with the cards still over budget, the present cover becomes the limit,
    // so a move is not refused for an excess it did not cause. With a budget of 20000, a present
    // cover of 23000 and 18000 from the others, the moved card may cover 5000.
    const double allowed = std::max(imageBudget(scene), imageCovered(frames, scene));
    const auto isClear = [&](const QRectF &frame) {
        if (meetsLesion(frame, scene) || others + viewrect::intersectionArea(frame, scene.image) > allowed)
            return false;
        // The gap is enforced against other cards here; the lesion test above uses the frame
        // without it.
        const QRectF grown = frame.adjusted(-gap, -gap, gap, gap);
        for (std::size_t j = 0; j < frames.size(); ++j)
            if (j != i && viewrect::intersects(grown, frames[j]))
                return false;
        return true;
    };
    std::optional<QRectF> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double x : xs)
        for (const double y : ys) {
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires. A card larger than the area then starts at its left or top edge
            // and runs over the far side.
            const QPointF origin(std::clamp(x, area.left(), std::max(area.left(), area.right() - w)),
                                 std::clamp(y, area.top(), std::max(area.top(), area.bottom() - h)));
            const QRectF frame(origin, current.size());
            const double distance = viewrect::distance(origin, current.topLeft());
            // The distance is taken after clamping, from the place really tried. Comparing it
            // first spares the costlier clearance test, and the strict comparison keeps the first
            // of equally near places.
            if (distance < bestDistance && isClear(frame)) {
                best = frame;
                bestDistance = distance;
            }
        }
    return best;
}

} // namespace

std::vector<Placed> arrange(const Scene &scene)
{
    std::vector<bool> collapsed;
    for (const Card &card : scene.cards)
        collapsed.push_back(card.userCollapsed);
    std::vector<QRectF> frames = layoutOf(scene, collapsed);
    // The count is checked before the frames are used. Each round collapses one card that was
    // expanded, so the loop must end.
    while (frames.size() == scene.cards.size() && buries(frames, scene)) {
        const auto next = nextToCollapse(scene, collapsed);
        if (!next)
            break;
        collapsed[*next] = true;
        frames = layoutOf(scene, collapsed);
    }
    if (frames.size() != scene.cards.size())
        return {};

    const QRectF area = MIPCalloutLayout::area(scene.rows, scene.pane.width(), scene.pane.height());
    // Frames are replaced in place, so a later card is checked against the new positions of
    // earlier ones.
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (!scene.cards[i].anchor && meetsLesion(frames[i], scene))
            if (const auto moved = clearPlace(frames, i, scene, area))
                frames[i] = *moved;

    std::vector<Placed> placed;
    for (std::size_t i = 0; i < frames.size(); ++i)
        placed.push_back({frames[i], collapsed[i], collapsed[i] && !scene.cards[i].userCollapsed});
    return placed;
}

QRectF sweep(const Camera &camera, Vec3 point, double radius)
{
    const Vec3 offset = point - camera.center;
    const double along = double(dot(offset, camera.down));
    // What remains without the vertical part is the offset from the turning axis, depth included.
    // Its length is the radius of the circle the point runs on, so it bounds the sideways travel
    // at any angle. camera.down must have unit length for this.
    const Vec3 across = offset - camera.down * float(along);
    const double scale = double(camera.scale);
    const double reach = (double(length(across)) + radius) / scale;
    const QPointF middle = camera.project(camera.center);
    // Turning about the vertical axis leaves the height unchanged, so the point's present y serves
    // for the whole turn. With 30 mm across, a radius of 6 mm and a scale of 2, reach is 18 and
    // rise 3, a rectangle of 36 by 6.
    const double y = camera.project(point).y();
    const double rise = radius / scale;
    return {middle.x() - reach, y - rise, 2 * reach, 2 * rise};
}

} // namespace MIPCardRoom
