/*
 * Checks how a stack of DICOM frames becomes a volume: limits, slice order, spacing, agreement
 * between frames, sample conversion, units and the metadata carried along. Frames are made in
 * memory from Slice descriptions. Tests of refusals call VolumeBuilder::build through failureOf
 * and compare its message, while tests of results go through StudyImport::buildVolume and inspect
 * the volume. Size limits are checked before pixels are decoded, and slices are decoded in
 * parallel, so several tests make sure that neither thread count nor arrival order changes the
 * outcome.
 */
#include "volume/VolumeBuilder.h"

#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "import/StudyImport.h"
#include "volume/Volume.h"
#include "volume/TracerCalibration.h"
#include "support/DicomTools.h"
#include "support/SliceFixture.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using dicomtest::DatasetBuilder;
using dicomtest::Slice;
using dicomtest::sliceFrame;

// 1 << 40 bytes is 1 TiB, far more than these small stacks need, so the budget does not decide a
// test that leaves the default in place.
constexpr std::uint64_t plentyOfMemory = std::uint64_t(1) << 40;

// One frame per position along z, each with its own SOP Instance UID and,
// unless the base slice gives samples, every sample equal to its index in
// the given list.
std::vector<ImageFrame> stackAt(const std::vector<double> &zs, Slice base = {})
{
    std::vector<ImageFrame> frames;
    for (std::size_t k = 0; k < zs.size(); ++k) {
        Slice slice = base;
        slice.position.z = float(zs[k]);
        // UID endings count from 1 in arrival order, so the ending k + 1 tells which position in
        // the given list a sorted frame came from.
        slice.sop = "1.2.826.0.1.1.1." + std::to_string(k + 1);
        if (base.samples.empty())
            slice.samples.assign(std::size_t(slice.columns * slice.rows), std::uint32_t(k));
        frames.push_back(sliceFrame(slice));
    }
    return frames;
}

// The message a build fails with, or "" when it succeeds.
std::string failureOf(std::vector<ImageFrame> frames, std::uint64_t memory = plentyOfMemory)
{
    try {
        // Calling build directly lets a test choose the physical memory, which built does not
        // offer. The volume is dropped because only the message matters here.
        VolumeBuilder::build(std::move(frames), std::nullopt, memory);
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return {};
}

// Takes the import route and lets an ImportError escape, so an unexpected refusal fails the
// calling test. The date, when given, overrides the scan date.
std::shared_ptr<Volume> built(std::vector<ImageFrame> frames, const std::optional<QString> &date = {})
{
    return StudyImport::buildVolume(std::move(frames), date);
}

Slice withModality(const std::string &modality)
{
    Slice slice;
    slice.modality = modality;
    return slice;
}

std::string sopOf(const ImageFrame &frame)
{
    return frame.ds->string(0x00080018).toStdString();
}

const std::string depthLimit = "Volume exceeds the 3D texture depth limit";
const std::string memoryBudget = "Volume exceeds this Mac\u2019s import memory budget";
// The decoder's message for a frame without Pixel Data. Seeing it proves that the earlier checks
// let the stack through.
const std::string notDecodable = "Native pixel length mismatch";

// ---------------------------------------------------------------------------
// Limits come before any decoding

TEST(VolumeBuilderTest, DepthLimitIsCheckedBeforeAnyDecoding)
{
    // Frames without Pixel Data: reaching the decoder shows as its own message.
    Slice slice;
    slice.columns = 1;
    slice.rows = 1;
    slice.noPixels = true;
    const ImageFrame frame = sliceFrame(slice);
    // 2048 slices is the largest depth allowed. The origins are set one apart so that the geometry
    // is valid: 2048 frames then get as far as the decoder, while 2049 are stopped before it.
    for (const auto &[count, expected] : {std::pair{2048, notDecodable}, std::pair{2049, depthLimit}}) {
        std::vector<ImageFrame> frames(std::size_t(count), frame);
        for (int k = 0; k < count; ++k)
            frames[std::size_t(k)].origin.z = float(k);
        EXPECT_EQ(failureOf(frames), expected) << count << " frames";
    }
}

TEST(VolumeBuilderTest, MemoryBudgetIsAQuarterOfPhysicalMemoryInFloats)
{
    constexpr std::uint64_t sixteenGiB = std::uint64_t(16) << 30;
    struct Case {
        std::int64_t frames, width, height;
        std::uint64_t memory;
        std::string expected;
    };
    // A voxel takes four bytes, and a quarter of 16 GiB is 4096 MiB. 300 slices of 2048 × 2048
    // need 4800 MiB and are refused; 250 need 4000 MiB and pass. Four 2 × 2 slices need 64 bytes,
    // exactly a quarter of 256, so equality passes and one byte less memory fails. With zero
    // memory nothing fits.
    for (const Case &c : {Case{300, 2048, 2048, sixteenGiB, memoryBudget}, Case{250, 2048, 2048, sixteenGiB, ""},
                          Case{2048, 512, 512, sixteenGiB, ""}, Case{2049, 1, 1, sixteenGiB, depthLimit},
                          Case{4, 2, 2, 16 * 16, ""}, Case{4, 2, 2, 16 * 16 - 1, memoryBudget},
                          Case{2048, 2048, 2048, 0, memoryBudget}}) {
        std::string message;
        try {
            VolumeBuilder::checkLimits(c.frames, c.width, c.height, c.memory);
        } catch (const ImportError &error) {
            message = error.message.toStdString();
        }
        EXPECT_EQ(message, c.expected) << c.frames << " × " << c.width << " × " << c.height;
    }
}

TEST(VolumeBuilderTest, MemoryBudgetIsCheckedBeforeAnyDecoding)
{
    Slice slice;
    slice.noPixels = true; // 2 × 2
    const std::vector<ImageFrame> frames = stackAt({0, 1, 2, 3}, slice);
    // One byte of memory decides between the budget's message and the decoder's, which shows which
    // of the two checks runs first.
    EXPECT_EQ(failureOf(frames, 16 * 16 - 1), memoryBudget);
    EXPECT_EQ(failureOf(frames, 16 * 16), notDecodable);
}

// ---------------------------------------------------------------------------
// Slice order and spacing

TEST(VolumeBuilderTest, SliceSpacingAndDepths)
{
    struct Case {
        std::string modality;
        std::vector<double> zs;
        std::string expected;
        float spacing;
        std::vector<float> depths;
    };
    // The spacing is the mean step, 25 / 4 = 6.25, and a depth is the distance from the first
    // slice in units of it: 20 / 6.25 = 3.2. The missing slice at 15 thus stays a gap and does not
    // pull later slices closer.
    const std::vector<double> gap{0, 5, 10, 20, 25};
    const std::vector<float> gapDepths{0, 0.8f, 1.6f, 3.2f, 4};
    // CT and MR accept uneven steps and keep measured depths, so 2.15 with a mean step of 2 gives
    // 1.075. PT never gets depths: within the tolerance it counts as even, beyond it the stack is
    // refused. For {0, 5.25, 10} the middle slice is 0.25 off and passes; at 5.4 it is 0.4 off and
    // fails.
    for (const Case &c : {Case{"CT", gap, "", 6.25f, gapDepths}, Case{"MR", gap, "", 6.25f, gapDepths},
                          Case{"PT", gap, "Uneven emission slice spacing", 0, {}},
                          Case{"CT", {0, 5, 10, 15}, "", 5, {}}, Case{"PT", {0, 2, 4}, "", 2, {}},
                          // A mean step of 2 mm gives a tolerance of 0.2 mm.
                          Case{"CT", {0, 2.15, 4}, "", 2, {0, 1.075f, 2}},
                          Case{"PT", {0, 2.15, 4}, "", 2, {}},
                          Case{"CT", {0, 2.25, 4}, "", 2, {0, 1.125f, 2}},
                          Case{"PT", {0, 2.25, 4}, "Uneven emission slice spacing", 0, {}},
                          // A 5 mm step would allow 0.5 mm, but the tolerance stops at 0.3 mm.
                          Case{"PT", {0, 5.25, 10}, "", 5, {}},
                          Case{"PT", {0, 5.4, 10}, "Uneven emission slice spacing", 0, {}},
                          Case{"PT", {0, 0}, "Overlapping slice positions", 0, {}},
                          Case{"CT", {0, 0, 5}, "Repeated slice position or inconsistent in-plane displacement", 0, {}}}) {
        SCOPED_TRACE(c.modality + " stack of " + std::to_string(c.zs.size()));
        std::vector<ImageFrame> frames = stackAt(c.zs, withModality(c.modality));
        if (!c.expected.empty()) {
            EXPECT_EQ(failureOf(frames), c.expected);
            continue;
        }
        const auto volume = built(frames);
        EXPECT_NEAR(volume->spacing.z, c.spacing, 1e-5);
        // An empty list means that the slices are evenly spaced and the index times the spacing
        // gives the position.
        ASSERT_EQ(volume->depths.size(), c.depths.size());
        for (std::size_t k = 0; k < c.depths.size(); ++k)
            EXPECT_NEAR(volume->depths[k], c.depths[k], 1e-5) << k;
        EXPECT_EQ(volume->axes.column(2), (Vec3{0, 0, 1}));
        EXPECT_EQ(volume->size[2], std::int64_t(c.zs.size()));
    }
}

TEST(VolumeBuilderTest, SliceOffTheLineThroughItsNeighboursIsRefused)
{
    for (const std::string modality : {"CT", "PT"}) {
        std::vector<ImageFrame> frames = stackAt({0, 2, 4}, withModality(modality));
        // The middle slice must lie near the straight line between its neighbours. CT is refused
        // here as well as PT, although CT accepts uneven steps along the normal, since depths
        // cannot describe a sideways shift.
        frames[1].origin.x = 0.25f; // within its own plane, beyond the 0.2 mm tolerance
        EXPECT_EQ(failureOf(frames), "Repeated slice position or inconsistent in-plane displacement")
            << modality;
        frames[1].origin.x = 0.15f;
        EXPECT_EQ(failureOf(frames), "") << modality;
    }
}

TEST(VolumeBuilderTest, FramesInReverseOrderComeOutSortedAlongTheNormal)
{
    // Each frame's samples equal its arrival index: 0 at z 10, 1 at z 5, 2 at z 0.
    const auto volume = built(stackAt({10, 5, 0}));
    EXPECT_EQ(volume->origin, (Vec3{0, 0, 0}));
    EXPECT_FLOAT_EQ(volume->spacing.z, 5);
    EXPECT_TRUE(volume->depths.empty());
    ASSERT_EQ(volume->voxels.size(), 12u);
    EXPECT_EQ(volume->voxelValue(0, 0, 0), 2);
    EXPECT_EQ(volume->voxelValue(1, 1, 1), 1);
    EXPECT_EQ(volume->voxelValue(1, 0, 2), 0);
    // The series, the first and last sorted instances with their frame
    // indices, and the slice count.
    EXPECT_EQ(volume->sourceStack.toStdString(),
              "1.2.826.0.1.1.1/1.2.826.0.1.1.1.3/0/1.2.826.0.1.1.1.1/0/3");
}

TEST(VolumeBuilderTest, SortKeepsArrivalOrderAtEqualPositions)
{
    // The positions sort to 0, 0, 2, 5, 5. The two frames at 0 keep their arrival order, 2 before
    // 4, and the two at 5 stay 1 before 3, so the result does not depend on how the sort treats
    // ties.
    std::vector<ImageFrame> frames = stackAt({5, 0, 5, 0, 2});
    const ImageFrame reference = frames.front();
    StudyImport::sortStack(frames, reference, reference.normal());
    std::vector<std::string> order;
    for (const ImageFrame &frame : frames)
        order.push_back(sopOf(frame));
    EXPECT_EQ(order, (std::vector<std::string>{"1.2.826.0.1.1.1.2", "1.2.826.0.1.1.1.4", "1.2.826.0.1.1.1.5",
                                               "1.2.826.0.1.1.1.1", "1.2.826.0.1.1.1.3"}));
}

TEST(VolumeBuilderTest, SortFollowsTheGivenNormalNotPatientZ)
{
    // A sagittal stack: rows along y, columns along z, so the normal is x.
    Slice sagittal;
    sagittal.orientation = {0, 1, 0, 0, 0, -1};
    std::vector<ImageFrame> frames;
    for (const float x : {3.f, -1.f, 1.f}) {
        Slice slice = sagittal;
        slice.position = {x, 0, x * 10}; // ascending z would be the opposite order
        slice.sop = "1.2.3." + std::to_string(int(x + 5));
        frames.push_back(sliceFrame(slice));
    }
    const ImageFrame reference = frames.front();
    StudyImport::sortStack(frames, reference, reference.normal());
    // Row y × column −z points to −x: ascending along the normal is descending x.
    ASSERT_EQ(reference.normal(), (Vec3{-1, 0, 0}));
    EXPECT_EQ(frames[0].origin.x, 3);
    EXPECT_EQ(frames[1].origin.x, 1);
    EXPECT_EQ(frames[2].origin.x, -1);
}

TEST(VolumeBuilderTest, GantryTiltGivesAnObliqueSliceAxis)
{
    std::vector<ImageFrame> frames;
    for (int k = 0; k < 4; ++k) {
        Slice slice;
        // Each slice moves 0.5 sideways in y for every 2 along z, so the line through the origins
        // leans away from the slice normal.
        slice.position = {0, 0.5f * float(k), 2.f * float(k)};
        frames.push_back(sliceFrame(slice));
    }
    const auto volume = built(frames);
    // Spacing is measured along that leaning line, so it is the square root of 4.25, about 2.0616,
    // and not the 2 between the planes.
    const float step = std::sqrt(0.25f + 4.f);
    EXPECT_NEAR(volume->spacing.z, step, 1e-5);
    const Vec3 axis = volume->axes.column(2);
    EXPECT_NEAR(axis.y, 0.5f / step, 1e-5);
    EXPECT_NEAR(axis.z, 2.f / step, 1e-5);
    EXPECT_TRUE(volume->depths.empty());
    // The last slice lies where the oblique axis puts it.
    const Vec3 last = volume->worldPoint({0, 0, 3});
    EXPECT_NEAR(last.y, 1.5f, 1e-4);
    EXPECT_NEAR(last.z, 6.f, 1e-4);
}

TEST(VolumeBuilderTest, SingleFrameTakesItsThicknessAsSpacing)
{
    Slice slice;
    // A single frame has no neighbour to measure a step to, so its Slice Thickness of 3.5 becomes
    // the spacing and its normal becomes the slice axis.
    slice.extra = [](DatasetBuilder &b) { b.text(0x00180050, "DS", "3.5"); };
    const auto volume = built({sliceFrame(slice)});
    EXPECT_FLOAT_EQ(volume->spacing.z, 3.5f);
    EXPECT_EQ(volume->axes.column(2), (Vec3{0, 0, 1}));
    EXPECT_FLOAT_EQ(volume->nominalThickness, 3.5f);
}

// ---------------------------------------------------------------------------
// Consistency of the frames with the reference

TEST(VolumeBuilderTest, FrameDifferingFromTheReferenceIsRefused)
{
    // Turning by 0.02 radians within the plane keeps the directions at unit length and leaves the
    // normal unchanged, so comparing normals alone would miss this case.
    const double s = std::sin(0.02);
    const double c = std::cos(0.02);
    struct Case {
        std::string what;
        std::function<void(Slice &)> change;
    };
    const std::vector<Case> cases{
        {"columns", [](Slice &sl) { sl.columns = 3; }},
        {"pixel spacing", [](Slice &sl) { sl.pixelSpacing = "0.8\\0.502"; }},
        {"row direction", [&](Slice &sl) { sl.orientation = {c, s, 0, -s, c, 0}; }},
        {"frame of reference", [](Slice &sl) { sl.frameOfReference = "1.2.826.0.1.1.10"; }},
        {"study", [](Slice &sl) { sl.study = "1.2.826.0.1.2"; }},
        {"photometric", [](Slice &sl) { sl.photometric = "MONOCHROME1"; }},
        {"units", [](Slice &sl) {
             sl.modality = "PT";
             sl.extra = [](DatasetBuilder &b) { b.text(0x00541001, "CS", "CNTS"); };
         }},
    };
    for (const Case &test : cases) {
        Slice first;
        // The units case needs PT for the first frame too, or the second would differ in modality
        // as well and the refusal would prove nothing about units.
        first.modality = test.what == "units" ? "PT" : "CT";
        first.extra = [](DatasetBuilder &b) { b.text(0x00541001, "CS", "BQML"); };
        Slice second = first;
        // The second frame needs its own position, or the pair could be refused for overlapping
        // instead of for the change under test.
        second.position.z = 2;
        test.change(second);
        EXPECT_EQ(failureOf({sliceFrame(first), sliceFrame(second)}), "Inconsistent stack geometry or calibration")
            << test.what;
    }
    // Differences below the tolerance pass.
    Slice first;
    Slice second;
    second.position.z = 2;
    // 0.5005 passes where 0.502 was refused above, so the tolerance lies between the two and
    // allows for rounding in the spacing text.
    second.pixelSpacing = "0.8\\0.5005";
    EXPECT_EQ(failureOf({sliceFrame(first), sliceFrame(second)}), "");
}

TEST(VolumeBuilderTest, DisagreeingNormalisationFactorIsDropped)
{
    // GML makes SUVbw; the sexes differ, so only the lean-body-mass factor differs.
    const auto pet = [](const std::string &sex, float z) {
        Slice slice;
        slice.modality = "PT";
        slice.position.z = z;
        slice.extra = [sex](DatasetBuilder &b) {
            b.text(0x00100040, "CS", sex);
            b.text(0x00101020, "DS", "1.75");
            b.text(0x00101030, "DS", "70");
            b.text(0x00541001, "CS", "GML");
        };
        return sliceFrame(slice);
    };
    const ImageFrame male = pet("M", 0);
    const auto volume = built({male, pet("F", 2)});
    EXPECT_EQ(volume->unit.toStdString(), "SUVbw");
    ASSERT_TRUE(volume->normalizations);
    // A volume has a single factor for all its slices. When they disagree, the factor is left out
    // and the stack is still built, unlike the geometry differences above, which refuse it.
    EXPECT_FALSE(volume->normalizations->sul);
    const SUVNormalizations expected(*male.ds);
    // The first frame alone yields both factors, so the missing sul above comes from the
    // disagreement and not from missing patient data.
    ASSERT_TRUE(expected.bsa && expected.sul);
    EXPECT_EQ(volume->normalizations->bsa, expected.bsa);

    const auto agreeing = built({male, pet("M", 2)});
    ASSERT_TRUE(agreeing->normalizations);
    EXPECT_EQ(*agreeing->normalizations, expected);
}

// ---------------------------------------------------------------------------
// Sample conversion

struct ConversionCase {
    std::string name;
    // Bits allocated, bits stored and the position of the highest stored bit. A native sample is
    // shifted right by high + 1 - stored, cut to the stored bits, and then extended with its sign
    // if isSigned is set.
    int bits, stored, high;
    bool isSigned;
    TransferSyntax syntax;
    std::string slope, intercept;
    std::vector<std::uint32_t> samples;
    std::vector<float> expected;
};

TEST(VolumeBuilderTest, SamplesAreShiftedMaskedSignedAndRescaled)
{
    const auto native = TransferSyntax::explicitLE;
    const auto rle = TransferSyntax::rle;
    // With 12 bits at High Bit 15 the shift is 15 + 1 - 12 = 4, so 0xABC0 becomes 0xABC = 2748
    // and, when signed, 0xFFF0 becomes 0xFFF = -1. Bits above the stored ones are dropped: 0xF001
    // becomes 1. An empty slope counts as 1 and an empty intercept as 0, so with slope 2 and
    // intercept -1024 a sample of 1000 gives 976.
    const std::vector<ConversionCase> cases{
        {"signed 12 bit", 16, 12, 11, true, native, "", "", {0x800, 0x7FF}, {-2048, 2047}},
        {"signed 12 bit, bits above High Bit set", 16, 12, 11, true, native, "", "", {0xF800, 0xF001}, {-2048, 1}},
        {"12 bit at High Bit 15, native", 16, 12, 15, false, native, "", "", {0xABC0, 0x0010}, {2748, 1}},
        {"12 bit at High Bit 15, RLE", 16, 12, 15, false, rle, "", "", {0xABC0, 0x0010}, {2748, 1}},
        {"signed 12 bit at High Bit 15", 16, 12, 15, true, native, "", "", {0x8000, 0xFFF0}, {-2048, -1}},
        {"signed 16 bit", 16, 16, 15, true, native, "", "", {0xFFFF, 0x8000}, {-1, -32768}},
        {"signed 16 bit, big endian", 16, 16, 15, true, TransferSyntax::bigEndian, "", "", {0xFFFE, 0x7FFF},
         {-2, 32767}},
        {"8 bit", 8, 8, 7, false, native, "", "", {255, 0}, {255, 0}},
        {"32 bit", 32, 32, 31, false, native, "", "", {0xFFFFFFFF, 7}, {4294967295.f, 7}},
        {"signed 32 bit", 32, 32, 31, true, native, "", "", {0x80000000, 0xFFFFFFFF}, {-2147483648.f, -1}},
        {"rescaled", 16, 16, 15, false, native, "2", "-1024", {1000, 0}, {976, -1024}},
        {"rescaled, slope only", 16, 12, 11, true, native, "0.5", "", {0xFFF, 3}, {-0.5f, 1.5f}},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(c.name);
        Slice slice;
        slice.modality = "MR"; // no unit conversion, no metal test
        slice.columns = 2;
        slice.rows = 1;
        slice.bits = c.bits;
        slice.stored = c.stored;
        slice.high = c.high;
        slice.isSigned = c.isSigned;
        slice.syntax = c.syntax;
        slice.slope = c.slope;
        slice.intercept = c.intercept;
        slice.samples = c.samples;
        const auto volume = built({sliceFrame(slice)});
        // Exact comparison works because both sides round alike: 4294967295 has no exact float,
        // and the literal and the converted sample both become 4294967296.
        EXPECT_EQ(volume->voxels, c.expected);
    }
}

TEST(VolumeBuilderTest, JPEGSamplesAreNotShiftedByHighBit)
{
    // dcmtk compresses a 12-bit image losslessly; the file is then told its
    // 12 bits sit at High Bit 15. A JPEG decoder hands back the 12-bit values
    // themselves, so they must come through unshifted.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Slice slice;
    slice.modality = "MR";
    slice.stored = 12;
    slice.high = 11;
    slice.samples = {0xABC, 0x123, 0x000, 0xFFF};
    slice.sop = "1.2.826.0.1.1.1.1";
    const QString input = dicomtest::writeFile(folder, QStringLiteral("native.dcm"), dicomtest::sliceFile(slice));
    const QString output = folder.filePath(QStringLiteral("jpeg.dcm"));
    // The +e1 option asks for lossless compression with first-order prediction, so the sample
    // values survive unchanged. The syntax check below confirms that the tool did so.
    const auto result = dicomtest::runTool(QStringLiteral("dcmcjpeg"), {QStringLiteral("+e1"), input, output});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const auto bytes = dicomtest::readFile(output);
    ASSERT_TRUE(bytes);

    DICOMReader reader(dicomtest::shared(*bytes));
    Dataset ds = reader.parse();
    ASSERT_EQ(ds.syntax, TransferSyntax::losslessSV1);
    // Sets High Bit to 15 as a little-endian 16-bit value. This must happen before the data set is
    // moved into a shared const object, after which the frames only read it.
    ds.values[0x00280102] = SharedBytes::copyOf(std::vector<std::uint8_t>{15, 0});
    const auto frames = ImageFrame::frames(std::make_shared<const Dataset>(std::move(ds)));
    ASSERT_EQ(frames.at(0).high, 15);
    const auto volume = built(frames);
    // 0xABC is 2748 and 0x123 is 291. A shift by four bits, as native samples would get, would
    // turn them into 171 and 18.
    EXPECT_EQ(volume->voxels, (std::vector<float>{2748, 291, 0, 4095}));
}

TEST(VolumeBuilderTest, RescaleThatOverflowsIsRefused)
{
    struct Case {
        std::string slope, intercept;
        std::uint32_t sample;
    };
    // Each case leaves the float range, which ends near 3.4e38: 65535 × 1e38, then -3e38 - 3e38 =
    // -6e38, then 65535 × 1e34 = 6.6e38 before the intercept is even added. The slope and
    // intercept texts themselves all fit a float, so the limits must be checked on the results.
    for (const Case &c : {Case{"1e38", "", 65535}, Case{"-3e38", "-3e38", 1}, Case{"1e34", "3.4e38", 65535}}) {
        Slice slice;
        slice.slope = c.slope;
        slice.intercept = c.intercept;
        slice.samples = {0, c.sample, 0, 0};
        EXPECT_EQ(failureOf({sliceFrame(slice)}), "Invalid rescale") << c.slope << " " << c.intercept;
    }
}

TEST(VolumeBuilderTest, EverySliceLandsInItsPlaceWhenDecodedInParallel)
{
    std::vector<double> zs;
    // 97 is prime, so the slices cannot be split evenly among a few threads. The frame at z holds
    // its arrival index, 96 - z, in all its 16 × 8 = 128 voxels, and a slice stored at the wrong
    // offset is caught by its value.
    for (int k = 0; k < 97; ++k)
        zs.push_back(96 - k); // arrival order is the reverse of slice order
    Slice base;
    base.columns = 16;
    base.rows = 8;
    base.modality = "MR";
    const auto volume = built(stackAt(zs, base));
    ASSERT_EQ(volume->size, (std::array<std::int64_t, 3>{16, 8, 97}));
    for (std::int64_t z = 0; z < 97; ++z)
        for (std::int64_t i = 0; i < 16 * 8; ++i)
            ASSERT_EQ(volume->voxels[std::size_t(z * 128 + i)], float(96 - z)) << "slice " << z;
}

TEST(VolumeBuilderTest, SameVoxelsWithOneThreadAndWithMany)
{
    // Every pixel of every slice distinct, so a slice written to the wrong
    // place, a row left out or a voxel left as the memory held it shows.
    std::vector<ImageFrame> frames;
    for (int k = 0; k < 61; ++k) {
        Slice slice;
        slice.modality = "CT";
        slice.columns = 24;
        slice.rows = 20;
        slice.slope = "0.5";
        slice.intercept = "-1024";
        // 37 and 61 have no common factor, so k × 37 modulo 61 takes each position from 0 to 60
        // once, in mixed order.
        slice.position.z = float((k * 37) % 61); // arrival order is shuffled
        // A sample is the slice position times 1000 plus the pixel index. The index stays below
        // 480, so no two samples are equal, and the largest, 60 × 1000 + 479 = 60479, fits in 16
        // bits.
        for (int i = 0; i < 24 * 20; ++i)
            slice.samples.push_back(std::uint32_t(((k * 37) % 61) * 1000 + i));
        frames.push_back(sliceFrame(slice));
    }
    // Leave freed memory full of NaN where the voxel array may be placed.
    {
        // The block ends at once, so the allocator may hand the same memory to the voxel array.
        // NaN is not equal even to itself, so a voxel that was never written fails the comparisons
        // below.
        std::vector<float> poison(std::size_t(61 * 24 * 20), std::numeric_limits<float>::quiet_NaN());
    }

    QThreadPool &pool = *QThreadPool::globalInstance();
    // The pool is shared by the whole process, so the old limit is kept and put back once both
    // volumes are built.
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    const auto single = built(frames);
    // At least eight threads are allowed, so slices can be decoded concurrently even where the
    // default limit is lower.
    pool.setMaxThreadCount(std::max(threads, 8));
    const auto many = built(frames);
    pool.setMaxThreadCount(threads);

    ASSERT_EQ(single->voxels.size(), std::size_t(61 * 24 * 20));
    EXPECT_EQ(single->voxels, many->voxels);
    // Halves of whole numbers in this range are exact in a float, so the values can be compared
    // for equality. Checking against computed values also catches a fault that both builds share.
    for (std::size_t z = 0; z < 61; ++z)
        for (std::size_t i = 0; i < 24 * 20; ++i)
            ASSERT_EQ(many->voxels[z * 480 + i], float(z * 1000 + i) * 0.5f - 1024.f) << z << " " << i;
}

TEST(VolumeBuilderTest, FirstFailingSliceInSliceOrderDecidesTheMessage)
{
    // Two bad slices among many: whichever comes first along the normal is
    // the failure reported, however the threads happen to run.
    for (const auto &[first, expected] :
         {std::pair{std::string("overflow"), std::string("Invalid rescale")},
          std::pair{std::string("missing"), notDecodable}}) {
        std::vector<ImageFrame> frames;
        for (int k = 0; k < 64; ++k) {
            Slice slice;
            slice.modality = "MR";
            slice.position.z = float(k);
            const bool early = k == 5;
            const bool late = k == 40;
            // Slice 5 gets the named fault and slice 40 the other one. Swapping the two faults
            // between the runs shows that position decides the message, not the kind of fault or
            // which thread finishes first.
            const std::string kind = early ? first : late ? (first == "overflow" ? "missing" : "overflow") : "";
            if (kind == "overflow") {
                slice.slope = "1e38";
                slice.samples = {65535, 0, 0, 0};
            } else if (kind == "missing") {
                slice.noPixels = true;
            }
            frames.push_back(sliceFrame(slice));
        }
        // Threads may finish in a different order from run to run, so the same stack is built five
        // times.
        for (int run = 0; run < 5; ++run)
            EXPECT_EQ(failureOf(frames), expected) << first << " first, run " << run;
    }
}

// ---------------------------------------------------------------------------
// Units and calibration

TEST(VolumeBuilderTest, PETInBecquerelPerMillilitreBecomesSUVbw)
{
    // 70 kg, 370 MBq of F-18 injected at 08:00, acquisition at 09:00, decay
    // corrected to the scan start.
    const auto pet = [](float z, std::uint32_t sample) {
        Slice slice;
        slice.modality = "PT";
        slice.position.z = z;
        slice.slope = "0.5";
        slice.intercept = "10";
        slice.samples = {sample, 0, 1, 2};
        slice.extra = [](DatasetBuilder &b) {
            b.text(0x00080022, "DA", "20240102");
            b.text(0x00080032, "TM", "090000");
            b.text(0x00101030, "DS", "70");
            DatasetBuilder item;
            item.text(0x00180031, "LO", "Fluorodeoxyglucose");
            item.text(0x00181072, "TM", "080000");
            item.text(0x00181074, "DS", "370000000");
            item.text(0x00181075, "DS", "6586.2");
            DatasetBuilder code;
            code.text(0x00080104, "LO", "Fluorodeoxyglucose F^18^");
            item.sequence(0x00540304, {code});
            b.sequence(0x00540016, {item});
            b.text(0x00541001, "CS", "BQML");
            b.text(0x00541102, "CS", "START");
        };
        return sliceFrame(slice);
    };
    const auto volume = built({pet(0, 100), pet(3, 2000)});
    EXPECT_EQ(volume->unit.toStdString(), "SUVbw");

    // One hour is 3600 / 6586.2 of a half-life, which leaves about 253.3 of the 370 MBq. The
    // factor is the body weight in grams over that remaining activity: 70000 / 253.3e6, about
    // 0.000276.
    const double decay = std::exp2(-3600.0 / 6586.2);
    const double factor = 70.0 * 1000.0 / (370e6 * decay);
    // The allowed error grows with the value, since the voxels are single precision; the small
    // constant keeps the bound above zero.
    const auto expectNear = [&](float actual, double activity) {
        EXPECT_NEAR(actual, activity * factor, std::fabs(activity * factor) * 1e-5 + 1e-9);
    };
    // A stored 100 becomes 0.5 × 100 + 10 = 60 Bq/ml, which is an SUV of about 0.0166. Rescaling
    // must come before the factor, or the intercept would be added in the wrong unit.
    expectNear(volume->voxelValue(0, 0, 0), 0.5 * 100 + 10);
    expectNear(volume->voxelValue(0, 0, 1), 0.5 * 2000 + 10);
    expectNear(volume->voxelValue(1, 1, 1), 0.5 * 2 + 10);

    ASSERT_TRUE(volume->tracerCalibration);
    EXPECT_NEAR(volume->tracerCalibration->original.doseMBq, 370, 1e-9);
    // The item's name and its code's meaning are both kept, in that order, and here the carets
    // stay as written, unlike in the footer.
    EXPECT_EQ(volume->tracerNames.join(u'|').toStdString(), "Fluorodeoxyglucose|Fluorodeoxyglucose F^18^");
    EXPECT_EQ(volume->tracerRows.size(), 1);
    // The list is unset, not empty, because the metal test does not apply to PT.
    EXPECT_FALSE(volume->metalSliceIndices);
}

TEST(VolumeBuilderTest, UnitFollowsTheModality)
{
    struct Case {
        std::string modality, units, expected;
    };
    // Units count only for PT: CT is HU whatever the element says. The last case has BQML but
    // neither weight nor dose, so no SUV factor can be worked out and the values stay in their own
    // unit.
    for (const Case &c : {Case{"CT", "BQML", "HU"}, Case{"MR", "", "a.u."}, Case{"PT", "CNTS", "CNTS"},
                          Case{"PT", "", "native"}, Case{"PT", "BQML", "BQML"}}) {
        Slice slice;
        slice.modality = c.modality;
        const std::string units = c.units;
        if (!units.empty())
            slice.extra = [units](DatasetBuilder &b) { b.text(0x00541001, "CS", units); };
        EXPECT_EQ(built({sliceFrame(slice)})->unit.toStdString(), c.expected) << c.modality << " " << c.units;
    }
}

// ---------------------------------------------------------------------------
// What the volume carries besides voxels

TEST(VolumeBuilderTest, AttenuationCorrectionMethodAddsItsLabel)
{
    struct Case {
        std::string method;
        std::set<QString> expected;
    };
    const std::set<QString> words{QStringLiteral("ATTN"), QStringLiteral("DECY"), QStringLiteral("ORIGINAL"),
                                  QStringLiteral("PRIMARY")};
    // A real method adds ATTN. The words none and No AC add NOAC instead, whatever their case or
    // surrounding spaces, and without a method neither label appears, since nothing is known about
    // the correction.
    for (const Case &c : {Case{"MEASURED,CT", words}, Case{" none ", {"DECY", "NOAC", "ORIGINAL", "PRIMARY"}},
                          Case{"No AC", {"DECY", "NOAC", "ORIGINAL", "PRIMARY"}},
                          Case{"", {"DECY", "ORIGINAL", "PRIMARY"}}}) {
        Slice slice;
        slice.modality = "PT";
        const std::string method = c.method;
        slice.extra = [method](DatasetBuilder &b) {
            b.text(0x00080008, "CS", "ORIGINAL\\PRIMARY");
            b.text(0x00280051, "CS", "DECY");
            if (!method.empty())
                b.text(0x00541101, "LO", method);
        };
        EXPECT_EQ(built({sliceFrame(slice)})->petCorrections, c.expected) << c.method;
    }
}

TEST(VolumeBuilderTest, NameWindowAndPatientKeyComeFromTheReference)
{
    Slice plain;
    const auto unnamed = built({sliceFrame(plain)});
    EXPECT_EQ(unnamed->name.toStdString(), "CT series");
    // A window is width first, then centre, the reverse of the order in which the two elements are
    // set below.
    EXPECT_EQ(unnamed->defaultWindow, (Volume::Window{400, 40}));
    EXPECT_TRUE(unnamed->patientKey.isEmpty());
    EXPECT_FALSE(unnamed->inverted);

    Slice described;
    described.description = "Thorax";
    described.photometric = "MONOCHROME1";
    described.extra = [](DatasetBuilder &b) {
        b.text(0x00100020, "LO", "12345");
        b.text(0x00100021, "LO", "HOSP");
        b.text(0x00181210, "SH", "B30f");
        // Two window presets are given, and the first value of each element is taken: centre -600
        // with width 1500.
        b.text(0x00281050, "DS", "-600\\40");
        b.text(0x00281051, "DS", "1500\\400");
    };
    const auto named = built({sliceFrame(described)});
    EXPECT_EQ(named->name.toStdString(), "Thorax");
    EXPECT_EQ(named->defaultWindow, (Volume::Window{1500, -600}));
    // The issuer goes before the patient ID, so equal IDs from two issuers give different keys.
    EXPECT_EQ(named->patientKey.toStdString(), "HOSP|12345");
    EXPECT_EQ(named->reconstructionKernel.toStdString(), "B30f");
    EXPECT_TRUE(named->inverted);

    // A zero width is no window: the modality's default applies.
    Slice zeroWidth;
    zeroWidth.extra = [](DatasetBuilder &b) {
        b.text(0x00281050, "DS", "40");
        b.text(0x00281051, "DS", "0");
    };
    EXPECT_EQ(built({sliceFrame(zeroWidth)})->defaultWindow, (Volume::Window{400, 40}));
}

TEST(VolumeBuilderTest, CTSlicesWithMetalAreListed)
{
    Slice base;
    base.slope = "1";
    base.intercept = "-1024";
    std::vector<ImageFrame> frames;
    // Arrival order z 4, 0, 2: metal (3500 HU) in the slice at z 2, sorted index 1.
    for (const auto &[z, peak] : {std::pair{4.f, 1024u + 2000u}, std::pair{0.f, 1024u}, std::pair{2.f, 1024u + 3500u}}) {
        Slice slice = base;
        slice.position.z = z;
        // With intercept -1024 a stored 1024 is 0 HU, so the slice peaks are 2000, 0 and 3500 HU
        // in arrival order. The slice with 2000 HU is not listed, and one voxel of 3500 is enough
        // for the other.
        slice.samples = {1024, peak, 1024, 1024};
        frames.push_back(sliceFrame(slice));
    }
    const auto volume = built(frames);
    ASSERT_TRUE(volume->metalSliceIndices);
    // Arrival order would give index 2; the list counts slices after sorting, the order in which
    // the voxels are stored.
    EXPECT_EQ(*volume->metalSliceIndices, (std::vector<std::int64_t>{1}));

    base.modality = "MR";
    EXPECT_FALSE(built({sliceFrame(base)})->metalSliceIndices);
}

TEST(VolumeBuilderTest, ScanDateOverrideReachesEverySlice)
{
    Slice base;
    base.extra = [](DatasetBuilder &b) { b.text(0x00080022, "DA", "20240102"); };
    const auto kept = built(stackAt({0, 1}, base));
    ASSERT_EQ(kept->clinicalFrames.size(), 2u);
    EXPECT_EQ(kept->clinicalFrames[0].date.toStdString(), "2024-01-02");

    const auto overridden = built(stackAt({0, 1}, base), QStringLiteral("2023-05-06"));
    ASSERT_EQ(overridden->clinicalFrames.size(), 2u);
    for (const ClinicalMetadata &metadata : overridden->clinicalFrames) {
        EXPECT_EQ(metadata.date.toStdString(), "2023-05-06");
        // The override replaces the study date as well, written there in the DICOM form without
        // dashes, so the two fields cannot disagree.
        EXPECT_EQ(metadata.studyDate.toStdString(), "20230506");
    }
}

TEST(VolumeBuilderTest, EmptyStackIsRefused)
{
    // An empty stack has no first frame to serve as reference, so it must be refused before the
    // reference is read.
    EXPECT_EQ(failureOf({}), "Inconsistent stack geometry or calibration");
}

} // namespace
