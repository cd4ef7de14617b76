#include "mar/MARBodyMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using MARMorphology::ByteMask;
using MARMorphology::ShaftSection;

namespace {

// A 64 × 64 slice at 1 mm: air with a round body of soft tissue (radius 25 mm,
// centred), with values set pixel by pixel on top.
struct TestSlice {
    std::int64_t width = 64;
    std::int64_t height = 64;
    std::vector<float> values;

    explicit TestSlice(float bodyHU = 40.0f, float radius = 25.0f)
        : values(std::size_t(width * height), -1000.0f)
    {
        for (std::int64_t r = 0; r < height; ++r)
            for (std::int64_t c = 0; c < width; ++c)
                if (std::hypot(float(c) - 31.5f, float(r) - 31.5f) <= radius)
                    at(c, r) = bodyHU;
    }
    float &at(std::int64_t column, std::int64_t row) { return values[std::size_t(row * width + column)]; }
    std::int64_t index(std::int64_t column, std::int64_t row) const { return row * width + column; }
    void block(std::int64_t column, std::int64_t row, std::int64_t columns, std::int64_t rows, float hu)
    {
        for (std::int64_t r = row; r < row + rows; ++r)
            for (std::int64_t c = column; c < column + columns; ++c)
                at(c, r) = hu;
    }
    std::optional<MARBodyMask> mask(Vec2 spacing = {1, 1}) const
    {
        return MARBodyMask::make(values.data(), std::int64_t(values.size()), width, height, spacing);
    }
};

std::int64_t count(const ByteMask &mask)
{
    std::int64_t n = 0;
    for (const std::uint8_t v : mask)
        n += v != 0;
    return n;
}

} // namespace

// --- Construction -------------------------------------------------------------

TEST(MARBodyMaskConstruction, GivesNoMaskForSlicesItCannotDescribe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    TestSlice metal;
    metal.block(30, 30, 4, 3, 3000);
    TestSlice noMetal;
    noMetal.block(30, 30, 4, 3, 2100); // not above the threshold
    const TestSlice air(-1000.0f);
    const std::vector<float> tiny(4, 3000.0f);

    EXPECT_FALSE(MARBodyMask::make(tiny.data(), 4, 2, 2, {1, 1})) << "2 × 2";
    EXPECT_FALSE(MARBodyMask::make(metal.values.data(), 64 * 64 - 1, 64, 64, {1, 1})) << "count mismatch";
    for (const Vec2 spacing : {Vec2{0, 1}, Vec2{1, 0}, Vec2{infinity, 1}, Vec2{1, nan}, Vec2{-1, 1}})
        EXPECT_FALSE(metal.mask(spacing)) << spacing.x << ", " << spacing.y;
    EXPECT_FALSE(air.mask()) << "air only";
    EXPECT_FALSE(noMetal.mask()) << "nothing above 2100 HU";
    EXPECT_TRUE(metal.mask()) << "the same slice with a 12-pixel implant";
}

TEST(MARBodyMaskConstruction, BodyStartsAtMinus600HU)
{
    TestSlice slice(-600.0f);
    slice.block(30, 30, 4, 3, 3000);
    const auto mask = slice.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->body[std::size_t(slice.index(31, 20))], 1);
    EXPECT_EQ(mask->body[std::size_t(slice.index(2, 2))], 0);

    TestSlice below(-600.5f);
    below.block(30, 30, 4, 3, 3000);
    EXPECT_FALSE(below.mask()) << "no body, so no core inside one";
}

TEST(MARBodyMaskConstruction, MetalThresholdIs2500OnlyAboveIt)
{
    const struct {
        float peak;
        float metalHU;
    } cases[] = {{2500.0f, 2100.0f}, {2500.5f, 2500.0f}, {3000.0f, 2500.0f}};
    for (const auto &c : cases) {
        TestSlice slice;
        slice.block(30, 30, 4, 3, 2300);
        slice.at(31, 31) = c.peak;
        const auto mask = slice.mask();
        if (c.metalHU == 2100.0f) {
            ASSERT_TRUE(mask) << c.peak;
            EXPECT_EQ(mask->metalHU, 2100.0f);
            EXPECT_EQ(count(mask->implant), 12);
        } else {
            // Above 2500 only the peak pixel is metal: no 12-pixel core.
            EXPECT_FALSE(mask) << c.peak;
        }
    }
    TestSlice dense;
    dense.block(30, 30, 4, 3, 3000);
    EXPECT_EQ(dense.mask()->metalHU, 2500.0f);
}

TEST(MARBodyMaskConstruction, ImplantCoresNeedTwelveConnectedPixelsDeepInside)
{
    TestSlice twelve;
    twelve.block(30, 30, 4, 3, 3000);
    const auto mask = twelve.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(count(mask->implant), 12);
    for (std::int64_t r = 30; r < 33; ++r)
        for (std::int64_t c = 30; c < 34; ++c)
            EXPECT_EQ(mask->implant[std::size_t(twelve.index(c, r))], 1);
    ASSERT_EQ(mask->compactCores.size(), 1u);
    EXPECT_TRUE(mask->nativeShafts.empty());

    TestSlice eleven = twelve;
    eleven.at(33, 32) = 40;
    EXPECT_FALSE(eleven.mask()) << "an 11-pixel blob is only a fragment";

    // Two 6-pixel pieces touching at a corner are one core.
    TestSlice diagonal;
    diagonal.block(26, 28, 3, 2, 3000);
    diagonal.block(29, 30, 3, 2, 3000);
    const auto joined = diagonal.mask();
    ASSERT_TRUE(joined);
    EXPECT_EQ(count(joined->implant), 12);
    ASSERT_EQ(joined->compactCores.size(), 1u);
    EXPECT_EQ(joined->compactCores[0].size(), 12u);
}

TEST(MARBodyMaskConstruction, MetalAtTheSkinOrOutsideTheBodyIsNoImplant)
{
    TestSlice skin;
    skin.block(54, 30, 4, 3, 3000); // reaches the edge of the 25 mm body
    EXPECT_FALSE(skin.mask());

    TestSlice outside;
    outside.block(2, 2, 4, 3, 3000);
    EXPECT_FALSE(outside.mask());

    // The body around an implant includes the implant pixels themselves.
    TestSlice inside;
    inside.block(30, 30, 4, 3, 3000);
    const auto mask = inside.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->body[std::size_t(inside.index(31, 31))], 1);
}

TEST(MARBodyMaskConstruction, HolesInsideTheBodyAreFilledButOutsideObjectsNot)
{
    TestSlice slice;
    slice.block(28, 22, 6, 6, -1000); // an air pocket inside (bowel gas)
    slice.block(30, 34, 4, 3, 3000);
    // A separate small object away from the body (the table, a cable).
    slice.block(2, 60, 20, 2, 40);
    const auto mask = slice.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->body[std::size_t(slice.index(30, 24))], 1) << "the pocket belongs to the body";
    EXPECT_EQ(mask->body[std::size_t(slice.index(10, 61))], 0) << "the strip does not";
}

TEST(MARBodyMaskConstruction, StraightCoresAreShaftsWithEndPixels)
{
    TestSlice line;
    line.block(25, 31, 13, 1, 3000);
    const auto mask = line.mask();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->nativeShafts.size(), 1u);
    EXPECT_TRUE(mask->compactCores.empty());
    EXPECT_EQ(mask->shaftAxes.size(), 13u);
    EXPECT_EQ(mask->shaftAxes.at(line.index(30, 31)), (Vec2{1, 0}));
    std::set<std::int64_t> ends;
    for (const std::int64_t c : {25, 26, 27, 28, 34, 35, 36, 37})
        ends.insert(line.index(c, 31));
    EXPECT_EQ(mask->terminalPixels, ends);
    // With a shaft the display protection exists; no rod, so no rod neighbourhood.
    EXPECT_EQ(mask->screwDisplayProtection.size(), line.values.size());
    EXPECT_EQ(mask->screwDisplayProtection[std::size_t(line.index(31, 36))], 1.0f);
    EXPECT_EQ(count(mask->rodNeighborhood), 0);

    TestSlice diamond;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::abs(dx) + std::abs(dy) <= 2)
                diamond.at(31 + dx, 31 + dy) = 3000;
    const auto compact = diamond.mask();
    ASSERT_TRUE(compact);
    EXPECT_TRUE(compact->nativeShafts.empty());
    ASSERT_EQ(compact->compactCores.size(), 1u);
    EXPECT_EQ(compact->compactCores[0].size(), 13u);
    EXPECT_TRUE(compact->terminalPixels.empty());
    EXPECT_TRUE(compact->screwDisplayProtection.empty());
    EXPECT_TRUE(compact->rodNeighborhood.empty());
}

TEST(MARBodyMaskConstruction, FragmentsBesideAShaftTakeItsAxis)
{
    TestSlice slice;
    slice.block(25, 31, 13, 1, 3000);
    slice.block(30, 33, 2, 1, 3000); // two rows below the shaft: a thread fragment
    slice.block(31, 20, 2, 1, 3000); // eleven rows away: no shaft near
    const auto mask = slice.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->threadFragmentAxes.size(), 2u);
    EXPECT_EQ(mask->threadFragmentAxes.at(slice.index(30, 33)), (Vec2{1, 0}));
    EXPECT_EQ(mask->threadFragmentAxes.count(slice.index(31, 20)), 0u);
    // Fragments are metal but not implant.
    EXPECT_EQ(mask->implant[std::size_t(slice.index(30, 33))], 0);
    EXPECT_EQ(mask->taperDistanceSquared[std::size_t(slice.index(30, 33))], 0);
}

TEST(MARBodyMaskConstruction, DistanceMapsMeasureFromImplantAndFromAnyMetal)
{
    TestSlice slice;
    slice.block(30, 30, 4, 3, 3000);
    slice.at(31, 20) = 3000; // a lone metal pixel, not an implant
    const auto mask = slice.mask();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->distanceSquared[std::size_t(slice.index(31, 27))], 9);
    EXPECT_EQ(mask->distanceSquared[std::size_t(slice.index(31, 20))], 26);
    EXPECT_EQ(mask->taperDistanceSquared[std::size_t(slice.index(31, 22))], 4);
    EXPECT_EQ(mask->taperDistanceSquared[std::size_t(slice.index(31, 45))], 101);
}

// --- Adoption of the shafts of adjacent slices --------------------------------

namespace {

// A 12-pixel core (4 columns × 3 rows at rows 30…32) starting at `column`,
// and an adjacent slice's shaft of 40 points (columns 10…29, rows 30…31).
struct AdoptionCase {
    TestSlice slice;
    ShaftSection shaft;
    explicit AdoptionCase(std::int64_t column)
    {
        slice.block(column, 30, 4, 3, 3000);
        std::vector<std::int64_t> points;
        for (std::int64_t r = 30; r <= 31; ++r)
            for (std::int64_t c = 10; c <= 29; ++c)
                points.push_back(slice.index(c, r));
        shaft = ShaftSection::make(points, slice.width, {1, 0}, {1, 1});
    }
};

} // namespace

TEST(MARBodyMaskAdoption, ACoreContinuingAShaftEndBecomesItsTip)
{
    AdoptionCase tip(26); // mean column 27.5: u = 0.92
    auto mask = tip.slice.mask();
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->compactCores.size(), 1u);
    ASSERT_TRUE(mask->screwDisplayProtection.empty());

    mask->adoptNeighborShafts({tip.shaft}, 64, 64, {1, 1});
    EXPECT_EQ(mask->shaftAxes.size(), 12u);
    EXPECT_EQ(mask->terminalPixels.size(), 12u);
    EXPECT_EQ(mask->shaftAxes.at(tip.slice.index(27, 31)), (Vec2{1, 0}));
    EXPECT_EQ(mask->compactCores.size(), 1u) << "the list itself stays";
    // The protection is computed now, and the adopted core is no rod.
    ASSERT_EQ(mask->screwDisplayProtection.size(), tip.slice.values.size());
    EXPECT_EQ(mask->screwDisplayProtection[std::size_t(tip.slice.index(27, 36))], 1.0f);
    EXPECT_EQ(count(mask->rodNeighborhood), 0);
}

TEST(MARBodyMaskAdoption, ACoreInTheMiddleOfAShaftStaysARod)
{
    AdoptionCase middle(18); // mean column 19.5: u = 0.5
    auto mask = middle.slice.mask();
    ASSERT_TRUE(mask);
    mask->adoptNeighborShafts({middle.shaft}, 64, 64, {1, 1});
    EXPECT_TRUE(mask->shaftAxes.empty());
    EXPECT_TRUE(mask->terminalPixels.empty());
    EXPECT_TRUE(mask->screwDisplayProtection.empty());
}

TEST(MARBodyMaskAdoption, NeedsAShaftTwiceTheCoreThatCoversTwoThirdsOfIt)
{
    AdoptionCase tip(26);
    // Only one row of the shaft overlaps the core: 4 of 12 pixels.
    std::vector<std::int64_t> thin;
    for (std::int64_t c = 0; c <= 29; ++c)
        thin.push_back(tip.slice.index(c, 32));
    const ShaftSection thinShaft = ShaftSection::make(thin, 64, {1, 0}, {1, 1});
    auto mask = tip.slice.mask();
    ASSERT_TRUE(mask);
    mask->adoptNeighborShafts({thinShaft}, 64, 64, {1, 1});
    EXPECT_TRUE(mask->shaftAxes.empty());
}

// --- Slice images --------------------------------------------------------------

namespace {

// A hand-made mask over a small slice: every field set directly, so that one
// rule can be probed at a time.
struct HandMask {
    std::int64_t width;
    std::int64_t height;
    MARBodyMask mask;
    std::vector<float> uncorrected;

    HandMask(std::int64_t width, std::int64_t height, float fill = 40.0f)
        : width(width), height(height), uncorrected(std::size_t(width * height), fill)
    {
        const auto n = std::size_t(width * height);
        mask.body.assign(n, 1);
        mask.implant.assign(n, 0);
        mask.distanceSquared.assign(n, 26);
        mask.taperDistanceSquared.assign(n, 101);
    }
    std::size_t index(std::int64_t column, std::int64_t row) const { return std::size_t(row * width + column); }
    void implantAt(std::int64_t column, std::int64_t row)
    {
        mask.implant[index(column, row)] = 1;
        mask.distanceSquared[index(column, row)] = 0;
        mask.taperDistanceSquared[index(column, row)] = 0;
        uncorrected[index(column, row)] = 3000;
    }
    std::vector<float> finished(std::vector<float> corrected) const
    {
        mask.finish(uncorrected.data(), std::int64_t(uncorrected.size()), corrected.data(), width, height);
        return corrected;
    }
};

} // namespace

TEST(MARSliceImages, MaskedSliceIsAirOutsideTheBody)
{
    HandMask hand(4, 3);
    hand.mask.body.assign(12, 0);
    hand.mask.body[5] = 1;
    const std::vector<float> masked = hand.mask.maskedHU(hand.uncorrected.data(), 12);
    for (std::size_t i = 0; i < masked.size(); ++i)
        EXPECT_EQ(masked[i], i == 5 ? 40.0f : -1000.0f);
}

TEST(MARSliceImages, ImplantPixelsTakeTheUpperMedianOfTissueTwoToFivePixelsAway)
{
    HandMask hand(7, 7);
    hand.implantAt(3, 3);
    const auto sample = [&](std::int64_t column, std::int64_t row, std::uint8_t distance, float hu) {
        hand.mask.distanceSquared[hand.index(column, row)] = distance;
        hand.uncorrected[hand.index(column, row)] = hu;
    };
    sample(0, 0, 4, 10);    // used
    sample(6, 6, 25, 20);   // used
    sample(0, 6, 3, -500);  // too close
    sample(6, 0, 26, -500); // too far
    sample(3, 0, 9, 2200);  // metal (above metalHU 2100)
    sample(0, 3, 9, std::numeric_limits<float>::quiet_NaN());
    sample(6, 3, 9, -800);
    hand.mask.body[hand.index(6, 3)] = 0; // outside the body
    // Everything else keeps distance 26 and is not used.
    const std::vector<float> image = hand.mask.projectionImage(hand.uncorrected.data(), 7, 7);
    EXPECT_EQ(image[hand.index(3, 3)], 20.0f) << "samples {10, 20}: the upper median";
    EXPECT_EQ(image[hand.index(6, 3)], -1000.0f) << "masked outside the body";
}

TEST(MARSliceImages, ImplantPixelsWithoutTissueTakeAConnectedValueOr40)
{
    HandMask hand(12, 7);
    hand.implantAt(3, 3); // has a sample in column 0, which (4, 3)'s window misses
    hand.implantAt(4, 3);
    hand.implantAt(10, 3); // alone, nothing usable around it
    hand.mask.distanceSquared[hand.index(0, 3)] = 9;
    hand.uncorrected[hand.index(0, 3)] = -70;
    const std::vector<float> image = hand.mask.projectionImage(hand.uncorrected.data(), 12, 7);
    EXPECT_EQ(image[hand.index(3, 3)], -70.0f);
    EXPECT_EQ(image[hand.index(4, 3)], -70.0f);
    EXPECT_EQ(image[hand.index(10, 3)], 40.0f);
}

// --- Finishing ------------------------------------------------------------------

TEST(MARSliceFinish, OutsideTheBodyAndAtMetalTheSliceStaysUncorrected)
{
    HandMask hand(5, 1, 100.0f);
    hand.mask.body[0] = 0;
    hand.mask.taperDistanceSquared[1] = 0;
    hand.mask.taperDistanceSquared[2] = 1;
    hand.mask.taperDistanceSquared[3] = 2;
    hand.mask.distanceSquared[3] = 2;
    const std::vector<float> out = hand.finished({300, 300, 300, 300, 300});
    EXPECT_EQ(out[0], 100.0f);
    EXPECT_EQ(out[1], 100.0f);
    EXPECT_EQ(out[2], 100.0f);
    EXPECT_NE(out[3], 100.0f) << "t = 2 may change";
    EXPECT_EQ(out[4], 300.0f) << "farther than 10 pixels the correction stands";
}

TEST(MARSliceFinish, NothingDarkerWithinTenPixelsAndGainFadesInOverFive)
{
    const struct {
        const char *label;
        std::uint8_t t;
        float uncorrected;
        float corrected;
        float expected;
    } cases[] = {
        {"darkened at t = 50", 50, 100, 0, 100},
        {"darkened at t = 100", 100, 100, 0, 100},
        {"darkened at t = 101", 101, 100, 0, 0},
        {"brightened at t = 50", 50, 100, 180, 180},
        {"t = 9: w = 0.5", 9, -50, 50, 0},
        {"t = 25: w = 1", 25, -50, 50, 50},
        {"t = 4: w = 0.15625", 4, 0, 64, 10},
    };
    for (const auto &c : cases) {
        HandMask hand(1, 1, c.uncorrected);
        hand.mask.taperDistanceSquared[0] = c.t;
        EXPECT_FLOAT_EQ(hand.finished({c.corrected})[0], c.expected) << c.label;
    }
}

TEST(MARSliceFinish, ScrewProtectionPullsDarkenedPixelsBack)
{
    const struct {
        float protection;
        float expected;
    } cases[] = {{1.0f, 100.0f}, {0.5f, 50.0f}, {0.0f, 0.0f}};
    for (const auto &c : cases) {
        HandMask hand(1, 1, 100.0f);
        hand.mask.screwDisplayProtection = {c.protection};
        hand.mask.rodNeighborhood = {0};
        EXPECT_FLOAT_EQ(hand.finished({0.0f})[0], c.expected) << c.protection;
        // Brightening is not held back.
        EXPECT_FLOAT_EQ(hand.finished({150.0f})[0], 150.0f) << c.protection;
    }
}

TEST(MARSliceFinish, DarkGapsUseTissueTwoToFivePixelsFromTheImplant)
{
    // Pixel (3, 3) lies in a dark gap: −300 HU, t = 4 pixels² from the implant
    // (nearest metal is implant). It is a sample itself; three tissue samples
    // at −250 HU are always usable; a fifth, probed pixel decides whether the
    // gap term applies (it needs five samples).
    const struct {
        const char *label;
        std::uint8_t distance;
        float hu;
        bool used;
    } cases[] = {
        {"at 4", 4, -250, true},  {"at 25", 25, -250, true}, {"at 3", 3, -250, false},
        {"at 26", 26, -250, false}, {"metal", 9, 2200, false},
    };
    for (const auto &c : cases) {
        HandMask hand(7, 7, 0.0f);
        hand.mask.body.assign(49, 1);
        for (std::uint8_t &d : hand.mask.distanceSquared)
            d = 1; // not usable
        hand.uncorrected[hand.index(3, 3)] = -300;
        hand.mask.distanceSquared[hand.index(3, 3)] = 4;
        hand.mask.taperDistanceSquared[hand.index(3, 3)] = 4;
        for (const auto &[column, row] : {std::pair{0, 0}, {6, 0}, {0, 6}}) {
            hand.mask.distanceSquared[hand.index(column, row)] = 9;
            hand.uncorrected[hand.index(column, row)] = -250;
        }
        hand.mask.distanceSquared[hand.index(3, 0)] = c.distance;
        hand.uncorrected[hand.index(3, 0)] = c.hu;
        std::vector<float> corrected = hand.uncorrected;
        corrected[hand.index(3, 3)] = -100; // the correction lifted it by 200
        const float out = hand.finished(corrected)[hand.index(3, 3)];
        // G = 2: w = 0.15625, h = 31.25; with the gap term (samples −300 and
        // four of −250: M = −250, D = 50, F = 1, su = 1) h += 0.84375 × 50.
        const float expected = c.used ? -300.0f + 31.25f + 0.84375f * 50.0f : -300.0f + 31.25f;
        EXPECT_FLOAT_EQ(out, expected) << c.label;
    }
}

TEST(MARSliceFinish, BesideAShaftTheGapIsLiftedTowardTheTissueAlongIt)
{
    // Pixel (8, 8) lies in a dark gap (−300 HU, lifted by the correction to
    // −100) three pixels from a shaft pixel at (8, 5) whose axis is (1, 0.5).
    // Stepping along the axis from (8, 8) visits (8 ± n(k), 8 ± n(k / 2)),
    // halves rounded away from zero: (9, 9), (10, 9), (11, 10), (12, 10),
    // (13, 11), (14, 11) forward and the mirror backward. Those pixels hold
    // tissue at the same distance from metal.
    const struct {
        const char *label;
        float forwardTissue;
        bool ringHasForeignMetal;
        float expected;
    } cases[] = {
        // Without the along-shaft term: h = 0.5 × 200 + 0.5 × min(250, 200) = 200.
        // With it: Q = 250, X = 1, Y = 1, Z = min(250 − 200, 200) = 50.
        {"both sides agree", -50, false, -50},
        {"the sides differ by 180 HU or more", 200, false, -100},
        {"other metal on the ring", -50, true, -100},
    };
    for (const auto &c : cases) {
        HandMask hand(17, 17, 0.0f);
        hand.mask.body.assign(17 * 17, 1);
        const auto steps = [&](int sign, float tissue) {
            for (int k = 1; k <= 6; ++k) {
                const auto away = [](float v) { return int(std::round(v)); };
                const std::size_t at = hand.index(8 + sign * k, 8 + away(float(sign) * 0.5f * float(k)));
                hand.mask.taperDistanceSquared[at] = 9;
                hand.mask.distanceSquared[at] = 9;
                hand.uncorrected[at] = tissue;
            }
        };
        steps(-1, -50);
        steps(1, c.forwardTissue);
        // Rounding halves to even would step onto these: no usable tissue.
        for (const auto &[column, row] : {std::pair{9, 8}, {7, 8}, {13, 10}, {3, 6}})
            hand.mask.body[hand.index(column, row)] = 0;
        const std::size_t gap = hand.index(8, 8);
        hand.uncorrected[gap] = -300;
        hand.mask.taperDistanceSquared[gap] = 9;
        hand.mask.distanceSquared[gap] = 9;
        hand.mask.taperDistanceSquared[hand.index(8, 5)] = 0;
        hand.mask.shaftAxes[std::int64_t(hand.index(8, 5))] = Vec2{1, 0.5f};
        if (c.ringHasForeignMetal)
            hand.mask.taperDistanceSquared[hand.index(11, 8)] = 0;
        std::vector<float> corrected = hand.uncorrected;
        corrected[gap] = -100;
        // The dark-gap samples: the gap itself and the six steps within the
        // 7 × 7 window (median −50 in every case, so D = 250).
        EXPECT_FLOAT_EQ(hand.finished(corrected)[gap], c.expected) << c.label;
    }
}

TEST(MARSliceFinish, HaloAtAShaftEndIsHeldToWhatItsDarkNeighboursGained)
{
    // Terminal pixel at (2, 2); soft tissue at (4, 2) brightened from 40 to
    // 100 HU next to air at (5, 2) that gained only 10 HU.
    HandMask hand(8, 5);
    hand.mask.terminalPixels = {std::int64_t(hand.index(2, 2))};
    hand.uncorrected[hand.index(5, 2)] = -1000;
    std::vector<float> corrected = hand.uncorrected;
    corrected[hand.index(4, 2)] = 100;
    corrected[hand.index(5, 2)] = -990;
    // Every pixel lies farther than 10 pixels from metal (t = 101), so the
    // blend leaves the gain alone and only the guard acts.
    const std::vector<float> out = hand.finished(corrected);
    EXPECT_FLOAT_EQ(out[hand.index(4, 2)], 50.0f);
    EXPECT_FLOAT_EQ(out[hand.index(5, 2)], -990.0f);

    // Without terminal pixels nothing is held back.
    hand.mask.terminalPixels.clear();
    EXPECT_FLOAT_EQ(hand.finished(corrected)[hand.index(4, 2)], 100.0f);
    // A neighbour that lost value clears the gain the candidate keeps.
    hand.mask.terminalPixels = {std::int64_t(hand.index(2, 2))};
    corrected[hand.index(5, 2)] = -1010;
    EXPECT_FLOAT_EQ(hand.finished(corrected)[hand.index(4, 2)], 40.0f);
}

TEST(MARSliceFinish, WithinTenPixelsOfMetalTheFinishedSliceIsNeverDarker)
{
    // A real mask: a rod in a body, and a correction that darkens and
    // brightens in a checkerboard.
    TestSlice slice;
    slice.block(29, 29, 4, 4, 3000);
    const auto mask = slice.mask();
    ASSERT_TRUE(mask);
    std::vector<float> corrected = slice.values;
    for (std::size_t i = 0; i < corrected.size(); ++i)
        corrected[i] += (i + i / 64) % 2 ? 80.0f : -80.0f;
    mask->finish(slice.values.data(), std::int64_t(slice.values.size()), corrected.data(), 64, 64);
    for (std::size_t i = 0; i < corrected.size(); ++i) {
        if (mask->body[i] == 0 || mask->taperDistanceSquared[i] <= 1)
            EXPECT_EQ(corrected[i], slice.values[i]) << i;
        else if (mask->taperDistanceSquared[i] <= 100)
            EXPECT_GE(corrected[i], slice.values[i]) << i;
    }
}
