/*
 * Tests the slice correction from the detector layout to the finished image, on small drawn
 * volumes and on a phantom with two rods. The tests of slice choice build a TestVolume, pass its
 * input through correct() and compare what that collects: slices, progress, pipeline slot and
 * error text. The phantom tests use runPhantom(), which scans with one pipeline, corrects through
 * a slot of its own and keeps the truth beside both images. A slot starts empty and is filled when
 * a slice first needs the pipeline, so an empty one shows that no reconstruction was begun.
 */
#include "mar/MARSlicePipeline.h"

#include "base/Cancelled.h"
#include "support/ImportErrors.h"
#include "support/MARPhantom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using dicomtest::errorOf;
using martest::Phantom;

namespace {

// Compared with the thrown text in full, so rewording either message in the pipeline makes these
// tests fail.
const QString invalidIndex = QStringLiteral("Invalid CT metal slice index.");
const QString geometryRange = QStringLiteral("The CT slice geometry exceeds the MAR detector range.");

// depth slices of 64 × 64 pixels at 1 mm: a round body of soft tissue, with a
// 12-pixel implant in the slices listed in `implants`; slices in
// `outsideMetal` hold metal outside the body instead (metal, but no mask).
struct TestVolume {
    static constexpr std::int64_t size = 64;
    std::int64_t depth;
    std::vector<float> voxels;

    // The order matters: all is air at first, the body is drawn over it, and the metal goes last
    // so that the body does not cover it. With the centre at 31.5, the body spans columns 7 to 56
    // in rows 31 and 32.
    TestVolume(std::int64_t depth, std::initializer_list<std::int64_t> implants,
               std::initializer_list<std::int64_t> outsideMetal = {})
        : depth(depth), voxels(std::size_t(size * size * depth), -1000.0f)
    {
        for (std::int64_t z = 0; z < depth; ++z)
            for (std::int64_t r = 0; r < size; ++r)
                for (std::int64_t c = 0; c < size; ++c)
                    if (std::hypot(float(c) - 31.5f, float(r) - 31.5f) <= 25.0f)
                        at(c, r, z) = 40.0f;
        // The implant moves by a column with z % 3, so neighbouring slices differ: in slice 5 it
        // covers columns 31 to 34 and rows 30 to 32.
        for (const std::int64_t z : implants)
            block(29 + z % 3, 30, z, 3000.0f);
        // The nearest pixel of this block, column 4 and row 3, lies more than 39 pixels from the
        // centre, far outside the body's radius of 25.
        for (const std::int64_t z : outsideMetal)
            block(1, 1, z, 3000.0f);
    }
    // Columns run fastest, then rows, then slices: at(2, 1, 1) is value (64 + 1) × 64 + 2 = 4162.
    // Nothing checks the range.
    float &at(std::int64_t c, std::int64_t r, std::int64_t z) { return voxels[std::size_t((z * size + r) * size + c)]; }
    void block(std::int64_t column, std::int64_t row, std::int64_t z, float hu)
    {
        for (std::int64_t r = row; r < row + 3; ++r)
            for (std::int64_t c = column; c < column + 4; ++c)
                at(c, r, z) = hu;
    }
    // Passes a pointer to this volume's voxels. A temporary volume lives to the end of the full
    // expression, so it can feed correct() within the same one.
    MARSlicePipeline::Input input(std::optional<std::vector<std::int64_t>> indices) const
    {
        return MARSlicePipeline::Input::over(voxels.data(), std::int64_t(voxels.size()), size, size, depth, {1, 1},
                                             std::move(indices));
    }
};

struct Correction {
    MARSlices slices;
    std::vector<double> progress;
    MARSlicePipeline::PipelineSlot slot;
    // Reads "<no error>" when nothing was thrown, so a successful run is compared with that text
    // and not with an empty one.
    QString error;
};

Correction correct(const MARSlicePipeline::Input &input, int threads = 2)
{
    Correction run;
    // The exception is turned into text here. On a throw the slices stay empty, but progress and
    // slot keep what was reached until then, which is how the tests see whether work had begun.
    run.error = errorOf([&] {
        run.slices = MARSlicePipeline::correct(input, run.slot, threads,
                                               [&](double fraction) { run.progress.push_back(fraction); }, {});
    });
    return run;
}

// The tests compare this with ascending lists, so they count on the corrected slices being walked
// in order of index.
std::vector<std::int64_t> keys(const MARSlices &slices)
{
    std::vector<std::int64_t> out;
    for (const auto &[index, values] : slices.corrected)
        out.push_back(index);
    return out;
}

void expectProgress(const std::vector<double> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    // The fractions come from multiplying and dividing 0.92, so they are compared with a small
    // tolerance for rounding.
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
}

} // namespace

// --- Geometry ------------------------------------------------------------------

TEST(MARSliceGeometry, A512SliceAt07mmNeeds732BinsAndA2048Transform)
{
    const MARSlicePipeline::Layout layout = MARSlicePipeline::layout(512, 512, 0.7f, 0.7f);
    // The diagonal with a margin of two pixels, in bins: 514 × √2 is 726.9, rounded up to 727, and
    // 5 more make 732. The transform length 2048 is 2 to the 11th, the first power of two above 2
    // × 732 = 1464.
    EXPECT_EQ(layout.bins, 732);
    EXPECT_EQ(layout.fftSize, 2048);
    EXPECT_EQ(layout.bits, 11);
    EXPECT_EQ(layout.geometry.dimensions, (std::array<std::uint32_t, 4>{512, 512, 732, 360}));
    EXPECT_EQ(layout.geometry.sampling, (std::array<float, 4>{0.7f, 0.7f, 0.7f, 0.35f}));

    // Anisotropic pixels: the bins are as fine as the finer spacing.
    const MARSlicePipeline::Layout wide = MARSlicePipeline::layout(100, 50, 0.5f, 2.0f);
    EXPECT_EQ(wide.geometry.sampling[2], 0.5f);
    // By the numbers: the sides are 51 and 104 mm, the diagonal 115.83 mm, which is 231.66 bins of
    // 0.5 mm. Rounded up and with 5 added that makes 237.
    EXPECT_EQ(wide.bins, std::int64_t(std::ceil(std::hypot(102 * 0.5, 52 * 2.0) / 0.5)) + 5);
}

TEST(MARSliceGeometry, RefusesSlicesTheDetectorCannotCover)
{
    // NaN needs a case of its own because a comparison with it is false, so a plain test for "zero
    // or less" would let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char *label;
        std::int64_t width, height;
        float sx, sy;
    } cases[] = {
        {"spacing x 0", 512, 512, 0, 0.7f},  {"spacing y 0", 512, 512, 0.7f, 0},
        {"negative spacing", 64, 64, -1, 1}, {"NaN spacing", 64, 64, nan, 1},
        {"infinite spacing", 64, 64, 1, infinity}, {"no columns", 0, 64, 1, 1},
        {"negative rows", 64, -2, 1, 1},     {"40000 columns", 40000, 1, 1, 1},
        {"fine y spacing", 512, 512, 1, 0.001f},
    };
    // Slices can be too large by their pixel count or by their spacing: 512 pixels at 1 mm against
    // bins of 0.001 mm would take over 514000 bins.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf([&] { MARSlicePipeline::layout(c.width, c.height, c.sx, c.sy); }), geometryRange)
            << c.label;
    // The largest case accepted here: 23002 × √2 rounds up to 32530, so 32535 bins still fit,
    // while the 40000 columns above would need about 40008.
    EXPECT_EQ(errorOf([] { MARSlicePipeline::layout(23000, 23000, 1, 1); }), QStringLiteral("<no error>"));
}

TEST(MARSliceGeometry, BuffersThatCannotBeAllocatedGiveTheMemoryMessage)
{
    MARSlicePipeline::Layout impossible = MARSlicePipeline::layout(64, 64, 1, 1);
    // Set by hand after a valid layout was made, to get past the range check in layout(). The
    // product, 2 to the 62nd pixels, still fits a signed 64-bit number, but its size in bytes at
    // four per float does not.
    impossible.width = std::int64_t(1) << 31;
    impossible.height = std::int64_t(1) << 31;
    EXPECT_EQ(errorOf([&] { MARSlicePipeline::allocate(impossible); }),
              QStringLiteral("Insufficient Metal memory for the CT slice."));
}

// --- Choosing and running the slices ------------------------------------------------

TEST(MARSliceRun, CorrectsEachListedSliceOnce)
{
    const TestVolume volume(6, {1, 3, 5});
    // The list is out of order and names slice 3 twice. It counts as two slices, so progress goes
    // in halves of 0.92 and not in thirds.
    const Correction run = correct(volume.input(std::vector<std::int64_t>{5, 3, 3}));
    ASSERT_EQ(run.error, QStringLiteral("<no error>"));
    EXPECT_EQ(keys(run.slices), (std::vector<std::int64_t>{3, 5})) << "slice 1 has metal but is not listed";
    expectProgress(run.progress, {0.46, 0.92});
    ASSERT_TRUE(run.slot);
    EXPECT_EQ(run.slot->threadCount(), 2);
    for (const auto &[index, values] : run.slices.corrected)
        EXPECT_EQ(values.size(), std::size_t(64 * 64));
}

TEST(MARSliceRun, WithoutAListScansEverySliceForMetal)
{
    // Metal is found in slices 0, 3 and 4, so progress has three steps. Slices 1 and 2 have none
    // and add no step, whereas slice 4 counts although it gives no result.
    const TestVolume volume(5, {0, 3}, {4});
    const Correction run = correct(volume.input(std::nullopt));
    ASSERT_EQ(run.error, QStringLiteral("<no error>"));
    EXPECT_EQ(keys(run.slices), (std::vector<std::int64_t>{0, 3})) << "slice 4 has metal but no implant";
    expectProgress(run.progress, {0.92 / 3, 2 * 0.92 / 3, 0.92});
}

TEST(MARSliceRun, ReportsProgressAfterEveryListedSliceWithOrWithoutMask)
{
    const TestVolume volume(4, {0, 2, 3}, {1});
    const Correction run = correct(volume.input(std::vector<std::int64_t>{0, 1, 2, 3}));
    ASSERT_EQ(run.error, QStringLiteral("<no error>"));
    EXPECT_EQ(keys(run.slices), (std::vector<std::int64_t>{0, 2, 3}));
    // Four listed slices make steps of 0.92 / 4 = 0.23. Slice 1 takes its step too, so progress
    // does not stall on a slice without an implant.
    expectProgress(run.progress, {0.23, 0.46, 0.69, 0.92});
}

TEST(MARSliceRun, NothingListedReturnsAtOnceWithoutMakingThePipeline)
{
    const TestVolume volume(3, {});
    // An empty list and no list take different ways: the first has nothing to do, the second
    // searches all three slices and finds no metal. Both must end without a progress report.
    for (const auto &indices : {std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{}),
                                std::optional<std::vector<std::int64_t>>()}) {
        const Correction run = correct(volume.input(indices));
        EXPECT_EQ(run.error, QStringLiteral("<no error>"));
        EXPECT_TRUE(run.slices.corrected.empty());
        EXPECT_TRUE(run.progress.empty());
        EXPECT_FALSE(run.slot);
    }
    // Listed slices that give no mask: the pipeline is not made either.
    const Correction noMask = correct(TestVolume(2, {}, {1}).input(std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(noMask.slices.corrected.empty());
    EXPECT_FALSE(noMask.slot);
    // Unlike the empty runs above, listed slices are examined one by one and reported, even if
    // none of them leads to a correction.
    expectProgress(noMask.progress, {0.46, 0.92});
}

TEST(MARSliceRun, RefusesAnIndexOutsideTheVolumeBeforeAnyWork)
{
    // All four slices hold an implant, so any work done before the check would leave progress or a
    // pipeline behind.
    const TestVolume volume(4, {0, 1, 2, 3});
    // Valid indices are 0 to 3. In {0, 1, 4} the bad one comes last, so the whole list must be
    // checked before slice 0 is begun; the smallest 64-bit value must be refused without
    // overflowing on the way.
    for (const std::vector<std::int64_t> &indices :
         {std::vector<std::int64_t>{4}, {-1}, {0, 1, 4}, {-1, 2}, {std::numeric_limits<std::int64_t>::min()}}) {
        const Correction run = correct(volume.input(indices));
        EXPECT_EQ(run.error, invalidIndex);
        EXPECT_TRUE(run.progress.empty());
        EXPECT_FALSE(run.slot);
    }
}

TEST(MARSliceRun, RefusesInputWhoseSizeDoesNotMatchItsValues)
{
    const TestVolume volume(2, {0});
    MARSlicePipeline::Input input = volume.input(std::vector<std::int64_t>{0});
    // One value short: 8191 are stated where 64 × 64 × 2 = 8192 are needed. Reading by the
    // dimensions would run past the stated count.
    input.count -= 1;
    EXPECT_EQ(correct(input).error, QStringLiteral("Invalid CT dimensions."));
}

TEST(MARSliceRun, StopsWithCancelledWhenAskedToStop)
{
    const TestVolume volume(3, {0, 1, 2});
    // Covers both ways in, since a stop must be noticed in the run over a list as well as in the
    // search for metal.
    for (const auto &indices : {std::optional<std::vector<std::int64_t>>(std::vector<std::int64_t>{0, 1, 2}),
                                std::optional<std::vector<std::int64_t>>()}) {
        std::stop_source source;
        source.request_stop();
        MARSlicePipeline::PipelineSlot slot;
        int reports = 0;
        // Checks the exception's type and not its text, so that a stop can be told from an error.
        // The stop was requested before the call, hence no progress report is allowed.
        EXPECT_THROW(MARSlicePipeline::correct(volume.input(indices), slot, 1, [&](double) { ++reports; },
                                               source.get_token()),
                     Cancelled);
        EXPECT_EQ(reports, 0);
    }
}

// The slice's change was already weakened by its own protection and is scaled to the strongest
// neighbour's. In the first case the change is 100 - 300 = -200, the factor (1 - 0.8) / (1 - 0.5)
// = 0.4, and 300 - 80 gives 220. Weaker neighbours, a rod neighbourhood and brightened pixels
// leave the value alone. With an own protection of 1 the divisor would be 0, so that case is left
// alone too.
TEST(MARSliceRun, ProtectionOfAdjacentSlicesPullsTheCorrectionBack)
{
    const struct {
        const char *label;
        float own, previous, next;
        bool previousPresent, nextPresent;
        std::uint8_t rod;
        float corrected;
        float expected;
    } cases[] = {
        {"both neighbours", 0.5f, 0.8f, 0.3f, true, true, 0, 100, 220},
        {"next only", 0.5f, 0, 0.8f, false, true, 0, 100, 220},
        {"a neighbour fully protected", 0.5f, 1.0f, 0, true, false, 0, 100, 300},
        {"neighbours protect less", 0.5f, 0.4f, 0.3f, true, true, 0, 100, 100},
        {"inside a rod neighbourhood", 0.5f, 0.8f, 0.3f, true, true, 1, 100, 100},
        {"own protection full", 1.0f, 0.8f, 0.3f, true, true, 0, 100, 100},
        {"brightened", 0.5f, 0.8f, 0.3f, true, true, 0, 350, 350},
    };
    const float uncorrected = 300;
    for (const auto &c : cases) {
        // A slice of a single pixel with index 7: its own protection, its rod flag and the
        // previous slice's protection. An empty vector stands for a missing neighbour.
        MARSlicePipeline::PendingSlice pending{7, {c.own}, {c.rod}, {}};
        if (c.previousPresent)
            pending.previous = {c.previous};
        MARSlices slices;
        slices.corrected[7] = {c.corrected};
        MARSlicePipeline::propagateProtection(pending, c.nextPresent ? std::vector<float>{c.next} : std::vector<float>{},
                                              &uncorrected, slices);
        // The factor cannot be held exactly in floating point, so a few units in the last place
        // are allowed.
        EXPECT_FLOAT_EQ(slices.corrected[7][0], c.expected) << c.label;
    }
    // Nothing happens without neighbours or without the slice.
    MARSlices slices;
    slices.corrected[7] = {100};
    MARSlicePipeline::propagateProtection({7, {0.5f}, {0}, {}}, {}, &uncorrected, slices);
    EXPECT_EQ(slices.corrected[7][0], 100.0f);
    MARSlicePipeline::propagateProtection({8, {0.5f}, {0}, {0.9f}}, {}, &uncorrected, slices);
    // Looking up slice 8 with [] would have added an empty entry that later passes for a corrected
    // slice; the count shows that none was made.
    EXPECT_EQ(slices.corrected.count(8), 0u);
}

// --- Reconstruction ---------------------------------------------------------------

TEST(MARReconstruction, BackProjectingTheFilteredProjectionsOfAWaterDiscRestoresIt)
{
    Phantom disc;
    disc.rodHU = 0; // water throughout
    // The pipeline is used here as the scanner alone, with no metal correction, so an error seen
    // in this test comes from projection, filter or back-projection.
    MARSlicePipeline pipeline(2);
    const std::vector<float> image = disc.scanned(pipeline, 0.0f);
    const std::vector<float> truth = disc.truth();
    double worstInside = 0;
    for (std::int64_t r = 0; r < disc.size; ++r) {
        for (std::int64_t c = 0; c < disc.size; ++c) {
            const float radius = std::hypot(float(c) - disc.centre(), float(r) - disc.centre());
            const auto i = std::size_t(r * disc.size + c);
            // A ring of 5 pixels on both sides of the edge is left out, since the sharp step from
            // water to air is blurred there. The distance is in pixels and set against bodyX as it
            // is, which takes a spacing of 1.
            if (radius < disc.bodyX - 5)
                worstInside = std::max(worstInside, double(std::fabs(image[i] - truth[i])));
            if (radius > disc.bodyX + 5)
                EXPECT_NEAR(image[i], -1000.0f, 20.0f) << c << ", " << r;
        }
    }
    EXPECT_LT(worstInside, 5.0);
}

namespace {

// The corrected image stays empty if the scan gives no mask or slice 0 is not corrected, so a test
// must check its size before reading it.
struct PhantomRun {
    Phantom phantom;
    std::vector<float> truth;
    std::vector<float> scanned;
    std::vector<float> corrected;
    float metalHU = 0;
    std::vector<std::uint8_t> body;
};

PhantomRun runPhantom(int threads)
{
    PhantomRun run;
    // Two threads whatever was asked for: the scan is thus made in the same way for each run, and
    // the number of threads can affect the correction alone.
    MARSlicePipeline scanner(2);
    run.truth = run.phantom.truth();
    run.scanned = run.phantom.scanned(scanner);
    const std::int64_t size = run.phantom.size;
    // The same slice and spacing go to the correction below, so the threshold and body kept here
    // fit what it works with.
    const auto mask = MARBodyMask::make(run.scanned.data(), size * size, size, size, {1, 1});
    if (!mask)
        return run;
    run.metalHU = mask->metalHU;
    run.body = mask->body;
    MARSlicePipeline::PipelineSlot slot;
    const MARSlices slices = MARSlicePipeline::correct(
        MARSlicePipeline::Input::over(run.scanned.data(), size * size, size, size, 1, {1, 1},
                                      std::vector<std::int64_t>{0}),
        slot, threads, {}, {});
    if (slices.corrected.count(0))
        run.corrected = slices.corrected.at(0);
    return run;
}

} // namespace

TEST(MARPhantom, ReducesTheStreaksBetweenTwoRodsAndKeepsTheRestCloseToTheTruth)
{
    const PhantomRun run = runPhantom(1);
    ASSERT_EQ(run.corrected.size(), run.scanned.size());
    const Phantom &p = run.phantom;
    const std::int64_t size = p.size;

    double before = 0, after = 0;
    int between = 0;
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            const auto i = std::size_t(r * size + c);
            // Outside the body and at metal nothing changes, bit for bit.
            if (!run.body[i] || run.scanned[i] > run.metalHU)
                EXPECT_EQ(std::memcmp(&run.corrected[i], &run.scanned[i], sizeof(float)), 0) << c << ", " << r;
            // Between the rods, on the line that joins them.
            const float x = (float(c) - p.centre()) * p.spacing;
            const float y = (float(r) - p.centre()) * p.spacing;
            // At a spacing of 1 and an even size the rows at ±0.5 and ±1.5 count, four in all.
            // Pixels within 1 of a rod's edge are left out, as they may hold part metal.
            if (std::fabs(y) <= 1.5f && std::fabs(x) < p.rodOffset && p.rodDistance(c, r, -1) > p.rodRadius + 1 &&
                p.rodDistance(c, r, 1) > p.rodRadius + 1) {
                // Absolute errors, so dark and bright streaks cannot cancel each other out and
                // pass for a good result.
                before += std::fabs(run.scanned[i] - run.truth[i]);
                after += std::fabs(run.corrected[i] - run.truth[i]);
                ++between;
            }
        }
    }
    // Also keeps the divisions below from dividing by zero, as an ASSERT ends the test here.
    ASSERT_GT(between, 100);
    EXPECT_GT(before / between, 200.0) << "the scan must show the streak";
    EXPECT_LT(after, 0.5 * before) << "mean error " << before / between << " → " << after / between;

    // Away from the line the lowered rays run along the scan is close to the
    // truth. The correction reaches there too (its change is made from every
    // ray through metal), but must keep it close: over the body 20 pixels and
    // more from the metal the error does not grow, and water 20 pixels above
    // and below each rod stays within 10 HU of the truth.
    const auto metalDistance = [&](std::int64_t c0, std::int64_t r0) {
        // Searches the whole image for the metal pixel nearest to the one given. Without metal it
        // returns 1e9, which is above any limit used here.
        float nearest = 1e9f;
        for (std::int64_t r = 0; r < size; ++r)
            for (std::int64_t c = 0; c < size; ++c)
                if (run.scanned[std::size_t(r * size + c)] > run.metalHU)
                    nearest = std::min(nearest, std::hypot(float(c - c0), float(r - r0)));
        return nearest;
    };
    double farBefore = 0, farAfter = 0;
    for (std::int64_t r = 0; r < size; ++r) {
        for (std::int64_t c = 0; c < size; ++c) {
            const auto i = std::size_t(r * size + c);
            // The distance comes last because it walks the full image: pixels outside the body are
            // dismissed before that cost arises.
            if (!run.body[i] || !p.inBody(c, r) || metalDistance(c, r) < 20.0f)
                continue;
            farBefore += double(run.scanned[i] - run.truth[i]) * double(run.scanned[i] - run.truth[i]);
            farAfter += double(run.corrected[i] - run.truth[i]) * double(run.corrected[i] - run.truth[i]);
        }
    }
    EXPECT_LE(farAfter, farBefore);
    for (const int side : {-1, 1}) {
        for (const int direction : {-1, 1}) {
            const auto column = std::int64_t(std::lround(p.centre() + float(side) * p.rodOffset / p.spacing));
            std::int64_t row = std::int64_t(std::lround(p.centre()));
            // Starts at the rod's centre and steps up or down until no metal of either rod is
            // nearer than 20 pixels. The row is not checked against the image, so the phantom must
            // leave that much room.
            while (metalDistance(column, row) < 20.0f)
                row += direction;
            const auto i = std::size_t(row * size + column);
            // The scan itself has to be within 10 HU at this point, or the next check would blame
            // the correction for an error it was given.
            ASSERT_LT(std::fabs(run.scanned[i] - run.truth[i]), 10.0f) << "column " << column << " row " << row;
            EXPECT_LT(std::fabs(run.corrected[i] - run.truth[i]), 10.0f) << "column " << column << " row " << row;
        }
    }
}

TEST(MARPhantom, OneAndEightThreadsGiveTheSameSliceBitForBit)
{
    const PhantomRun one = runPhantom(1);
    const PhantomRun eight = runPhantom(8);
    // Two empty results would count as equal and pass, so there must be a corrected slice to
    // compare.
    ASSERT_FALSE(one.corrected.empty());
    ASSERT_EQ(one.corrected.size(), eight.corrected.size());
    EXPECT_EQ(std::memcmp(one.corrected.data(), eight.corrected.data(), one.corrected.size() * sizeof(float)), 0);
}
