#include "measure/MIPCalloutLayout.h"

#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace viewtest;

namespace {

const std::vector<QSizeF> threeCallouts(3, QSizeF(100, 30));

std::vector<QRectF> layout(const std::vector<QSizeF> &sizes, double width, double height,
                           const std::vector<std::optional<QPointF>> &anchors = {}, int rows = 2)
{
    return MIPCalloutLayout::layout(sizes, anchors, rows, width, height);
}

void expectFrames(const std::vector<QRectF> &actual, const std::vector<QRectF> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "callout " << i);
        expectRect(actual[i], expected[i], 1e-9);
    }
}

} // namespace

TEST(MIPCalloutLayout, OneColumnAtFullSizeWhenItFits)
{
    // Layout area (57, 46) to (292.5, 146): exactly three callouts high.
    expectFrames(layout(threeCallouts, 300, 180),
                 {{192.5, 46, 100, 30}, {192.5, 81, 100, 30}, {192.5, 116, 100, 30}});
}

TEST(MIPCalloutLayout, SecondColumnAtTheLeftWhenTheAreaIsLower)
{
    // 90 points high: two in the right column, the third at the left, at full size.
    expectFrames(layout(threeCallouts, 300, 170), {{192.5, 46, 100, 30}, {192.5, 81, 100, 30}, {57, 46, 100, 30}});
}

TEST(MIPCalloutLayout, ScaledDownTogetherWhenTwoColumnsDoNotFit)
{
    // Area 44 points high: two columns of 65 points scale by 44 / 65, the
    // later split winning the tie.
    const double s = 44.0 / 65;
    expectFrames(layout(threeCallouts, 300, 120), {{292.5 - 100 * s, 46, 100 * s, 30 * s},
                                                   {292.5 - 100 * s, 46 + 35 * s, 100 * s, 30 * s},
                                                   {57, 46, 100 * s, 30 * s}});
    // More overlay rows push the area down: 4 rows clear 74 points.
    const auto lower = layout(threeCallouts, 300, 300, {}, 4);
    ASSERT_EQ(lower.size(), 3u);
    EXPECT_DOUBLE_EQ(lower[0].top(), 74);
}

TEST(MIPCalloutLayout, AnchoredCalloutsMoveToTheNearestFreePlace)
{
    // Callout 0 wants its centre at (75, 144): the nearest origin inside the
    // area is (57, 116), free of the two others.
    expectFrames(layout(threeCallouts, 300, 180, {QPointF(0.25, 0.8)}),
                 {{57, 116, 100, 30}, {192.5, 81, 100, 30}, {192.5, 116, 100, 30}});
    // Callout 1 wants the same place afterwards and sees callout 0 there.
    expectFrames(layout(threeCallouts, 300, 180, {QPointF(0.25, 0.8), QPointF(0.25, 0.8)}),
                 {{57, 116, 100, 30}, {57, 81, 100, 30}, {192.5, 116, 100, 30}});
    // Wanted half a point left of callout 1: a callout keeps more than its
    // scale (1 point) from the others, so it stands off by the 5-point gap.
    expectFrames(layout(threeCallouts, 300, 180, {QPointF(142.0 / 300, 96.0 / 180)}),
                 {{87.5, 81, 100, 30}, {192.5, 81, 100, 30}, {192.5, 116, 100, 30}});
    // Anchors beyond the callouts and non-finite anchors are ignored.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expectFrames(layout(threeCallouts, 300, 180, {std::nullopt, QPointF(nan, 0.5), std::nullopt, QPointF(0, 0)}),
                 {{192.5, 46, 100, 30}, {192.5, 81, 100, 30}, {192.5, 116, 100, 30}});
}

TEST(MIPCalloutLayout, EmptyForNoCalloutsOrNoPane)
{
    EXPECT_TRUE(layout(threeCallouts, 0, 180).empty());
    EXPECT_TRUE(layout(threeCallouts, 300, -1).empty());
    EXPECT_TRUE(layout(threeCallouts, std::numeric_limits<double>::quiet_NaN(), 180).empty());
    EXPECT_TRUE(layout({}, 300, 180).empty());
}
