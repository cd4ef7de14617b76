#include "measure/StatisticsCard.h"

#include "CardPlacementTable.h"
#include "MeasureFixture.h"
#include "ViewFixture.h"
#include "measure/CardPlacementCache.h"
#include "measure/ViewRect.h"
#include "support/ReferenceCardPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

using namespace measuretest;
using namespace viewtest;

namespace {

const QSizeF pane800(800, 600);
const QSizeF card138(138, 110);

StatisticsCard cardOf(ImageMeasurement m, QRectF expanded, bool docked = false)
{
    return StatisticsCard{std::move(m), expanded, Pane::axial, {}, StatisticsCard::referenceSize, docked};
}

std::optional<QRectF> place(std::vector<QRectF> obstacles, std::optional<QPointF> anchor, QPointF center,
                            double radius, bool fallback = true, QSizeF pane = pane800)
{
    return StatisticsCard::placement(obstacles, anchor, fallback, center, radius, card138, pane);
}

void expectConnector(const std::optional<StatisticsCard::Connector> &actual, QPointF start, QPointF end)
{
    ASSERT_TRUE(actual);
    expectPoint(actual->start, start, 1e-5);
    expectPoint(actual->end, end, 1e-5);
}

// A 40 mm square outline from (80, 80) to (120, 120) on the table view.
ImageMeasurement polygon(DrawTool tool)
{
    return mark(tool, {-20, -20, 0}, {-20, 20, 0}, {{20, -20, 0}, {20, 20, 0}});
}

} // namespace

TEST(StatisticsCard, CollapsedCardIsCentredOnItsExpandedFrameAtItsScale)
{
    ImageMeasurement m = mark(DrawTool::roi, {}, {10, 0, 0});
    m.collapsedStatisticsPanes = {Pane::axial};
    const StatisticsCard card = cardOf(m, {10, 10, 69, 55});
    EXPECT_TRUE(card.isCollapsed());
    EXPECT_DOUBLE_EQ(card.scale(), 0.5);
    EXPECT_EQ(card.size(), QSizeF(110, 22));
    expectRect(card.frame(), {17, 32, 55, 11});
    EXPECT_EQ(card.id(), m.id);

    const StatisticsCard docked = cardOf(m, {10, 10, 69, 55}, true);
    EXPECT_FALSE(docked.isCollapsed());
    EXPECT_EQ(docked.size(), StatisticsCard::referenceSize);
    EXPECT_EQ(docked.frame(), QRectF(10, 10, 69, 55));

    m.collapsedStatisticsPanes = {Pane::coronal};
    EXPECT_FALSE(cardOf(m, {10, 10, 69, 55}).isCollapsed()) << "collapsed in another pane only";
}

TEST(StatisticsCard, ConnectorRunsFromTheCardToTheRim)
{
    const Camera camera = tableCamera();
    const ImageMeasurement circle = mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0});
    expectConnector(cardOf(circle, {200, 80, 69, 55}).connector(camera, Pane::axial, {}), {200, 100}, {120, 100});
    // Below and to the left: from the card's nearest corner toward the centre.
    expectConnector(cardOf(circle, {0, 160, 40, 40}).connector(camera, Pane::axial, {}), {40, 160},
                    {100 - 20 / std::sqrt(2.0), 100 + 20 / std::sqrt(2.0)});
    EXPECT_FALSE(cardOf(circle, {90, 90, 20, 20}).connector(camera, Pane::axial, {})) << "card over the circle";
    EXPECT_FALSE(cardOf(circle, {120, 80, 69, 55}).connector(camera, Pane::axial, {})) << "card on the rim";

    // At 2 mm per point the 20 mm radius is 10 points.
    Camera zoomedOut = camera;
    zoomedOut.scale = 2;
    expectConnector(cardOf(circle, {200, 80, 69, 55}).connector(zoomedOut, Pane::axial, {}), {200, 100}, {110, 100});

    // A sphere 6 mm off the plane is cut in a circle of 8 mm; a 4 mm slab
    // brings the plane 2 mm nearer.
    const ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6});
    expectConnector(cardOf(sphere, {200, 80, 69, 55}).connector(camera, Pane::axial, {}), {200, 100}, {108, 100});
    SlabSettings slab;
    slab.thickness = 4;
    expectConnector(cardOf(sphere, {200, 80, 69, 55}).connector(camera, Pane::axial, slab), {200, 100},
                    {100 + std::sqrt(84.0), 100});
}

TEST(StatisticsCard, ConnectorReachesTheNearestPointOfAnOutline)
{
    const Camera camera = tableCamera();
    // Right of the square: the card's top-left corner is nearest to the edge
    // x = 120, nearer than any outline point is to the card.
    expectConnector(cardOf(polygon(DrawTool::closedPolygon), {150, 90, 40, 20}).connector(camera, Pane::axial, {}),
                    {150, 90}, {120, 90});
    // Left of it, only a closed outline has the edge x = 80 back to a.
    expectConnector(cardOf(polygon(DrawTool::closedPolygon), {20, 90, 40, 20}).connector(camera, Pane::axial, {}),
                    {60, 90}, {80, 90});
    expectConnector(cardOf(polygon(DrawTool::openPolygon), {20, 90, 40, 20}).connector(camera, Pane::axial, {}),
                    {60, 90}, {80, 80});
    // A square's outline runs through its four corners.
    expectConnector(cardOf(mark(DrawTool::square, {-20, -20, 0}, {20, 20, 0}), {20, 90, 40, 20})
                        .connector(camera, Pane::axial, {}),
                    {60, 90}, {80, 90});
    EXPECT_FALSE(cardOf(polygon(DrawTool::closedPolygon), {120, 90, 40, 20}).connector(camera, Pane::axial, {}))
        << "card touching the outline";
}

TEST(StatisticsCard, NoConnectorForHiddenOtherOrDamagedMarks)
{
    const Camera camera = tableCamera();
    const QRectF away(200, 80, 69, 55);
    EXPECT_FALSE(cardOf(mark(DrawTool::roi, {0, 0, 5}, {20, 0, 5}), away).connector(camera, Pane::axial, {}))
        << "circle on another slice";
    EXPECT_FALSE(cardOf(mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), away).connector(camera, Pane::mip, {}));
    EXPECT_FALSE(cardOf(mark(DrawTool::measure, {0, 0, 0}, {20, 0, 0}), away).connector(camera, Pane::axial, {}));
    EXPECT_FALSE(cardOf(mark(DrawTool::roi, {0, 0, 0}, {notANumber, 0, 0}), away).connector(camera, Pane::axial, {}));
    ImageMeasurement damaged = polygon(DrawTool::closedPolygon);
    damaged.vertices[0].x = notANumber;
    EXPECT_FALSE(cardOf(damaged, away).connector(camera, Pane::axial, {}));
    Camera flat = camera;
    flat.scale = 0;
    EXPECT_FALSE(cardOf(mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), away).connector(flat, Pane::axial, {}));
    EXPECT_FALSE(cardOf(polygon(DrawTool::closedPolygon), away).connector(flat, Pane::axial, {}));
    // A card of no content width has no frame to start from.
    StatisticsCard broken = cardOf(mark(DrawTool::roi, {0, 0, 0}, {20, 0, 0}), away);
    broken.expandedContentSize = QSizeF(0, 110);
    broken.mark.collapsedStatisticsPanes = {Pane::axial};
    EXPECT_FALSE(broken.connector(camera, Pane::axial, {}));
}

TEST(StatisticsCardPlacement, BesideTheMarkRightThenLeft)
{
    expectRect(place({}, std::nullopt, {300, 300}, 40).value_or(QRectF()), {348, 245, 138, 110});
    // Blocked on the right by an obstacle.
    expectRect(place({{340, 200, 200, 200}}, std::nullopt, {300, 300}, 40).value_or(QRectF()), {114, 245, 138, 110});
    // Pushed back onto the mark by the pane's edge.
    expectRect(place({}, std::nullopt, {700, 300}, 40).value_or(QRectF()), {514, 245, 138, 110});
    // An obstacle that only shares an edge does not block.
    expectRect(place({{486, 0, 100, 600}}, std::nullopt, {300, 300}, 40).value_or(QRectF()), {348, 245, 138, 110});
}

TEST(StatisticsCardPlacement, CentredOnItsAnchorWhenClearAndFree)
{
    expectRect(place({}, QPointF(0.5, 0.5), {100, 100}, 20).value_or(QRectF()), {331, 245, 138, 110});
    // The anchor's place is taken: the nearest clear and free candidate, the
    // first of equally near ones (above rather than below the obstacle).
    expectRect(place({{300, 200, 200, 200}}, QPointF(0.5, 0.5), {100, 100}, 20).value_or(QRectF()),
               {331, 89, 138, 110});
    // A non-finite anchor counts as none.
    expectRect(place({}, QPointF(std::numeric_limits<double>::quiet_NaN(), 0.5), {300, 300}, 40).value_or(QRectF()),
               {348, 245, 138, 110});
}

TEST(StatisticsCardPlacement, JustClearsTheMarkAboveWhenBothSidesAreTaken)
{
    // Obstacles at the mark's height on both sides: the card goes above,
    // its bottom edge 8 points above the mark's radius.
    expectRect(place({{450, 280, 300, 40}, {50, 280, 300, 40}}, std::nullopt, {400, 300}, 40).value_or(QRectF()),
               {331, 142, 138, 110});
}

TEST(StatisticsCardPlacement, FallbackOverlapsLeastWhenNothingIsFree)
{
    // Obstacles cover the whole pane: every candidate overlaps them equally,
    // so the one clear of the mark and nearest to it wins, right before left.
    const std::vector<QRectF> everywhere{{0, 0, 400, 600}, {400, 0, 400, 600}};
    expectRect(place(everywhere, std::nullopt, {400, 300}, 40).value_or(QRectF()), {448, 245, 138, 110});
    EXPECT_FALSE(place(everywhere, std::nullopt, {400, 300}, 40, false)) << "without the fallback";
}

TEST(StatisticsCardPlacement, NoneWhenThePaneCannotHoldItOrTheMarkIsOutside)
{
    EXPECT_FALSE(place({}, std::nullopt, {50, 50}, 10, true, {145, 300})) << "inset pane narrower than the card";
    EXPECT_TRUE(place({}, std::nullopt, {50, 50}, 10, true, {146, 118})) << "exactly fits";
    EXPECT_FALSE(place({}, std::nullopt, {50, 50}, 10, true, {146, 117}));
    EXPECT_FALSE(place({}, std::nullopt, {-30, 300}, 20)) << "30 points outside, radius 20";
    EXPECT_TRUE(place({}, std::nullopt, {-20, 300}, 20)) << "its rim touches the pane";
    EXPECT_FALSE(place({}, std::nullopt, {notANumber, 300}, 20));
    EXPECT_FALSE(place({}, std::nullopt, {300, 300}, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(place({}, std::nullopt, {300, 300}, 20, true, {notANumber, 600}));
}

// ---- The search against the plain rules ---------------------------------------

namespace {

// The table scenario: N marks at fixed pseudo-random places in an 800 × 600
// pane with the pane's controls as fixed obstacles, each card placed against
// them and the cards before it (grown by 2, as panes do); every fourth mark
// also asks for an anchored place and every seventh has no fallback. Past
// about 45 cards nothing is free any more and every card overlaps.
class Sequence
{
public:
    explicit Sequence(std::uint64_t seed = 0x5DEECE66DULL) : state_(seed) {}
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state_ >> 11) / double(1ULL << 53);
    }

private:
    std::uint64_t state_;
};

using Placement = std::function<std::optional<QRectF>(std::span<const QRectF>, std::optional<QPointF>, bool, QPointF,
                                                      double, QSizeF, QSizeF)>;

std::vector<std::optional<QRectF>> scenario(int marks, const Placement &place)
{
    const QSizeF pane(800, 600);
    const QSizeF card(138 * 0.6, 110 * 0.6);
    Sequence random;
    std::vector<QRectF> obstacles{{0, 0, 62, 32}, {760, 0, 40, 34}, {0, 566, 34, 34}};
    std::vector<std::optional<QRectF>> results;
    for (int i = 0; i < marks; ++i) {
        // One draw after the other, in a fixed order: the order in which a
        // compiler evaluates a call's arguments is its own choice.
        const double y = random.next() * pane.height();
        const double x = random.next() * pane.width();
        const QPointF center(x, y);
        const double radius = 10 + 30 * random.next();
        const bool fallback = i % 7 != 5;
        const auto frame = place(obstacles, std::nullopt, fallback, center, radius, card, pane);
        results.push_back(frame);
        if (i % 4 == 3) {
            const double anchorY = random.next();
            const double anchorX = random.next();
            const QPointF anchor(anchorX, anchorY);
            results.push_back(place(obstacles, anchor, true, center, radius, card, pane));
        }
        if (frame)
            obstacles.push_back(frame->adjusted(-2, -2, 2, 2));
    }
    return results;
}

template <std::size_t N>
void expectTable(int marks, const std::array<cardtable::Row, N> &table)
{
    const auto results = scenario(marks, StatisticsCard::searchPlacement);
    ASSERT_EQ(results.size(), table.size()) << marks << " marks";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const cardtable::Row &row = table[i];
        ASSERT_EQ(results[i].has_value(), row.placed) << marks << " marks, row " << i;
        if (!row.placed)
            continue;
        // Exact: the same candidate wins, so the same bits come out.
        EXPECT_EQ(results[i]->x(), row.x) << marks << " marks, row " << i;
        EXPECT_EQ(results[i]->y(), row.y) << marks << " marks, row " << i;
        EXPECT_EQ(results[i]->width(), row.width) << marks << " marks, row " << i;
        EXPECT_EQ(results[i]->height(), row.height) << marks << " marks, row " << i;
    }
}

} // namespace

TEST(StatisticsCardPlacement, TheTableOf30_60And100MarksIsUnchanged)
{
    expectTable(30, cardtable::marks30);
    expectTable(60, cardtable::marks60);
    expectTable(100, cardtable::marks100);
}

// Crowded panes of several shapes, obstacles that share edges and positions,
// duplicated ones, ones outside the pane and ones that are not numbers: the
// search picks what trying every candidate in order picks, ties included.
TEST(StatisticsCardPlacement, EqualsThePlainRulesInCrowdedAndDegeneratePanes)
{
    Sequence random(20240611);
    const auto pick = [&](double low, double high) { return low + (high - low) * random.next(); };
    int compared = 0;
    int overlapping = 0;
    for (int scene = 0; scene < 60; ++scene) {
        const QSizeF pane(pick(150, 1200), pick(140, 900));
        const QSizeF card = scene % 5 == 0 ? QSizeF(138, 110) : QSizeF(pick(20, 120), pick(15, 100));
        std::vector<QRectF> obstacles;
        const int count = int(pick(0, 90));
        for (int i = 0; i < count; ++i) {
            // Snapped to whole points half of the time, so that edges and
            // candidates coincide and ties occur.
            const bool snapped = scene % 2 == 0;
            const auto coordinate = [&](double low, double high) {
                const double v = pick(low, high);
                return snapped ? std::round(v / 10) * 10 : v;
            };
            QRectF obstacle(coordinate(-50, pane.width()), coordinate(-50, pane.height()), coordinate(5, 200),
                            coordinate(5, 150));
            if (i % 17 == 3 && !obstacles.empty())
                obstacle = obstacles.back();
            if (i % 29 == 7)
                obstacle.setWidth(notANumber);
            obstacles.push_back(obstacle);
        }
        for (int mark = 0; mark < 6; ++mark) {
            const QPointF center(pick(-20, pane.width() + 20), pick(-20, pane.height() + 20));
            const double radius = pick(0, 60);
            std::optional<QPointF> anchor;
            if (mark % 3 == 1)
                anchor = QPointF(pick(-0.2, 1.2), pick(-0.2, 1.2));
            const bool fallback = mark != 5;
            const auto expected = dicomtest::referenceCardPlacement(obstacles, anchor, fallback, center, radius,
                                                                    card, pane);
            const auto actual =
                StatisticsCard::searchPlacement(obstacles, anchor, fallback, center, radius, card, pane);
            ASSERT_EQ(actual.has_value(), expected.has_value()) << "scene " << scene << ", mark " << mark;
            if (!expected)
                continue;
            ++compared;
            overlapping += std::any_of(obstacles.begin(), obstacles.end(),
                                       [&](const QRectF &o) { return viewrect::intersects(*expected, o); });
            EXPECT_EQ(actual->x(), expected->x()) << "scene " << scene << ", mark " << mark;
            EXPECT_EQ(actual->y(), expected->y()) << "scene " << scene << ", mark " << mark;
        }
    }
    // Both searches were really tried: free places and overlapping ones.
    EXPECT_GT(compared, 200);
    EXPECT_GT(overlapping, 40);
    EXPECT_LT(overlapping, compared - 40);
}

// A pane lays its cards out on every redraw; with nothing changed, no card is
// searched again, and a changed input searches once.
TEST(StatisticsCardPlacement, RepeatedLayoutsSearchOnlyWhatChanged)
{
    CardPlacementCache &cache = CardPlacementCache::local();
    const auto layout = [](QSizeF pane, double radius) {
        std::vector<QRectF> obstacles{{0, 0, 62, 32}};
        std::vector<std::optional<QRectF>> frames;
        for (int i = 0; i < 20; ++i) {
            const QPointF center(40.0 + 35 * i, 100.0 + 20 * (i % 5));
            frames.push_back(StatisticsCard::placement(obstacles, std::nullopt, true, center, radius, card138, pane));
            if (frames.back())
                obstacles.push_back(frames.back()->adjusted(-2, -2, 2, 2));
        }
        return frames;
    };
    const auto first = layout(pane800, 11.25);
    const std::uint64_t searched = cache.searches();
    EXPECT_EQ(layout(pane800, 11.25), first);
    EXPECT_EQ(cache.searches(), searched) << "nothing changed";
    const auto wider = layout(QSizeF(801, 600), 11.25);
    EXPECT_GE(cache.searches(), searched + 20) << "a new pane size places every card anew";
    EXPECT_EQ(wider.size(), first.size());
    const std::uint64_t afterResize = cache.searches();
    layout(pane800, 11.25);
    EXPECT_EQ(cache.searches(), afterResize) << "the earlier size is still remembered";
    // -0 and +0 are different inputs to a search that may tell them apart.
    EXPECT_EQ(StatisticsCard::placement({}, QPointF(-0.0, 0.5), true, {300, 300}, 20, card138, pane800),
              StatisticsCard::searchPlacement({}, QPointF(-0.0, 0.5), true, {300, 300}, 20, card138, pane800));
}
