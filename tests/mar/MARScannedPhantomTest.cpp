// Metal-artifact reduction of a CT as a scanner makes it: the two-rod phantom
// is scanned (beam hardening, Poisson counts, filtered back-projection),
// written as a DICOM CT, read back by the import and corrected by the worker.

#include "support/FloatBits.h"
#include "mar/MARBodyMask.h"
#include "mar/MARSlicePipeline.h"
#include "mar/MARWorker.h"
#include "mar/MetalReduction.h"

#include "import/StudyImport.h"
#include "support/EventLoop.h"
#include "support/ImportErrors.h"
#include "support/MARPhantom.h"
#include "support/TestApplication.h"
#include "volume/Volume.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using martest::RodScan;

namespace {

// The depth phantomCT() scans, and the number of corrected slices the tests expect back. The metal
// list {0, 1, 2} further down is written out by hand and has to change with it.
constexpr std::int64_t slices = 3;

// The phantom's slices (each its own draw of the noise) as the import reads
// them back from DICOM files, and the truth of the first slice.
struct ScannedCT {
    RodScan scan;
    // Stays null when the import gives no CT. inputOf() and slice() dereference it without a
    // check, so a test asserts it first.
    std::shared_ptr<Volume> volume;
    // Belongs to slice 0, so comparisons with the truth have to use slice 0 of the scan and of the
    // correction.
    std::vector<float> truth;

    std::int64_t pixels() const { return scan.size * scan.size; }
    // Row-major values of slice z, pointing into the volume's own voxels: with 64 × 64 pixels,
    // slice 2 starts at value 8192. The pointer is good only while the volume lives, and z is not
    // checked.
    const float *slice(std::int64_t z) const { return volume->voxels.data() + z * pixels(); }
};

// Scans depth slices, writes them as a series and takes the CT the import makes of it. It uses
// EXPECT and not ASSERT because gtest's ASSERT macros need a function that returns void; after a
// failure it still returns, perhaps with a null volume.
ScannedCT scannedCT(const RodScan &scan, std::int64_t depth = slices)
{
    ScannedCT ct{scan, nullptr, {}};
    std::vector<std::vector<float>> images;
    for (std::int64_t z = 0; z < depth; ++z) {
        // The slice number goes in as the argument that sets the noise apart, so slice z is asked
        // for in the same way whatever the depth.
        RodScan::Slice slice = scan.scan(std::uint64_t(z));
        if (z == 0)
            ct.truth = std::move(slice.truth);
        images.push_back(std::move(slice.scanned));
    }
    // QTemporaryDir deletes the folder when this function returns, so the files are gone by the
    // time a test uses the volume.
    QTemporaryDir folder;
    EXPECT_TRUE(folder.isValid());
    EXPECT_TRUE(martest::writeCTSeries(folder.path(), images, scan.size, scan.spacing, 2.0f));
    const StudyImport study = StudyImport::load(folder.path());
    // With more than one CT in the study the last one is kept; the size check below then shows
    // whether it holds all the slices written.
    for (const auto &volume : study.volumes)
        if (volume->modality == u"CT")
            ct.volume = volume;
    EXPECT_TRUE(ct.volume);
    if (ct.volume) {
        EXPECT_EQ(ct.volume->size, (std::array<std::int64_t, 3>{scan.size, scan.size, depth}));
    }
    return ct;
}

// The test phantom, scanned once for all tests that only read it.
const ScannedCT &phantomCT()
{
    // A local static is built on the first call and kept for the whole run. A failed expectation
    // during the scan is reported in the test that happens to call first; later tests then stop at
    // their own check of the volume.
    static const ScannedCT ct = scannedCT(RodScan::testSize());
    return ct;
}

// Hands the whole volume to the pipeline with the slices to correct; no list means that the
// pipeline looks for metal itself. A spacing with x above 0 replaces the volume's own, which lets
// a test present the same voxels as non-square pixels.
MARSlicePipeline::Input inputOf(const ScannedCT &ct, std::optional<std::vector<std::int64_t>> indices,
                                Vec2 spacing = {})
{
    const Volume &v = *ct.volume;
    return MARSlicePipeline::Input::over(v.voxels.data(), std::int64_t(v.voxels.size()), v.size[0], v.size[1],
                                         v.size[2], spacing.x > 0 ? spacing : Vec2{v.spacing.x, v.spacing.y},
                                         std::move(indices));
}

// Makes a new worker for each call, so no buffers pass from one call to the next. The test of kept
// buffers therefore holds a worker of its own.
MARSlices corrected(const MARSlicePipeline::Input &input, int threads = 2)
{
    MARWorker worker(threads);
    return worker.correctSlice(input, {}, {});
}

// The finishing rules of one corrected slice, counted over its pixels: every
// value finite; outside the body, at metal and at pixels touching metal the
// uncorrected value bit for bit; within 10 pixels of metal never darker.
struct Rules {
    std::int64_t notFinite = 0;
    std::int64_t changedOutsideOrAtMetal = 0;
    std::int64_t darkerNearMetal = 0;
    // Guards against an empty success: a slice returned untouched would satisfy the other three
    // rules.
    std::int64_t changed = 0;
};

Rules rulesOf(const float *uncorrected, const std::vector<float> &values, const MARBodyMask &mask)
{
    Rules rules;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Counted apart because a NaN is not less than anything, so the darker test below would
        // let it through.
        if (!std::isfinite(values[i]))
            ++rules.notFinite;
        // The negated comparison also takes in a NaN pixel. A squared distance of 0 is metal and 1
        // a pixel sharing an edge with it; a diagonal neighbour has 2 and may change.
        const bool keep = mask.body[i] == 0 || !(uncorrected[i] <= mask.metalHU) || mask.taperDistanceSquared[i] <= 1;
        // Bits are compared because == would call 0 and -0 equal, and a kept NaN different from
        // itself.
        if (keep && !sameBits(values[i], uncorrected[i]))
            ++rules.changedOutsideOrAtMetal;
        // The distance is squared, so 100 stands for 10 pixels. Equal values pass, since a pixel
        // may be left as it was.
        if (mask.taperDistanceSquared[i] <= 100 && values[i] < uncorrected[i])
            ++rules.darkerNearMetal;
        if (!sameBits(values[i], uncorrected[i]))
            ++rules.changed;
    }
    return rules;
}

// The ASSERTs here leave this helper but not the calling test, so a caller's loop goes on to its
// next slice and the label has to tell which one failed.
void expectRules(const float *uncorrected, const std::vector<float> &values, std::int64_t size, Vec2 spacing,
                 const std::string &label)
{
    // The mask is made from the uncorrected slice, with the spacing the correction was given. Body
    // and metal thus mean what MARBodyMask takes them to be.
    const auto mask = MARBodyMask::make(uncorrected, size * size, size, size, spacing);
    ASSERT_TRUE(mask) << label;
    // Has to come before rulesOf(), which runs over values and reads the uncorrected slice and the
    // mask at the same indices.
    ASSERT_EQ(values.size(), std::size_t(size * size)) << label;
    const Rules rules = rulesOf(uncorrected, values, *mask);
    EXPECT_EQ(rules.notFinite, 0) << label;
    EXPECT_EQ(rules.changedOutsideOrAtMetal, 0) << label;
    EXPECT_EQ(rules.darkerNearMetal, 0) << label;
    EXPECT_GT(rules.changed, size * size / 10) << label << ": the correction reaches much of the body";
}

// Mean error (HU) against the truth over the middle of the band between the
// rods, more than 35 mm from either rod: beyond where a correction limited to
// the metal's neighbourhood reaches.
double middleOfBandError(const ScannedCT &ct, const float *values)
{
    const RodScan &s = ct.scan;
    // The middle of the pixel grid: for an even size it falls between two pixels, such as 31.5 for
    // 64.
    const float centre = float(s.size - 1) / 2.0f;
    double sum = 0;
    int count = 0;
    for (std::int64_t r = 0; r < s.size; ++r) {
        for (std::int64_t c = 0; c < s.size; ++c) {
            const float x = (float(c) - centre) * s.spacing;
            const float y = (float(r) - centre) * s.spacing;
            // A rod's inner edge lies at rodOffset - rodRadius from the centre, and 35 mm are
            // taken off that. With inner edges at 50 mm, for example, the columns within 15 mm of
            // the centre count.
            if (std::fabs(x) <= RodScan::rodOffset - RodScan::rodRadius - 35.0f && std::fabs(y) <= RodScan::rodRadius) {
                const auto i = std::size_t(r * s.size + c);
                // The sign is kept, so a band that is too dark gives a negative mean, while noise
                // on both sides of the truth largely cancels out.
                sum += double(values[i]) - double(ct.truth[i]);
                ++count;
            }
        }
    }
    EXPECT_GT(count, 20);
    // The expectation above does not stop the function, so with no pixels the divisor becomes 1
    // and the result 0 instead of a division by zero.
    return sum / std::max(count, 1);
}

} // namespace

// --- What the correction achieves ---------------------------------------------

TEST(MARScannedPhantom, TheImportListsEverySliceOfTheRodsAsMetal)
{
    const ScannedCT &ct = phantomCT();
    ASSERT_TRUE(ct.volume);
    EXPECT_EQ(ct.volume->metalSliceIndices, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(ct.volume->unit, QStringLiteral("HU"));
}

TEST(MARScannedPhantom, CorrectsTheDarkBandAndTheStreaksAcrossTheWholeBody)
{
    const ScannedCT &ct = phantomCT();
    ASSERT_TRUE(ct.volume);
    // All metal slices are corrected although slice 0 alone is measured, as the truth is known for
    // that one.
    const MARSlices result = corrected(inputOf(ct, ct.volume->metalSliceIndices));
    ASSERT_EQ(result.corrected.size(), std::size_t(slices));
    const std::vector<float> &after = result.corrected.at(0);
    const float *before = ct.slice(0);

    const auto q = martest::rodQuality(ct.truth.data(), before, after.data(), ct.scan.size, ct.scan.size,
                                       ct.scan.spacing, ct.scan.spacing);
    ASSERT_TRUE(q);
    // The scan shows what the correction is for.
    ASSERT_LT(q->bandBefore, -60.0) << "the dark band between the rods";
    // These are ASSERTs because the limits below are fractions of the figures before correction; a
    // scan with hardly any streaks would make them say nothing.
    ASSERT_GT(q->streakBefore, 2.0 * q->awayBefore) << "streaks near the rods";

    const QString figures = QStringLiteral("band %1 → %2, streak %3 → %4, away %5 → %6")
                                .arg(q->bandBefore)
                                .arg(q->bandAfter)
                                .arg(q->streakBefore)
                                .arg(q->streakAfter)
                                .arg(q->awayBefore)
                                .arg(q->awayAfter);
    // Sizes are compared without their sign, so overshooting fails as well: a band at -80 HU may
    // end between -32 and 32. The error away from the rods may grow by a tenth at most.
    EXPECT_LE(std::fabs(q->bandAfter), 0.4 * std::fabs(q->bandBefore)) << qPrintable(figures);
    EXPECT_LE(q->streakAfter, 0.75 * q->streakBefore) << qPrintable(figures);
    EXPECT_LE(q->awayAfter, 1.1 * q->awayBefore) << qPrintable(figures);

    // The band is corrected where it lies farthest from the metal, too.
    const double middleBefore = middleOfBandError(ct, before);
    const double middleAfter = middleOfBandError(ct, after.data());
    // The middle must start clearly dark for the halving to mean something: from -50 HU it has to
    // end within 25 HU of the truth on either side.
    ASSERT_LT(middleBefore, -40.0);
    EXPECT_LE(std::fabs(middleAfter), 0.5 * std::fabs(middleBefore)) << middleBefore << " → " << middleAfter;
}

// --- The finishing rules ---------------------------------------------------------

TEST(MARScannedPhantom, FinishingRulesHoldOnEverySlice)
{
    RodScan calcified = RodScan::testSize();
    calcified.calcificationRadius = 3.0f;
    calcified.calcificationHU = 9000.0f;
    const struct {
        const char *label;
        RodScan scan;
    } cases[] = {
        {"two rods", RodScan::testSize()},
        {"two rods and a dense calcification", calcified},
    };
    for (const auto &c : cases) {
        // The case without a calcification reuses the shared scan. The ScannedCT is copied here,
        // but the copy points to the same volume, so nothing may write to its voxels.
        const ScannedCT ct = c.scan.calcificationRadius > 0 ? scannedCT(c.scan) : phantomCT();
        ASSERT_TRUE(ct.volume) << c.label;
        const MARSlices result = corrected(inputOf(ct, ct.volume->metalSliceIndices));
        ASSERT_EQ(result.corrected.size(), std::size_t(slices)) << c.label;
        for (const auto &[z, values] : result.corrected)
            expectRules(ct.slice(z), values, ct.scan.size, {ct.scan.spacing, ct.scan.spacing},
                        std::string(c.label) + ", slice " + std::to_string(z));
    }
}

TEST(MARScannedPhantom, ADenseCalcificationBesideTheRodsIsMetalThatStaysAsItIs)
{
    RodScan scan = RodScan::testSize();
    scan.calcificationRadius = 3.0f;
    scan.calcificationHU = 9000.0f;
    const ScannedCT ct = scannedCT(scan, 1);
    ASSERT_TRUE(ct.volume);
    const std::int64_t size = scan.size;
    const auto mask = MARBodyMask::make(ct.slice(0), size * size, size, size, {scan.spacing, scan.spacing});
    ASSERT_TRUE(mask);
    // Taken by value: the slices returned by corrected() are a temporary that is gone after this
    // line, and a reference into them would dangle.
    const std::vector<float> after = corrected(inputOf(ct, std::vector<std::int64_t>{0})).corrected.at(0);

    // The calcification: metal of this slice that is no implant core.
    int calcification = 0;
    for (std::int64_t i = 0; i < size * size; ++i) {
        // Leaves the pixels above the slice's threshold that the mask does not count as implant;
        // the rods' cores are skipped here.
        if (!(ct.slice(0)[i] > mask->metalHU) || mask->implant[std::size_t(i)])
            continue;
        ++calcification;
        // It and every pixel touching it keep their values; nothing within
        // ten pixels of it gets darker.
        const std::int64_t column = i % size, row = i / size;
        // The 21 × 21 window is cut off at the image border: for row 4 it starts at row 0. Its
        // corners, up to a squared distance of 200, fall outside both checks below.
        for (std::int64_t r = std::max<std::int64_t>(row - 10, 0); r <= std::min(row + 10, size - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(column - 10, 0); c <= std::min(column + 10, size - 1); ++c) {
                const std::int64_t d2 = (r - row) * (r - row) + (c - column) * (c - column);
                const auto j = std::size_t(r * size + c);
                if (d2 <= 1) {
                    EXPECT_TRUE(sameBits(after[j], ct.slice(0)[j])) << c << ", " << r;
                } else if (d2 <= 100) {
                    EXPECT_GE(after[j], ct.slice(0)[j]) << c << ", " << r;
                }
            }
        }
    }
    // Without a calcification pixel the loop above would have checked nothing and still passed.
    EXPECT_GT(calcification, 0) << "the calcification must be above the slice's metal threshold";
    EXPECT_LT(calcification, 12) << "and too small for an implant core";
}

TEST(MARScannedPhantom, ADenseCalcificationAloneGivesNoQualifyingCore)
{
    // The controller's result arrives while the event loop spins, and Qt needs an application
    // object for that.
    dicomtest::ensureCoreApplication();
    RodScan scan = RodScan::testSize();
    scan.rods = false;
    scan.calcificationRadius = 3.0f;
    scan.calcificationHU = 9000.0f;
    const ScannedCT ct = scannedCT(scan, 2);
    ASSERT_TRUE(ct.volume);
    ASSERT_EQ(ct.volume->metalSliceIndices, (std::vector<std::int64_t>{0, 1})) << "above 2100 HU: listed as metal";

    // Being listed is not enough: the import goes by brightness, while a correction also needs a
    // core large enough, so slices that are listed can still yield no result.
    EXPECT_TRUE(corrected(inputOf(ct, ct.volume->metalSliceIndices)).corrected.empty());

    // Declared before the controller, which holds a pointer to it: locals are destroyed in reverse
    // order, so the worker outlives its user.
    MARWorker worker(2);
    MetalReduction controller(&worker);
    controller.select(true, MARStrength::medium, ct.volume);
    ASSERT_TRUE(testloop::spinUntil([&] { return !controller.isWorking(); }, 60000));
    // Finding no metal does not switch the reduction off; it stays enabled with a message and
    // nothing to display.
    EXPECT_TRUE(controller.enabled());
    EXPECT_EQ(controller.message(), QString::fromUtf8(MetalReduction::noMetalMessage));
    EXPECT_FALSE(controller.display());
}

TEST(MARScannedPhantom, AMetalFreeCTHasNoMetalSlicesAndIsLeftAlone)
{
    dicomtest::ensureCoreApplication();
    RodScan scan = RodScan::testSize();
    scan.rods = false;
    const ScannedCT ct = scannedCT(scan, 2);
    ASSERT_TRUE(ct.volume);
    // The list is optional, and comparing it with an empty vector holds only if it is present and
    // empty. An absent list would fail here, as it means that nobody has looked yet.
    EXPECT_EQ(ct.volume->metalSliceIndices, std::vector<std::int64_t>{});

    // Neither the import's list nor a scan of every slice finds metal.
    for (const auto &indices : {ct.volume->metalSliceIndices, std::optional<std::vector<std::int64_t>>()}) {
        MARSlicePipeline::PipelineSlot slot;
        const MARSlices result = MARSlicePipeline::correct(inputOf(ct, indices), slot, 2, {}, {});
        EXPECT_TRUE(result.corrected.empty());
        EXPECT_FALSE(slot) << "nothing reaches the pipeline";
    }

    MARWorker worker(2);
    MetalReduction controller(&worker);
    controller.select(true, MARStrength::high, ct.volume);
    // Checked straight after select() without spinning the event loop: with an empty metal list
    // the answer is there when the call returns.
    EXPECT_EQ(controller.message(), QString::fromUtf8(MetalReduction::noMetalMessage));
    EXPECT_FALSE(controller.isWorking());
    EXPECT_FALSE(controller.display());
}

// --- Determinism and bad input ------------------------------------------------------

TEST(MARScannedPhantom, OneAndEightThreadsGiveTheSameSlicesBitForBit)
{
    const ScannedCT &ct = phantomCT();
    ASSERT_TRUE(ct.volume);
    const MARSlices one = corrected(inputOf(ct, ct.volume->metalSliceIndices), 1);
    const MARSlices eight = corrected(inputOf(ct, ct.volume->metalSliceIndices), 8);
    ASSERT_EQ(one.corrected.size(), std::size_t(slices));
    ASSERT_EQ(eight.corrected.size(), std::size_t(slices));
    for (const auto &[z, values] : one.corrected) {
        const std::vector<float> &other = eight.corrected.at(z);
        ASSERT_EQ(values.size(), other.size());
        // The sizes are asserted first because memcmp reads that many bytes from both. It is
        // stricter than ==, which would accept 0 for -0.
        EXPECT_EQ(std::memcmp(values.data(), other.data(), values.size() * sizeof(float)), 0) << "slice " << z;
    }
}

TEST(MARScannedPhantom, AWorkerKeepsItsBuffersAndGivesTheSameSlicesOnEveryRun)
{
    const ScannedCT &ct = phantomCT();
    ASSERT_TRUE(ct.volume);
    const std::int64_t size = ct.scan.size;
    MARWorker worker(2);
    const MARSlices first = worker.correctSlice(inputOf(ct, ct.volume->metalSliceIndices), {}, {});
    ASSERT_TRUE(worker.pipeline);
    const MARSlicePipeline::Layout layout = MARSlicePipeline::layout(size, size, ct.scan.spacing, ct.scan.spacing);
    // Kept for its address alone, to tell whether the same buffers come back. It must not be read
    // after the run with the other geometry, which may have freed them.
    const MARSlicePipeline::Slice *kept = &worker.pipeline->buffersFor(layout);

    // Another study of the same size reuses them; one of another geometry
    // replaces them, and the next run of the first makes them again.
    const MARSlices again = worker.correctSlice(inputOf(ct, ct.volume->metalSliceIndices), {}, {});
    EXPECT_EQ(&worker.pipeline->buffersFor(layout), kept);
    // Halving the column spacing makes the finer spacing smaller and so changes the detector
    // layout, though the slice has as many pixels as before.
    const Vec2 tall{ct.scan.spacing / 2, ct.scan.spacing};
    worker.correctSlice(inputOf(ct, std::vector<std::int64_t>{0}, tall), {}, {});
    // This compares the layout and not the address, since new buffers may land where the old ones
    // were. The call itself asks for the first layout, so it can already bring those buffers back.
    EXPECT_EQ(worker.pipeline->buffersFor(layout).layout, layout);
    const MARSlices third = worker.correctSlice(inputOf(ct, ct.volume->metalSliceIndices), {}, {});

    // Nothing of an earlier run shows in a later one.
    for (const MARSlices *run : {&again, &third}) {
        ASSERT_EQ(run->corrected.size(), first.corrected.size());
        for (const auto &[z, values] : first.corrected)
            EXPECT_EQ(std::memcmp(values.data(), run->corrected.at(z).data(), values.size() * sizeof(float)), 0)
                << "slice " << z;
    }
}

TEST(MARScannedPhantom, OddInputNeitherFailsNorBreaksTheRules)
{
    const ScannedCT &ct = phantomCT();
    ASSERT_TRUE(ct.volume);
    const std::int64_t size = ct.scan.size;
    const Vec2 square{ct.scan.spacing, ct.scan.spacing};

    // A one-slice CT.
    {
        // No list is given, so the slice has to be found by the pipeline's own search for metal.
        const MARSlices result = corrected(
            MARSlicePipeline::Input::over(ct.slice(0), size * size, size, size, 1, square, std::nullopt));
        ASSERT_EQ(result.corrected.size(), 1u);
        expectRules(ct.slice(0), result.corrected.at(0), size, square, "one slice");
    }
    // Pixels twice as tall as they are wide.
    {
        // The voxels are the same and just the stated spacing differs. The result is stored under
        // 1, the slice's index in the volume, not its place in the list.
        const Vec2 tall{ct.scan.spacing / 2, ct.scan.spacing};
        const MARSlices result = corrected(inputOf(ct, std::vector<std::int64_t>{1}, tall));
        ASSERT_EQ(result.corrected.size(), 1u);
        expectRules(ct.slice(1), result.corrected.at(1), size, tall, "non-square pixels");
    }
    // A bright object outside the body, next to the rods inside it.
    {
        // Works on a copy because the phantom is shared with the other tests. As a volume of its
        // own the slice has index 0 in the result, although it was slice 2.
        std::vector<float> values(ct.slice(2), ct.slice(2) + size * size);
        for (std::int64_t r = 2; r < 6; ++r)
            for (std::int64_t c = 2; c < 8; ++c)
                values[std::size_t(r * size + c)] = 3000.0f;
        const MARSlices result =
            corrected(MARSlicePipeline::Input::over(values.data(), size * size, size, size, 1, square, std::nullopt));
        ASSERT_EQ(result.corrected.size(), 1u);
        expectRules(values.data(), result.corrected.at(0), size, square, "metal outside the body");
        // Looks at the 4 × 6 block directly, so this holds whatever the mask made of it.
        for (std::int64_t r = 2; r < 6; ++r)
            for (std::int64_t c = 2; c < 8; ++c)
                EXPECT_EQ(result.corrected.at(0)[std::size_t(r * size + c)], 3000.0f);
    }
}
