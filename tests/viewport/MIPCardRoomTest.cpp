#include "viewport/MIPCardRoom.h"

#include "measure/MIPCalloutLayout.h"
#include "measure/ViewFixture.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// The cards of four spheres and a circle as the window draws them (the
// design's sizes grown by its font), the first card selected when asked.
MIPCardRoom::Scene fiveLesions(QSizeF pane, bool firstSelected = false)
{
    MIPCardRoom::Scene scene;
    scene.rows = 4;
    scene.pane = pane;
    for (int i = 0; i < 5; ++i)
        scene.cards.push_back({QSizeF(118, 87) * 1.28, QSizeF(135, 19) * 1.28, false, firstSelected && i == 0, {}});
    // The body stands in the middle, 160 points wide; the lesions at four heights.
    const double middle = pane.width() / 2;
    scene.image = QRectF(middle - 80, 60, 160, pane.height() - 110);
    for (const double y : {110.0, 170.0, 230.0, 290.0, 330.0})
        scene.lesions.push_back(QRectF(middle - 50, y - 8, 100, 16));
    return scene;
}

double imageCovered(const std::vector<MIPCardRoom::Placed> &placed, const QRectF &image)
{
    double covered = 0;
    for (const MIPCardRoom::Placed &card : placed)
        covered += card.frame.intersected(image).width() * card.frame.intersected(image).height();
    return covered / (image.width() * image.height());
}

} // namespace

// The projection panes of the two-row grids, where the columns of the
// layout covered the image and its lesions: the cards collapse until they
// cover at most a third of the image (all of them collapsed cover not much
// more), and stand off every lesion.
TEST(MIPCardRoom, FiveCardsLeaveTheImageAndItsLesionsInEveryTwoRowGrid)
{
    struct Case {
        const char *grid;
        QSizeF pane;
    };
    for (const Case &c : {Case{"2 x 2", {454, 404}}, Case{"2 x 3", {300, 404}}, Case{"2 x 4", {227, 404}}}) {
        const MIPCardRoom::Scene scene = fiveLesions(c.pane);
        // What the columns alone do.
        std::vector<QSizeF> sizes;
        for (const MIPCardRoom::Card &card : scene.cards)
            sizes.push_back(card.expanded);
        const std::vector<std::optional<QPointF>> anchors(sizes.size());
        std::vector<MIPCardRoom::Placed> columns;
        for (const QRectF &frame : MIPCalloutLayout::layout(sizes, anchors, scene.rows, c.pane.width(), c.pane.height()))
            columns.push_back({frame, false, false});
        const bool onLesion = std::any_of(columns.begin(), columns.end(), [&](const MIPCardRoom::Placed &card) {
            return std::any_of(scene.lesions.begin(), scene.lesions.end(),
                               [&](const QRectF &lesion) { return card.frame.intersects(lesion); });
        });
        EXPECT_TRUE(onLesion || imageCovered(columns, scene.image) > 1.0 / 3)
            << c.grid << ": the columns bury the image";

        const std::vector<MIPCardRoom::Placed> placed = MIPCardRoom::arrange(scene);
        ASSERT_EQ(placed.size(), 5u) << c.grid;
        const bool allCollapsed = std::all_of(placed.begin(), placed.end(),
                                              [](const MIPCardRoom::Placed &card) { return card.collapsed; });
        EXPECT_TRUE(allCollapsed || imageCovered(placed, scene.image) <= 1.0 / 3 + 1e-9) << c.grid;
        EXPECT_LE(imageCovered(placed, scene.image), 0.4) << c.grid;
        const QRectF area = MIPCalloutLayout::area(scene.rows, c.pane.width(), c.pane.height());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            for (const QRectF &lesion : scene.lesions)
                EXPECT_FALSE(placed[i].frame.intersects(lesion)) << c.grid << ": card " << i << " on a lesion";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(placed[i].frame.intersects(placed[j].frame)) << c.grid << ": cards " << j << ", " << i;
            EXPECT_TRUE(area.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(placed[i].frame)) << c.grid;
            EXPECT_EQ(placed[i].crowded, placed[i].collapsed) << c.grid;
        }
    }
}

TEST(MIPCardRoom, CardsCollapseLastFirstAndASelectedOrPlacedCardLast)
{
    // A wide pane with room for the columns beside the body: nothing collapses.
    MIPCardRoom::Scene scene = fiveLesions({900, 404});
    for (const MIPCardRoom::Placed &card : MIPCardRoom::arrange(scene))
        EXPECT_FALSE(card.collapsed);

    // Crowded: the later cards collapse first, a selected one last.
    scene = fiveLesions({454, 404}, true);
    std::vector<MIPCardRoom::Placed> placed = MIPCardRoom::arrange(scene);
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_TRUE(placed[4].collapsed);
    for (std::size_t i = 1; i + 1 < placed.size(); ++i)
        EXPECT_TRUE(!placed[i].collapsed || placed[i + 1].collapsed) << "a later card expanded after " << i;
    const bool anyOtherExpanded = std::any_of(placed.begin() + 1, placed.end(),
                                              [](const MIPCardRoom::Placed &card) { return !card.collapsed; });
    EXPECT_TRUE(!placed[0].collapsed || !anyOtherExpanded) << "the selected card collapses after the others";

    // A card the user collapsed is not crowded; one the user placed stays expanded.
    scene = fiveLesions({227, 404});
    scene.cards[1].userCollapsed = true;
    scene.cards[2].anchor = QPointF(0.5, 0.9);
    placed = MIPCardRoom::arrange(scene);
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_TRUE(placed[1].collapsed);
    EXPECT_FALSE(placed[1].crowded);
    EXPECT_FALSE(placed[2].collapsed);
    EXPECT_TRUE(placed[3].crowded);
}

TEST(MIPCardRoom, ASweepIsWhatAPointTakesOverAWholeTurn)
{
    Camera camera = tableCamera(); // 200 × 200 points, 1 mm a point, centred on the origin
    camera.right = {1, 0, 0};
    camera.down = {0, 0, -1};
    camera.normal = {0, 1, 0};
    camera.scale = 2;
    // 30 mm from the axis and 10 mm above the centre, radius 4 mm: 17
    // points either side of the middle, 2 points above and below its height.
    const QRectF band = MIPCardRoom::sweep(camera, {18, 24, 10}, 4);
    EXPECT_NEAR(band.left(), 100 - 17, 1e-5);
    EXPECT_NEAR(band.right(), 100 + 17, 1e-5);
    EXPECT_NEAR(band.center().y(), 100 - 5, 1e-5);
    EXPECT_NEAR(band.height(), 4, 1e-5);
    // A point on the axis takes its own place only.
    const QRectF onAxis = MIPCardRoom::sweep(camera, {0, 0, -20}, 0);
    EXPECT_NEAR(onAxis.width(), 0, 1e-6);
    EXPECT_NEAR(onAxis.top(), 110, 1e-5);
}
