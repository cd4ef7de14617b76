/*
 * Checks the worker that finds metal in CT slices, corrects them and blends them into a new
 * volume. Correction yields MARSlices, a map from slice index to corrected values, and assembly
 * takes such a map with the original volume and a strength. The volumes are tiny, so expected
 * voxels can be worked out by hand. The calls run on the test thread, except in the test that
 * destroys a worker during a run. outcomeOf wraps a call and turns a thrown error or a stop into
 * the error or cancelled field of its outcome.
 */
#include "support/FloatBits.h"
#include "mar/MARWorker.h"

#include "support/ImportErrors.h"
#include "volume/Volume.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

using dicomtest::errorOf;

namespace {

const QString invalidDimensions = QStringLiteral("Invalid CT dimensions.");

std::shared_ptr<Volume> ctVolume(std::array<std::int64_t, 3> size, std::vector<float> voxels)
{
    Volume::Parameters p;
    p.name = QStringLiteral("CT with metal");
    p.modality = QStringLiteral("CT");
    p.study = QStringLiteral("1.2.3");
    p.frame = QStringLiteral("1.2.3.4");
    p.unit = QStringLiteral("HU");
    p.size = size;
    p.spacing = {0.8f, 0.8f, 2.0f};
    p.origin = {-10, 20, 30};
    p.voxels = std::move(voxels);
    // Gives the blending test something to lose: it expects the corrected volume to have no list,
    // which would prove nothing if the source had none either.
    p.metalSliceIndices = std::vector<std::int64_t>{1};
    return Volume::create(std::move(p));
}

} // namespace

// The threshold itself does not count: 2100 gives false and 2100.5 true. Comparisons with NaN are
// false, so NaN is no metal, yet it must not hide the 4000 after it. In the ten-value case the
// metal is at index 9, which a scan in blocks of four or eight would find only in its remainder.
TEST(MARWorkerHasMetal, LooksForAValueAbove2100HU)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *label;
        std::vector<float> values;
        bool expected;
    } cases[] = {
        {"soft tissue and bone", {-1000, 40, 1800, 2099}, false},
        {"exactly the threshold", {2100, 2100}, false},
        {"just above", {0, 2100.5f, 0}, true},
        {"metal in the last value", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3071}, true},
        {"NaN is no metal", {nan, 100}, false},
        {"NaN beside metal", {nan, 4000}, true},
        {"empty slice", {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MARWorker::hasMetal(c.values.data(), std::ptrdiff_t(c.values.size())), c.expected) << c.label;
}

TEST(MARWorkerHasMetal, ReadsOnlyTheGivenCount)
{
    // The 5000 is at index 2, just outside a count of 2 and inside a count of 3.
    const std::vector<float> slice{0, 0, 5000};
    EXPECT_FALSE(MARWorker::hasMetal(slice.data(), 2));
    EXPECT_FALSE(MARWorker::hasMetal(slice.data(), -3));
    EXPECT_FALSE(MARWorker::hasMetal(nullptr, 10));
    EXPECT_TRUE(MARWorker::hasMetal(slice.data(), 3));
}

// --- Assembly ------------------------------------------------------------------

TEST(MARWorkerAssembly, BlendsTheCorrectedSlicesByStrength)
{
    // 2 × 2 × 3 at 1000 HU; slice 1 corrected to 200 HU.
    const auto volume = ctVolume({2, 2, 3}, std::vector<float>(12, 1000.0f));
    MARSlices slices;
    slices.corrected[1] = std::vector<float>(4, 200.0f);
    MARWorker worker(1);
    // The results follow original + share × (corrected − original), where the difference is −800:
    // 640 means a share of 0.45, 400 one of 0.75 and 200 the whole.
    const struct {
        MARStrength strength;
        float expected;
    } cases[] = {{MARStrength::low, 640}, {MARStrength::medium, 400}, {MARStrength::high, 200}};
    for (const auto &c : cases) {
        const auto display = worker.assembleVolume(*volume, slices, c.strength, {});
        ASSERT_TRUE(display);
        EXPECT_EQ(display->strength, c.strength);
        const Volume &corrected = *display->volume;
        EXPECT_NE(corrected.id, volume->id);
        EXPECT_EQ(corrected.size, volume->size);
        EXPECT_EQ(corrected.spacing, volume->spacing);
        EXPECT_EQ(corrected.origin, volume->origin);
        EXPECT_EQ(corrected.modality, QStringLiteral("CT"));
        EXPECT_FALSE(corrected.metalSliceIndices);
        // A slice holds 2 × 2 = 4 values, so slice 1 covers indices 4 to 7, and its neighbours
        // must keep their 1000.
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(corrected.voxels[i], i >= 4 && i < 8 ? c.expected : 1000.0f) << rawValue(c.strength).toStdString() << i;
    }
    EXPECT_EQ(volume->voxels, std::vector<float>(12, 1000.0f)) << "the uncorrected volume is untouched";
}

// The difference between most and −most does not fit a float, but the blend does: at low strength
// 0.55 × −most + 0.45 × most is −0.1 × most. Forming the difference in float first would give
// infinity. The zeros are compared by their bits because an ordinary comparison holds −0 and +0
// equal.
TEST(MARWorkerAssembly, EqualValuesStayBitForBitAndExtremesStayFinite)
{
    const float most = std::numeric_limits<float>::max();
    const auto volume = ctVolume({4, 1, 1}, {0.0f, 100.0f, -most, most});
    MARSlices slices;
    slices.corrected[0] = {-0.0f, 100.0f, most, -most};
    const auto display = MARWorker(1).assembleVolume(*volume, slices, MARStrength::low, {});
    const VoxelArray &out = display->volume->voxels;
    EXPECT_TRUE(sameBits(out[0], 0.0f)) << "−0 equals 0: the voxel keeps its +0";
    EXPECT_TRUE(sameBits(out[1], 100.0f));
    EXPECT_FLOAT_EQ(out[2], -0.1f * most);
    EXPECT_FLOAT_EQ(out[3], 0.1f * most);
    // High replaces the slice as it stands.
    const auto high = MARWorker(1).assembleVolume(*volume, slices, MARStrength::high, {});
    EXPECT_TRUE(sameBits(high->volume->voxels[0], -0.0f));
}

TEST(MARWorkerAssembly, RefusesCorrectedValuesThatAreNotFinite)
{
    const auto volume = ctVolume({2, 1, 1}, {0.0f, 100.0f});
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        MARSlices slices;
        slices.corrected[0] = {5.0f, bad};
        EXPECT_EQ(errorOf([&] { MARWorker(1).assembleVolume(*volume, slices, MARStrength::medium, {}); }),
                  QStringLiteral("The corrected slice contains an invalid HU value."));
    }
}

TEST(MARWorkerAssembly, EmptySlicesGiveACopyOfTheVolume)
{
    const auto volume = ctVolume({2, 1, 2}, {1, 2, 3, 4});
    const auto display = MARWorker(1).assembleVolume(*volume, {}, MARStrength::medium, {});
    EXPECT_EQ(display->volume->voxels, volume->voxels);
    EXPECT_NE(display->volume->id, volume->id);
}

TEST(MARWorkerAssembly, RefusesSlicesThatDoNotFitTheVolume)
{
    const auto volume = ctVolume({2, 2, 3}, std::vector<float>(12, 0.0f));
    // With depth 3 the valid indices are 0 to 2, and a slice must hold exactly 4 values. Each case
    // breaks one of these rules and keeps the other.
    const struct {
        const char *label;
        std::int64_t index;
        std::size_t size;
    } cases[] = {{"index = depth", 3, 4}, {"negative index", -1, 4}, {"short slice", 1, 3}, {"long slice", 1, 5}};
    for (const auto &c : cases) {
        MARSlices slices;
        slices.corrected[c.index] = std::vector<float>(c.size, 1.0f);
        EXPECT_EQ(errorOf([&] { MARWorker(1).assembleVolume(*volume, slices, MARStrength::high, {}); }),
                  invalidDimensions)
            << c.label;
    }
}

TEST(MARWorkerAssembly, AStopEndsItAsCancelledWithoutADisplay)
{
    const auto volume = ctVolume({2, 2, 3}, std::vector<float>(12, 1000.0f));
    MARSlices slices;
    slices.corrected[1] = std::vector<float>(4, 200.0f);
    // Asked for before the call, so the result does not depend on timing.
    std::stop_source source;
    source.request_stop();
    MARWorker worker(1);
    const auto outcome = MARWorker::outcomeOf<std::shared_ptr<const MARDisplay>>(
        [&] { return worker.assembleVolume(*volume, slices, MARStrength::medium, source.get_token()); },
        MARWorker::volumeMemoryMessage);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.error.isEmpty());
    // With no slice to blend the stop is still seen before the volume is made.
    const auto empty = MARWorker::outcomeOf<std::shared_ptr<const MARDisplay>>(
        [&] { return worker.assembleVolume(*volume, {}, MARStrength::medium, source.get_token()); },
        MARWorker::volumeMemoryMessage);
    EXPECT_TRUE(empty.cancelled);
}

// --- Slice correction ----------------------------------------------------------------

TEST(MARWorkerCorrection, RefusesDimensionsThatDoNotMatchTheValues)
{
    // The values are never read when the sizes are wrong: one float stands in
    // for a volume of any size.
    const float one = 0;
    // A count that matches the product is not enough: 0 × 512 × 1 = 0 and 4 × −4 × 1 = −16 both
    // match, though a size is not positive. 2³² × 2³² is 2⁶⁴, which would wrap to 0 in 64 bits and
    // so appear to match the count of 0. The first case is 512 × 512 × 100 = 26214400 less one.
    const struct {
        const char *label;
        std::int64_t width, height, depth, count;
    } cases[] = {
        {"512 × 512 × 100 with one value short", 512, 512, 100, 26214399},
        {"no columns", 0, 512, 1, 0},
        {"no slices", 4, 4, 0, 0},
        {"negative rows", 4, -4, 1, -16},
        {"a product that overflows", std::int64_t(1) << 32, std::int64_t(1) << 32, 4, 0},
    };
    MARWorker worker(1);
    for (const auto &c : cases) {
        const auto input = MARSlicePipeline::Input::over(&one, c.count, c.width, c.height, c.depth, {1, 1}, std::nullopt);
        EXPECT_EQ(errorOf([&] { worker.correctSlice(input, {}, {}); }), invalidDimensions) << c.label;
    }
    // The sizes are checked before a pipeline is made, so refused input leaves the worker without
    // one.
    EXPECT_FALSE(worker.pipeline);
}

TEST(MARWorkerCorrection, MakesThePipelineOnceAndKeepsIt)
{
    // One 64 × 64 slice at 1 mm: a body with a 12-pixel implant.
    std::vector<float> slice(64 * 64, -1000.0f);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            if (std::hypot(c - 31.5f, r - 31.5f) <= 25.0f)
                slice[std::size_t(r * 64 + c)] = 40.0f;
    for (int r = 30; r < 33; ++r)
        for (int c = 30; c < 34; ++c)
            slice[std::size_t(r * 64 + c)] = 3000.0f;
    const auto input = MARSlicePipeline::Input::over(slice.data(), 64 * 64, 64, 64, 1, {1, 1}, std::nullopt);
    // The 2 is the thread count that the worker hands on to its pipeline, which exists from the
    // first correction on.
    MARWorker worker(2);
    const MARSlices first = worker.correctSlice(input, {}, {});
    ASSERT_TRUE(worker.pipeline);
    EXPECT_EQ(worker.pipeline->threadCount(), 2);
    const MARSlicePipeline *made = worker.pipeline.get();
    const MARSlices second = worker.correctSlice(input, {}, {});
    EXPECT_EQ(worker.pipeline.get(), made);
    EXPECT_EQ(first.corrected, second.corrected);
    EXPECT_EQ(first.corrected.size(), 1u);
}

TEST(MARWorker, ARunStillGoingWhenTheWorkerEndsStopsAtItsNextCheck)
{
    // A volume of many slices without a metal list: the run scans them one by
    // one, slowly, checking for a stop before each.
    std::atomic<int> reads{0};
    MARSlicePipeline::Input input = MARSlicePipeline::Input::over(nullptr, 4 * 4 * 1000, 4, 4, 1000, {1, 1}, std::nullopt);
    // Takes the place of the reader over the null pointer. 1000 slices at 2 ms or more need at
    // least 2 seconds, which leaves the stop time to arrive before the scan ends.
    input.readSlice = [&](std::int64_t, float *out) {
        ++reads;
        std::fill_n(out, 16, 0.0f);
        QThread::msleep(2);
    };
    auto worker = std::make_unique<MARWorker>(1);
    MAROutcome<MARSlices> outcome;
    (void)QtConcurrent::run(worker->executor(), [&] {
        outcome = MARWorker::outcomeOf<MARSlices>([&] { return worker->correctSlice(input, {}, {}); }, "memory");
    });
    // The run must be inside correctSlice before the worker goes: reset() clears the unique_ptr
    // before it deletes the object, and the lambda goes through that pointer to make its call. A
    // first read proves that the call has been made.
    while (reads == 0)
        QThread::msleep(1);
    worker.reset(); // waits for the run, which stops
    // The outcome is written on the worker's thread without a lock. It can be read here because
    // reset() returns only after the run has ended.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_LT(reads, 1000);
}

TEST(MARWorker, OneSharedWorkerRunsOneOperationAtATime)
{
    EXPECT_EQ(&MARWorker::shared(), &MARWorker::shared());
    // With a single thread, further operations queue up behind the running one.
    EXPECT_EQ(MARWorker::shared().executor()->maxThreadCount(), 1);
}

TEST(MARWorkerOutcome, ReportsWhatEndedTheOperation)
{
    const auto failed = MARWorker::outcomeOf<int>([]() -> int { throw ImportError(QStringLiteral("No luck.")); },
                                                  "memory");
    EXPECT_EQ(failed.error, QStringLiteral("No luck."));
    EXPECT_FALSE(failed.value);
    EXPECT_FALSE(failed.cancelled);
    // An ImportError brings its own text, but for bad_alloc the message passed to outcomeOf is
    // reported.
    const auto memory = MARWorker::outcomeOf<int>([]() -> int { throw std::bad_alloc(); },
                                                  MARWorker::volumeMemoryMessage);
    EXPECT_EQ(memory.error, QStringLiteral("Insufficient memory for the corrected CT volume."));
    const auto done = MARWorker::outcomeOf<int>([] { return 7; }, "memory");
    EXPECT_EQ(done.value, 7);
    EXPECT_TRUE(done.error.isEmpty());
}
