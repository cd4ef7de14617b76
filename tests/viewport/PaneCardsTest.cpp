#include "viewport/PaneCards.h"

#include "measure/MeasureFixture.h"
#include "measure/MeasurementHandles.h"
#include "measure/ViewFixture.h"

#include <QLineF>
#include <QUuid>

#include <cmath>

#include <gtest/gtest.h>

using namespace measuretest;
using namespace viewtest;

namespace {

// An axial CT pane of 400 × 300 points at 1 mm a point, centred on the origin.
PaneCardScene ctScene(std::vector<ImageMeasurement> marks, QSizeF size = {400, 300})
{
    PaneCardScene scene;
    scene.camera = tableCamera();
    scene.camera.size = size;
    scene.facts.pane = Pane::axial;
    scene.facts.role = Pane::axial;
    scene.facts.plane = Pane::axial;
    scene.facts.hasVolume = true;
    scene.hasVolume = true;
    scene.volumeModality = QStringLiteral("CT");
    scene.marks = std::move(marks);
    scene.labels = fixedLabels();
    return scene;
}

ImageMeasurement sphereAt(Vec3 center, float radius)
{
    return mark(DrawTool::voi, center, center + Vec3{radius, 0, 0});
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.intersects(b);
}

} // namespace

TEST(PaneCards, SmallPanesScaleTheirCards)
{
    EXPECT_NEAR(cardScale({120, 100}), 112.0 / 138, 1e-12);
    EXPECT_NEAR(cardScale({120, 100}), 0.8116, 1e-4);
    EXPECT_DOUBLE_EQ(cardScale({400, 300}), 1);

    const auto cards = statisticsCards(ctScene({sphereAt({0, 0, 0}, 5)}, {120, 100}));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NEAR(cards[0].expandedFrame.width(), 112, 1e-9);
    EXPECT_NEAR(cards[0].expandedFrame.height(), 89.3, 0.05);
    EXPECT_NEAR(cards[0].scale(), 0.8116, 1e-4);
    EXPECT_EQ(cards[0].expandedContentSize, StatisticsCard::referenceSize);
    EXPECT_FALSE(cards[0].docked);
}

TEST(PaneCards, ALargerCardFontGrowsTheCardsContentInProportion)
{
    PaneCardScene scene = ctScene({sphereAt({0, 0, 0}, 5)});
    scene.cardFontScale = 1.25;
    auto cards = statisticsCards(scene);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].expandedContentSize, QSizeF(172.5, 137.5));
    EXPECT_EQ(cards[0].expandedFrame.size(), QSizeF(172.5, 137.5)) << "room enough: unscaled";
    EXPECT_DOUBLE_EQ(cards[0].scale(), 1);
    cards[0].mark.collapsedStatisticsPanes = {Pane::axial};
    EXPECT_EQ(cards[0].frame().size(), QSizeF(137.5, 27.5)) << "the collapsed card grows alike";

    // A small pane scales the grown card down to fit.
    scene.camera.size = {120, 100};
    cards = statisticsCards(scene);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NEAR(cards[0].expandedFrame.width(), 112, 1e-9);
    EXPECT_NEAR(cards[0].scale(), 112 / 172.5, 1e-12);
    EXPECT_NEAR(cardScale({120, 100}, {172.5, 137.5}), 112 / 172.5, 1e-12);

    // A scale that is not a number, or one below 1, leaves the design's size.
    for (const double odd : {std::nan(""), 0.5}) {
        scene.camera.size = {400, 300};
        scene.cardFontScale = odd;
        cards = statisticsCards(scene);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].expandedContentSize, StatisticsCard::referenceSize);
    }
}

TEST(PaneCards, LaterCardsAvoidEarlierFramesGrownByTwo)
{
    const auto cards = statisticsCards(ctScene({sphereAt({-20, 0, 0}, 10), sphereAt({-18, 4, 0}, 10)}));
    ASSERT_EQ(cards.size(), 2u);
    const QRectF first = cards[0].expandedFrame.adjusted(-2, -2, 2, 2);
    EXPECT_FALSE(overlaps(first, cards[1].expandedFrame));
    // Every card keeps clear of the pane's own controls.
    for (const StatisticsCard &card : cards)
        for (const QRectF &obstacle : controlObstacles(ctScene({})))
            EXPECT_FALSE(overlaps(obstacle, card.expandedFrame));
}

TEST(PaneCards, StoredAnchorMovesTheCardButLaterCardsAvoidTheAutomaticFrame)
{
    ImageMeasurement anchored = sphereAt({-20, 0, 0}, 10);
    const auto automatic = statisticsCards(ctScene({anchored}));
    ASSERT_EQ(automatic.size(), 1u);

    anchored.statisticsBoxAnchors[Pane::axial] = QPointF(0.2, 0.8);
    const ImageMeasurement second = sphereAt({-18, 4, 0}, 10);
    const auto cards = statisticsCards(ctScene({anchored, second}));
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_NE(cards[0].expandedFrame, automatic[0].expandedFrame);
    const QPointF target(0.2 * 400, 0.8 * 300);
    const auto distance = [&](const QRectF &frame) { return QLineF(frame.center(), target).length(); };
    EXPECT_LT(distance(cards[0].expandedFrame), distance(automatic[0].expandedFrame));
    const auto unanchored = statisticsCards(ctScene({automatic[0].mark, second}));
    ASSERT_EQ(unanchored.size(), 2u);
    EXPECT_EQ(cards[1].expandedFrame, unanchored[1].expandedFrame);
}

TEST(PaneCards, NoCardsOnProjectionsOrOtherModalities)
{
    PaneCardScene projection = ctScene({sphereAt({0, 0, 0}, 10)});
    projection.facts.showsProjection = true;
    EXPECT_TRUE(statisticsCards(projection).empty());

    PaneCardScene other = ctScene({sphereAt({0, 0, 0}, 10)});
    other.volumeModality = QStringLiteral("OT");
    EXPECT_TRUE(statisticsCards(other).empty());
    other.volumeIsEmission = true;
    EXPECT_EQ(statisticsCards(other).size(), 1u);

    PaneCardScene none = ctScene({sphereAt({0, 0, 0}, 10)});
    none.hasVolume = false;
    EXPECT_TRUE(statisticsCards(none).empty());

    EXPECT_TRUE(statisticsCards(ctScene({sphereAt({0, 0, 0}, 10)}, {6, 6})).empty());
}

TEST(PaneCards, HiddenMarksAndMarksWithoutRegionGetNone)
{
    const ImageMeasurement far = sphereAt({0, 0, 50}, 10); // the plane misses it
    const ImageMeasurement length = mark(DrawTool::measure, {0, 0, 0}, {20, 0, 0});
    EXPECT_TRUE(statisticsCards(ctScene({far, length})).empty());
}

TEST(PaneCards, SphereCutNearItsPolePlacesAroundTheSmallCircle)
{
    const auto centred = statisticsCards(ctScene({sphereAt({0, 0, 0}, 40)}));
    const auto nearPole = statisticsCards(ctScene({sphereAt({0, 0, 39}, 40)}));
    ASSERT_EQ(centred.size(), 1u);
    ASSERT_EQ(nearPole.size(), 1u);
    // Right of the mark, 8 points clear of its cut circle.
    EXPECT_LT(nearPole[0].expandedFrame.left(), centred[0].expandedFrame.left());
}

TEST(PaneCards, ControlObstaclesFollowThePane)
{
    PaneCardScene scene = ctScene({});
    EXPECT_EQ(controlObstacles(scene).size(), 3u);
    scene.showsSwapHandle = true;
    scene.magnifierShown = true;
    scene.facts.role = Pane::anatomy;
    scene.facts.hasAnatomy = true;
    scene.facts.anatomyModality = QStringLiteral("CT");
    const auto obstacles = controlObstacles(scene);
    ASSERT_EQ(obstacles.size(), 6u);
    EXPECT_EQ(obstacles[2], QRectF(364, 266, 36, 34));
    EXPECT_EQ(obstacles[4], QRectF(0, (300 - 174) / 2.0 - 4, 61, 174 + 8));
    EXPECT_EQ(obstacles[5], QRectF(4, 30, 140, 140));
    scene.facts.planarDynamic = true;
    EXPECT_EQ(controlObstacles(scene)[4].left(), 400 - 61);
}

TEST(PaneCards, StoredValuesOnlyForTheVolumeMeasured)
{
    const auto pet = uniformVolume({}, 1);
    VolumeSpec ctSpec;
    ctSpec.modality = QStringLiteral("CT");
    const auto ct = uniformVolume(ctSpec, 1);
    ImageMeasurement m = sphereAt({}, 4);
    EXPECT_TRUE(usesStoredValues(m, *pet, pet.get()));
    EXPECT_FALSE(usesStoredValues(m, *ct, pet.get()));
    m.ctSourceID = ct->id;
    EXPECT_TRUE(usesStoredValues(m, *ct, pet.get()));
    EXPECT_FALSE(usesStoredValues(m, *pet, pet.get()));
}

// ---- Cards that leave the pane readable ----------------------------------------

namespace {

// A pane scene whose marks are spheres and circles at view offsets from the
// pane's centre (1 mm a point), with the corner texts of a PET pane.
struct BuriedCase {
    const char *name;
    QSizeF pane;
    std::vector<std::pair<QPointF, float>> spheres; // offset from the centre, radius
    std::vector<std::pair<QPointF, float>> circles;
    bool lastSelected = true; // the mark drawn last is selected
    std::size_t expanded;     // cards expanded at least
    bool textsClear = true;   // room enough to keep off every text
};

std::vector<QRectF> petTexts(QSizeF pane)
{
    const double w = pane.width();
    const double h = pane.height();
    // Date, name, ID and sex at the top left; series and plane badge at the
    // top right; thickness and image number at the bottom; the letters.
    std::vector<QRectF> texts{{6, 8, 84, 62}, {w - 96, 8, 82, 18}, {w - 44, 28, 28, 22}, {36, h - 40, 90, 32}};
    for (const QPointF &centre : {QPointF(w / 2, 12), QPointF(w / 2, h - 12), QPointF(38, h / 2), QPointF(w - 12, h / 2)})
        texts.push_back(QRectF(centre.x() - 10, centre.y() - 8, 20, 16));
    return texts;
}

PaneCardScene buriedScene(const BuriedCase &c)
{
    std::vector<ImageMeasurement> marks;
    const auto add = [&](DrawTool tool, QPointF at, float radius) {
        const Vec3 centre{float(at.x()), float(at.y()), 0};
        ImageMeasurement m = mark(tool, centre, centre + Vec3{radius, 0, 0});
        m.id = QUuid::createUuid();
        marks.push_back(m);
    };
    for (const auto &[at, radius] : c.spheres)
        add(DrawTool::voi, at, radius);
    for (const auto &[at, radius] : c.circles)
        add(DrawTool::roi, at, radius);
    PaneCardScene scene = ctScene(marks, c.pane);
    scene.volumeModality = QStringLiteral("PT");
    scene.volumeIsEmission = true;
    scene.facts.role = Pane::emission;
    scene.facts.hasEmission = true;
    scene.cardFontScale = 1.25;
    scene.texts = petTexts(c.pane);
    if (c.lastSelected && !marks.empty())
        scene.selected = {marks.back().id};
    return scene;
}

} // namespace

// The scenes in which cards buried the image: five marks in the panes of the
// two-row grids, a card whose natural place lies on another mark, and marks
// whose cards would go over the series text and the plane badge. Whatever
// the room, no card lies on another mark's grip, on a control or on another
// card, the expanded cards leave two thirds of the pane, and every mark
// keeps its card; where there is room, no card lies on a text either.
TEST(PaneCards, CardsKeepClearOfMarksTextsAndEachOtherAndCollapseWithoutRoom)
{
    const std::vector<std::pair<QPointF, float>> lesions{
        {{-70, -50}, 7}, {{60, -60}, 7}, {{-50, 70}, 7}, {{70, 50}, 7}};
    const std::vector<BuriedCase> cases{
        {"four spheres and a circle in a pane of 2 x 2", {454, 404}, lesions, {{{30, 30}, 8}}, true, 1},
        {"the same in a pane of 2 x 3", {300, 404}, lesions, {{{30, 30}, 8}}, true, 0, false},
        {"the same in a pane of 2 x 4", {227, 404}, lesions, {{{30, 30}, 8}}, true, 0, false},
        {"a card whose place lies on another sphere", {454, 404}, {{{-60, 0}, 10}, {{-10, 0}, 6}}, {}, false, 2},
        {"spheres under the series text and the plane badge", {454, 404}, {{{150, -150}, 8}, {{-150, -140}, 8}}, {},
         false, 2},
    };
    for (const BuriedCase &c : cases) {
        const PaneCardScene scene = buriedScene(c);
        const std::vector<StatisticsCard> cards = statisticsCards(scene);
        ASSERT_EQ(cards.size(), scene.marks.size()) << c.name;
        std::vector<QRectF> fixed = controlObstacles(scene);
        if (c.textsClear)
            fixed.insert(fixed.end(), scene.texts.begin(), scene.texts.end());
        double expandedArea = 0;
        std::size_t expanded = 0;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QRectF frame = cards[i].frame();
            EXPECT_TRUE(QRectF(QPointF(0, 0), c.pane).contains(frame)) << c.name;
            for (const ImageMeasurement &other : scene.marks) {
                if (other.id == cards[i].id())
                    continue;
                for (const MeasurementHandle &handle : handles(other, scene.camera, Pane::axial, 0))
                    EXPECT_FALSE(frame.contains(screenPosition(other, handle, scene.camera)))
                        << c.name << ": card " << i << " on a grip";
            }
            for (const QRectF &obstacle : fixed)
                EXPECT_FALSE(frame.intersects(obstacle)) << c.name << ": card " << i << " on a text or control";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(frame.intersects(cards[j].frame())) << c.name << ": cards " << j << " and " << i;
            if (!cards[i].isCollapsed()) {
                ++expanded;
                if (scene.selected.empty() || cards[i].id() != scene.selected.front())
                    expandedArea += frame.width() * frame.height();
            }
            EXPECT_EQ(cards[i].crowded, cards[i].isCollapsed()) << c.name << ": nothing was collapsed by hand";
        }
        EXPECT_LE(expandedArea, c.pane.width() * c.pane.height() / 3 + 1e-6) << c.name;
        EXPECT_GE(expanded, c.expanded) << c.name;
    }
}

TEST(PaneCards, ACardTheUserPlacedOrCollapsedIsShownSo)
{
    // Five marks crowd a pane of 2 x 4: the first card is collapsed for want
    // of room, until the user places it.
    std::vector<std::pair<QPointF, float>> spheres{{{-70, -50}, 7}, {{60, -60}, 7}, {{-50, 70}, 7}, {{70, 50}, 7}};
    PaneCardScene scene = buriedScene({"", {227, 404}, spheres, {{{30, 30}, 8}}, false, 0});
    std::vector<StatisticsCard> cards = statisticsCards(scene);
    ASSERT_EQ(cards.size(), 5u);
    ASSERT_TRUE(cards[0].crowded);
    scene.marks[0].statisticsBoxAnchors[Pane::axial] = QPointF(0.5, 0.5);
    cards = statisticsCards(scene);
    EXPECT_FALSE(cards[0].isCollapsed()) << "placed by the user: expanded";
    EXPECT_FALSE(cards[0].crowded);

    // Collapsed by the user: collapsed, and not for want of room.
    scene.marks[0].collapsedStatisticsPanes = {Pane::axial};
    cards = statisticsCards(scene);
    EXPECT_TRUE(cards[0].isCollapsed());
    EXPECT_FALSE(cards[0].crowded);
    EXPECT_EQ(cards[0].frame().size(), cards[0].collapsedContentSize * cards[0].scale());
}
