#include "viewport/PaneCards.h"

#include "measure/MeasureFixture.h"
#include "measure/ViewFixture.h"

#include <QLineF>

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
    scene.columnHeight = columnHeight(size, false);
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
