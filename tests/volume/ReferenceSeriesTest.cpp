/*
 * Checks how a data set is classified and decoded into reference captures, and what a series
 * derives from them. Tests fill in an Image or a DatasetBuilder, turn it into a Dataset, decode it
 * and compare bytes, counts or header fields with values worked out by hand. The second argument
 * of decode chooses between mapping stored values directly (true) and the volume path, which needs
 * geometry (false). The fourth chooses between the whole data set and one requested frame. Bad
 * input is recognised by the message of the ImportError.
 */
#include "volume/ReferenceSeries.h"

#include "dicom/ImageFrame.h"
#include "base/ImportError.h"
#include "volume/Volume.h"
#include "support/SliceFixture.h"
#include "volume/CaptureFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using capturetest::Image;
using capturetest::imageDataset;
using capturetest::parsed;
using dicomtest::DatasetBuilder;

// 2^40 bytes. The decoder accepts one sample per 32 bytes of memory, so this allows 2^35 samples
// and the limit stays out of the way in tests that are about something else.
constexpr std::uint64_t plentyOfMemory = std::uint64_t(1) << 40;

// Decodes the whole data set. The frame number 0 selects nothing here: a three-frame image still
// gives three captures.
std::vector<ReferenceCapture> decodeAll(const Dataset &dataset, bool projection = true)
{
    return ReferenceCapture::decode(dataset, projection, 0, true, plentyOfMemory);
}

// The grey byte of every pixel; fails the test when a pixel is not grey or
// not opaque.
std::vector<int> greyBytes(const Bitmap &bitmap)
{
    std::vector<int> grey;
    // EXPECT does not leave the function and ASSERT cannot be used in one that returns a value, so
    // the null case is tested again below, before rgba is dereferenced.
    EXPECT_FALSE(bitmap.isNull());
    if (bitmap.isNull())
        return grey;
    EXPECT_EQ(bitmap.rgba->size(), std::size_t(bitmap.width * bitmap.height * 4));
    // The condition i + 3 < size keeps p[i + 3] inside the buffer even if the size check above has
    // failed and the last pixel is incomplete.
    for (std::size_t i = 0; i + 3 < bitmap.rgba->size(); i += 4) {
        const auto &p = *bitmap.rgba;
        EXPECT_EQ(p[i], p[i + 1]);
        EXPECT_EQ(p[i], p[i + 2]);
        EXPECT_EQ(p[i + 3], 255);
        grey.push_back(p[i]);
    }
    return grey;
}

// A bitmap without pixels gives an empty vector, so a comparison with expected bytes fails instead
// of dereferencing null.
std::vector<int> rgbaBytes(const Bitmap &bitmap)
{
    return bitmap.rgba ? std::vector<int>(bitmap.rgba->begin(), bitmap.rgba->end()) : std::vector<int>{};
}

// The message a decode fails with, or "" when it succeeds.
std::string failureOf(const Dataset &dataset, bool projection = true, std::uint64_t memory = plentyOfMemory)
{
    // Only ImportError is turned into a message. Another exception type leaves this function and
    // fails the running test.
    try {
        ReferenceCapture::decode(dataset, projection, 0, true, memory);
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return {};
}

// Returns a step that writes window centre and width when the fixture builds the data set. The
// strings are captured by value because the step runs after this call has returned and its
// arguments are gone.
std::function<void(DatasetBuilder &)> window(const std::string &centre, const std::string &width)
{
    return [=](DatasetBuilder &b) {
        b.text(0x00281050, "DS", centre);
        b.text(0x00281051, "DS", width);
    };
}

// Takes the intercept first and the slope second, the reverse of how the formula slope × x +
// intercept reads. Swapped arguments would still compile, as both are strings.
std::function<void(DatasetBuilder &)> rescale(const std::string &intercept, const std::string &slope)
{
    return [=](DatasetBuilder &b) {
        b.text(0x00281052, "DS", intercept);
        b.text(0x00281053, "DS", slope);
    };
}

// ---------------------------------------------------------------------------
// Classification

struct PlanarCase {
    const char *modality;
    const char *imageType;
    bool planar;
};

// The image type is split at its backslashes (written twice in C++) and one whole component has to
// match, so STATICS does not count as STATIC. The modality is compared as stored: "nm" is refused
// although a lower-case image type is accepted.
TEST(ReferenceSeriesTest, PlanarNMIsNMWithAStaticDynamicOrWholeBodyImageType)
{
    const PlanarCase cases[] = {
        {"NM", "ORIGINAL\\PRIMARY\\STATIC", true},
        {"NM", "original\\primary\\dynamic", true}, // compared upper-cased
        {"NM", "ORIGINAL\\PRIMARY\\WHOLE BODY\\EMISSION", true},
        {"NM", "ORIGINAL\\PRIMARY\\TOMO", false},
        {"NM", "ORIGINAL\\PRIMARY\\STATICS", false}, // whole components only
        {"NM", "", false},
        {"PT", "ORIGINAL\\PRIMARY\\STATIC", false},
        {"nm", "ORIGINAL\\PRIMARY\\STATIC", false},
    };
    for (const PlanarCase &c : cases) {
        DatasetBuilder b;
        b.text(0x00080008, "CS", c.imageType);
        b.text(0x00080060, "CS", c.modality);
        EXPECT_EQ(ReferenceSeries::isPlanarNM(parsed(b)), c.planar) << c.modality << " " << c.imageType;
    }
}

// An empty samplesPerPixel leaves the attribute out of the data set, which differs from storing 1.
struct SurviewCase {
    const char *sopClass;
    std::optional<std::uint16_t> samplesPerPixel;
    const char *imageType;
    bool surview;
};

// Two conditions must hold together. The SOP class must be an accepted secondary capture class:
// those ending in 7, 7.2 and 7.4 pass here, while 7.5 and the CT class fail even with a surview
// marker. Then either three samples per pixel or a surview component in the image type is enough,
// so a colour capture passes with an empty image type.
TEST(ReferenceSeriesTest, SurviewIsASecondaryCaptureInColourOrMarkedAsSurview)
{
    const SurviewCase cases[] = {
        {"1.2.840.10008.5.1.4.1.1.7", 3, "DERIVED\\SECONDARY", true},
        {"1.2.840.10008.5.1.4.1.1.7.4", 3, "", true},
        {"1.2.840.10008.5.1.4.1.1.7.2", 1, "ORIGINAL\\PRIMARY\\REF_SURVIEW", true},
        {"1.2.840.10008.5.1.4.1.1.7", std::nullopt, "ORIGINAL\\PRIMARY\\EXECUTED_SURVIEW", true},
        {"1.2.840.10008.5.1.4.1.1.7", 1, "ORIGINAL\\PRIMARY\\ref_surview", false}, // not upper-cased
        {"1.2.840.10008.5.1.4.1.1.7", 1, "DERIVED\\SECONDARY", false},
        {"1.2.840.10008.5.1.4.1.1.7.5", 3, "ORIGINAL\\PRIMARY\\REF_SURVIEW", false},
        {"1.2.840.10008.5.1.4.1.1.2", 1, "ORIGINAL\\PRIMARY\\REF_SURVIEW", false},
    };
    for (const SurviewCase &c : cases) {
        DatasetBuilder b;
        b.text(0x00080008, "CS", c.imageType);
        b.text(0x00080016, "UI", c.sopClass);
        if (c.samplesPerPixel)
            b.us(0x00280002, {*c.samplesPerPixel});
        EXPECT_EQ(ReferenceSeries::isSurview(parsed(b)), c.surview) << c.sopClass << " " << c.imageType;
    }
}

// ---------------------------------------------------------------------------
// Greyscale projection images: values, windows and inversion

TEST(ReferenceSeriesTest, WithoutAStoredWindowTheFrameRangeSpansBlackToWhite)
{
    Image image;
    image.modality = "CR";
    image.columns = 4;
    image.rows = 1;
    // 300 does not fit into 8 bits, so the samples need the 12 stored bits, with bit 11 as the
    // highest.
    image.stored = 12;
    image.high = 11;
    image.samples = {0, 100, 200, 300};
    image.display = rescale("-10", "2"); // values −10, 190, 390, 590: width 601, centre 290.5
    const auto captures = decodeAll(imageDataset(image));
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].image.width, 4);
    EXPECT_EQ(captures[0].image.height, 1);
    // With v = (x − 290) ÷ 600 + 0.5, the value 190 gives 0.333 and byte 85, and 390 gives 0.667
    // and byte 170. The ends −10 and 590 land exactly on 0 and 1.
    EXPECT_EQ(greyBytes(captures[0].image), (std::vector<int>{0, 85, 170, 255}));

    // MONOCHROME1 means that low values are bright. Each byte becomes 255 minus the earlier one,
    // for example 255 − 85 = 170, while the window stays the same.
    image.photometric = "MONOCHROME1";
    EXPECT_EQ(greyBytes(decodeAll(imageDataset(image))[0].image), (std::vector<int>{255, 170, 85, 0}));
}

struct WindowCase {
    const char *centre;
    const char *width;
    std::vector<std::uint32_t> samples;
    std::vector<int> bytes;
};

// The linear formula divides by width − 1, which is zero for width 1, so that width needs its own
// rule: values up to centre − 0.5 are black and values above it white. In the first case sample 7
// gives (7 − 49.5) ÷ 100 + 0.5 = 0.075, byte 19, and 100 gives 1.005, which is clamped to 255.
TEST(ReferenceSeriesTest, StoredWindowMapsLinearlyAndWidthOneSplitsAtCentreMinusHalf)
{
    const WindowCase cases[] = {
        // v = (x − 49.5) ÷ 100 + 0.5
        {"50", "101", {0, 49, 100, 7}, {1, 126, 255, 19}},
        // Two levels, split at 99.5.
        {"100", "1", {99, 100, 0, 4000}, {0, 255, 0, 255}},
        // Widths below 1 are raised to 1.
        {"100", "0", {99, 100, 0, 4000}, {0, 255, 0, 255}},
    };
    for (const WindowCase &c : cases) {
        Image image;
        image.modality = "DX";
        image.samples = c.samples;
        image.display = window(c.centre, c.width);
        EXPECT_EQ(greyBytes(decodeAll(imageDataset(image))[0].image), c.bytes)
            << "centre " << c.centre << " width " << c.width;
    }
}

// One stored sample with its bit layout, and the value expected after rescaling. The bits member
// is the allocated size, stored the used bits and high the position of the top used bit.
struct ValueCase {
    int bits;
    int stored;
    int high;
    bool isSigned;
    std::uint32_t sample;
    const char *intercept;
    const char *slope;
    float value;
};

// Values are seen through the counts of a planar NM image decoded whole.
TEST(ReferenceSeriesTest, StoredSamplesAreShiftedMaskedSignedAndRescaled)
{
    // A sample is shifted right by high + 1 − stored, masked to the stored bits, sign-extended if
    // signed, then rescaled. For 0x8010 with 12 stored bits and high bit 15 the shift is 4 and
    // leaves 0x801 = 2049. Read as signed this is 2049 − 4096 = −2047. In the last row 0xFFFF is
    // −1, and −1 × −2 + 1000 = 1002.
    const ValueCase cases[] = {
        {16, 12, 11, false, 0x0FFF, "0", "1", 4095},
        {16, 12, 11, false, 0xF123, "0", "1", 0x123}, // bits above the high bit ignored
        {16, 12, 11, true, 0x0800, "0", "1", -2048},
        {16, 12, 15, true, 0x8010, "0", "1", -2047}, // high bit 15: shifted by 4
        {16, 12, 15, false, 0x8010, "0", "1", 2049},
        {8, 8, 7, false, 200, "1", "0.5", 101},
        {32, 32, 31, true, 0xFFFFFFFF, "0", "1", -1},
        {32, 32, 31, false, 0xFFFFFFFF, "0", "1", 4294967295.0f},
        {16, 16, 15, true, 0xFFFF, "1000", "-2", 1002},
    };
    for (const ValueCase &c : cases) {
        Image image;
        image.columns = 1;
        image.rows = 1;
        image.bits = c.bits;
        image.stored = c.stored;
        image.high = c.high;
        image.isSigned = c.isSigned;
        image.samples = {c.sample};
        image.display = rescale(c.intercept, c.slope);
        const auto captures = decodeAll(imageDataset(image));
        ASSERT_EQ(captures.size(), 1u);
        // ASSERT rather than EXPECT, because the next line dereferences counts.
        ASSERT_TRUE(captures[0].counts) << c.sample;
        EXPECT_EQ(captures[0].counts->at(0), c.value) << std::hex << c.sample;
    }
}

TEST(ReferenceSeriesTest, SingleEmissionFramePreviewUsesThe97thPercentileOfPositiveValues)
{
    // 10 empty pixels and 1 … 90: the percentile index (89 × 97) ÷ 100 = 86
    // picks 87, so the window is 87 wide around 43.5.
    Image image;
    image.columns = 10;
    image.rows = 10;
    image.samples.assign(10, 0);
    // After the ten zeros, value v sits at index 10 + v − 1. The checks below use this: index 10 +
    // 42 holds 43 and index 10 + 86 holds 87.
    for (std::uint32_t v = 1; v <= 90; ++v)
        image.samples.push_back(v);
    for (const char *modality : {"NM", "PT"}) {
        image.modality = modality;
        image.display = window("4000", "8000"); // replaced by the preview window
        const auto preview = ReferenceCapture::decode(imageDataset(image), true, 0, false, plentyOfMemory);
        ASSERT_EQ(preview.size(), 1u);
        EXPECT_FALSE(preview[0].counts);
        const std::vector<int> bytes = greyBytes(preview[0].image);
        EXPECT_EQ(bytes[0], 0) << modality;
        // (43 − 43) ÷ 86 + 0.5 is exactly one half, and 127.5 rounds up to 128.
        EXPECT_EQ(bytes[10 + 42], 128) << modality;  // value 43: the middle
        EXPECT_EQ(bytes[10 + 86], 255) << modality;  // value 87
        EXPECT_EQ(bytes[10 + 84], 252) << modality;  // value 85: (85 − 43) ÷ 86 + 0.5
    }

    // Other modalities keep the stored window in a preview.
    image.modality = "CR";
    // Centre 45 and width 2 give v = (x − 44.5) ÷ 1 + 0.5. Value 43 falls to −1 and is clamped to
    // black, and 45 reaches 1 and is white. A percentile window would have shown both as mid to
    // light grey.
    image.display = window("45", "2");
    const auto plain = ReferenceCapture::decode(imageDataset(image), true, 0, false, plentyOfMemory);
    EXPECT_EQ(greyBytes(plain[0].image)[10 + 42], 0);
    EXPECT_EQ(greyBytes(plain[0].image)[10 + 44], 255);
}

TEST(ReferenceSeriesTest, PreviewOfALargeFrameSamplesEveryStepthValue)
{
    // 32768 pixels: every second value is sampled. The sampled (even) pixels
    // are 10, so the window is 10 wide and they show white; had the hot odd
    // pixels been sampled, the percentile would be 1000 and they would be dark.
    Image image;
    image.columns = 256;
    image.rows = 128;
    for (std::size_t i = 0; i < 256 * 128; ++i)
        image.samples.push_back(i % 2 == 0 ? 10 : 1000);
    const auto preview = ReferenceCapture::decode(imageDataset(image), true, 0, false, plentyOfMemory);
    const std::vector<int> bytes = greyBytes(preview[0].image);
    // The window 10 wide around 5 puts value 10 at (10 − 4.5) ÷ 9 + 0.5 = 1.11, clamped to white.
    // With 1000 as percentile it would be (10 − 499.5) ÷ 999 + 0.5 = 0.01, byte 3.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 255);
}

// ---------------------------------------------------------------------------
// Frames, counts and capture fields

TEST(ReferenceSeriesTest, SingleFrameRequestIsClampedIntoTheFrames)
{
    Image image;
    image.modality = "XA";
    image.frames = 3;
    image.columns = 1;
    image.rows = 2;
    image.samples = {0, 10, 10, 0, 10, 10}; // frame 2 is flat: width 1 around 10.5
    const Dataset dataset = imageDataset(image);
    // Pairs of requested and decoded frame. Numbers below 0 go to the first frame and numbers past
    // the end to the last, so −5 gives 0 and 7 gives 2 instead of an error.
    const std::pair<int, int> cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {7, 2}};
    for (const auto &[requested, decoded] : cases) {
        const auto captures = ReferenceCapture::decode(dataset, true, requested, false, plentyOfMemory);
        ASSERT_EQ(captures.size(), 1u);
        EXPECT_EQ(captures[0].frame, decoded) << requested;
        // Frames 0 and 1 hold the same two values in opposite order, which tells them apart. In
        // flat frame 2 the split lies at 10.5 − 0.5 = 10, and since 10 is not above it, both
        // pixels are black.
        const std::vector<int> expected = decoded == 0 ? std::vector<int>{0, 255}
                                          : decoded == 1 ? std::vector<int>{255, 0}
                                                         : std::vector<int>{0, 0};
        EXPECT_EQ(greyBytes(captures[0].image), expected) << requested;
    }
}

TEST(ReferenceSeriesTest, StaticPlanarNMDecodedWholeKeepsCountsAndPeaksButNoTimes)
{
    Image image;
    image.frames = 3;
    // Four samples per frame. Slope 0.5 halves them, so the last frame 7, 0, 500, 9 becomes 3.5,
    // 0, 250, 4.5 with peak 250. The middle frame is empty, and its peak is raised from 0 to 1.
    image.samples = {0, 1, 2, 3, 0, 0, 0, 0, 7, 0, 500, 9};
    image.display = rescale("0", "0.5");
    image.nuclear = [](DatasetBuilder &b) { b.text(0x00541001, "CS", "CNTS"); };
    const auto captures = decodeAll(imageDataset(image));
    ASSERT_EQ(captures.size(), 3u);
    const std::vector<float> counts[] = {{0, 0.5, 1, 1.5}, {0, 0, 0, 0}, {3.5, 0, 250, 4.5}};
    const float peaks[] = {1.5, 1, 250}; // never below 1
    for (int i = 0; i < 3; ++i) {
        const ReferenceCapture &capture = captures[std::size_t(i)];
        EXPECT_EQ(capture.frame, i);
        EXPECT_EQ(capture.instance, 4);
        EXPECT_EQ(capture.sop, QStringLiteral("1.2.826.0.1.7.1"));
        EXPECT_EQ(capture.unit, QStringLiteral("counts"));
        ASSERT_TRUE(capture.counts);
        EXPECT_EQ(*capture.counts, counts[i]);
        EXPECT_EQ(capture.peak, peaks[i]);
        EXPECT_FALSE(capture.elapsedSeconds);
        // Decoding leaves the planar volume unset; it appears only after buildPlanarVolume has
        // been called on the capture.
        EXPECT_FALSE(capture.planarVolume);
        EXPECT_EQ(capture.clinical.series, QStringLiteral("Planar bone"));
    }
}

// Each part breaks one condition: a single-frame decode of a planar image, a tomographic image
// type, and a modality other than NM. Without counts the peak stays at 1, although the tomographic
// samples reach 4.
TEST(ReferenceSeriesTest, CountsAreKeptOnlyForPlanarNMDecodedWhole)
{
    Image planar;
    planar.samples = {1, 2, 3, 4};
    EXPECT_FALSE(ReferenceCapture::decode(imageDataset(planar), true, 0, false, plentyOfMemory)[0].counts);

    Image tomo = planar;
    tomo.imageType = "ORIGINAL\\PRIMARY\\TOMO";
    const auto tomoCaptures = decodeAll(imageDataset(tomo));
    EXPECT_FALSE(tomoCaptures[0].counts);
    EXPECT_EQ(tomoCaptures[0].peak, 1);

    Image radiograph = planar;
    radiograph.modality = "CR";
    EXPECT_FALSE(decodeAll(imageDataset(radiograph))[0].counts);
}

TEST(ReferenceSeriesTest, UnitAndInstanceNumberComeFromTheHeader)
{
    // CNTS and an empty value both become "counts"; other units pass through unchanged.
    const std::pair<const char *, const char *> units[] = {
        {"CNTS", "counts"}, {"", "counts"}, {"BQML", "BQML"}, {"PROPCNTS", "PROPCNTS"}};
    for (const auto &[stored, unit] : units) {
        Image image;
        // The lambda gets its own std::string through an init-capture, since a structured binding
        // cannot be captured by its plain name before C++20.
        image.nuclear = [stored = std::string(stored)](DatasetBuilder &b) { b.text(0x00541001, "CS", stored); };
        EXPECT_EQ(decodeAll(imageDataset(image))[0].unit, QString::fromLatin1(unit)) << stored;
    }

    Image unnumbered;
    DatasetBuilder b = capturetest::imageBuilder(unnumbered);
    Dataset dataset = parsed(b);
    // The raw bytes are replaced after parsing. "12a " is not read as 12: text that is not a
    // number as a whole gives 0, the same as a missing attribute. Spaces around a valid number are
    // ignored, as the last case shows.
    dataset.values[0x00200013] = dicomtest::shared({'1', '2', 'a', ' '});
    EXPECT_EQ(decodeAll(dataset)[0].instance, 0);
    dataset.values.erase(0x00200013);
    EXPECT_EQ(decodeAll(dataset)[0].instance, 0);
    dataset.values[0x00200013] = dicomtest::shared({' ', '1', '2', ' '});
    EXPECT_EQ(decodeAll(dataset)[0].instance, 12);
}

// ---------------------------------------------------------------------------
// Colour captures

DatasetBuilder rgbBuilder(int planarConfiguration, const dicomtest::Bytes &pixels, int frames = 1)
{
    // Builds a colour secondary capture of one row and two columns. With three 8-bit samples per
    // pixel, each frame needs 6 bytes in pixels.
    DatasetBuilder b;
    b.text(0x00080008, "CS", "DERIVED\\SECONDARY");
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    b.text(0x00080018, "UI", "1.2.826.0.1.8.1");
    b.text(0x00080060, "CS", "OT");
    b.text(0x0020000E, "UI", "1.2.826.0.1.8");
    b.us(0x00280002, {3});
    b.text(0x00280004, "CS", "RGB");
    // A negative argument leaves the planar configuration out. 0 stands for interleaved samples
    // and 1 for separate colour planes.
    if (planarConfiguration >= 0)
        b.us(0x00280006, {std::uint16_t(planarConfiguration)});
    if (frames != 1)
        b.text(0x00280008, "IS", std::to_string(frames));
    b.us(0x00280010, {1});
    b.us(0x00280011, {2});
    b.us(0x00280100, {8});
    b.us(0x00280101, {8});
    b.us(0x00280102, {7});
    b.us(0x00280103, {0});
    b.nativePixels(pixels, "OB");
    return b;
}

TEST(ReferenceSeriesTest, RGBCapturesKeepTheirBytesInterleavedOrPlanar)
{
    // Both layouts describe the same two pixels. The planar bytes 1, 4 | 2, 5 | 3, 6 are the red,
    // green and blue planes, so pixel 0 takes the first byte of each plane. Alpha is added as 255.
    const std::vector<int> expected = {1, 2, 3, 255, 4, 5, 6, 255};
    const auto interleaved = decodeAll(parsed(rgbBuilder(0, {1, 2, 3, 4, 5, 6})));
    ASSERT_EQ(interleaved.size(), 1u);
    EXPECT_EQ(rgbaBytes(interleaved[0].image), expected);
    EXPECT_FALSE(interleaved[0].counts);

    const auto planar = decodeAll(parsed(rgbBuilder(1, {1, 4, 2, 5, 3, 6})));
    EXPECT_EQ(rgbaBytes(planar[0].image), expected);

    // The second frame of a planar two-frame capture starts after all planes of the first.
    const auto second = ReferenceCapture::decode(
        parsed(rgbBuilder(1, {0, 0, 0, 0, 0, 0, 10, 40, 20, 50, 30, 60}, 2)), true, 1, false, plentyOfMemory);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].frame, 1);
    EXPECT_EQ(rgbaBytes(second[0].image), (std::vector<int>{10, 20, 30, 255, 40, 50, 60, 255}));
}

// ---------------------------------------------------------------------------
// Surviews through the volume path

TEST(ReferenceSeriesTest, SurviewThroughTheVolumePathUsesTheVolumeWindowAndInversion)
{
    dicomtest::Slice slice;
    slice.columns = 4;
    slice.rows = 1;
    slice.samples = {0, 40, 140, 1000};
    // The samples are used directly as values: 140 gives 100.5 ÷ 400 + 0.5 = 0.751, byte 192, and
    // 1000 is clamped to 255. For MONOCHROME1 the finished byte is inverted, 255 − 192 = 63.
    slice.extra = window("40", "401"); // v = (x − 39.5) ÷ 400 + 0.5
    const struct {
        const char *photometric;
        std::vector<int> bytes;
    } cases[] = {
        {"MONOCHROME2", {102, 128, 192, 255}},
        {"MONOCHROME1", {153, 127, 63, 0}},
    };
    for (const auto &c : cases) {
        slice.photometric = c.photometric;
        const Dataset dataset = DICOMReader(dicomtest::shared(dicomtest::sliceFile(slice))).parse();
        // The false argument sends the data set through the volume path. It works here because
        // this fixture's slice has the geometry which that path needs.
        const auto captures = decodeAll(dataset, false);
        ASSERT_EQ(captures.size(), 1u) << c.photometric;
        EXPECT_EQ(greyBytes(captures[0].image), c.bytes) << c.photometric;
        EXPECT_FALSE(captures[0].counts);
    }
}

TEST(ReferenceSeriesTest, SurviewWithoutGeometryFailsWithTheFrameError)
{
    Image image; // no position, orientation or spacing
    image.modality = "CT";
    const Dataset dataset = imageDataset(image);
    std::string frameError;
    try {
        ImageFrame::frames(dataset);
    } catch (const ImportError &error) {
        frameError = error.message.toStdString();
    }
    // If frames() did not throw, frameError would be empty and the next check would also accept a
    // decode that succeeds. The expected text is taken from frames() itself, so the two messages
    // must stay the same.
    ASSERT_FALSE(frameError.empty());
    EXPECT_EQ(failureOf(dataset, false), frameError);
    EXPECT_EQ(failureOf(dataset, true), ""); // stored values need no geometry
}

// ---------------------------------------------------------------------------
// Bad input

TEST(ReferenceSeriesTest, MoreSamplesThanAThirtySecondOfMemoryIsRefused)
{
    Image image;
    image.columns = 4;
    image.rows = 4;
    image.frames = 3; // 48 samples
    const Dataset dataset = imageDataset(image);
    // 48 × 32 = 1536 bytes allow exactly 48 samples, so the limit is inclusive. One byte less
    // makes the same data set too large.
    EXPECT_EQ(failureOf(dataset, true, 48 * 32), "");
    EXPECT_EQ(failureOf(dataset, true, 48 * 32 - 1), "Invalid or oversized reference capture");
    // Also for a single frame: the limit counts the whole data set.
    EXPECT_THROW(ReferenceCapture::decode(dataset, true, 0, false, 48 * 32 - 1), ImportError);
}

// A broken data set and the message it must cause. The data set is a function, so it is built only
// when its case runs. The message is a bare pointer, so the string behind it must outlive the
// table.
struct BadCase {
    const char *name;
    std::function<Dataset()> dataset;
    const char *message;
};

// Applies the change before the data set is built, so that attributes and pixel data are generated
// from the changed image.
Dataset imageWith(const std::function<void(Image &)> &change)
{
    Image image;
    change(image);
    return imageDataset(image);
}

// Replaces one attribute with 16-bit values, or removes it for an empty optional. The data set is
// taken by value and its entry replaced, so the caller's copy stays usable for other cases. Bytes
// are written low byte first: 16 becomes 10 00 in hexadecimal.
Dataset withValue(Dataset dataset, Tag tag, std::optional<std::vector<std::uint16_t>> value)
{
    if (!value) {
        dataset.values.erase(tag);
        return dataset;
    }
    dicomtest::Bytes bytes;
    for (std::uint16_t v : *value) {
        bytes.push_back(std::uint8_t(v & 0xFF));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    dataset.values[tag] = dicomtest::shared(bytes);
    return dataset;
}

// Stores the text exactly as given, without adding padding to an even length.
Dataset withText(Dataset dataset, Tag tag, const std::string &text)
{
    dataset.values[tag] = dicomtest::shared(dicomtest::Bytes(text.begin(), text.end()));
    return dataset;
}

TEST(ReferenceSeriesTest, UnusableDataSetsFailWithTheirMessage)
{
    const std::string oversized = "Invalid or oversized reference capture";
    const std::string color = "Unsupported color reference encoding";
    const std::string projection = "Unsupported projection image encoding";
    const Dataset grey = imageDataset(Image());
    const Dataset rgb = parsed(rgbBuilder(0, {1, 2, 3, 4, 5, 6}));
    // The lambdas refer to grey and rgb, and the messages point into the strings above, so these
    // must live as long as the table. With 12 stored bits the top bit must lie between 11 and 15
    // in a 16-bit sample, hence the failures for 10 and 16. A missing samples-per-pixel value is
    // reported as a projection error, not a colour one. The truncated case has 4 bytes where 2 × 2
    // samples of 16 bits need 8.
    const BadCase cases[] = {
        {"no rows", [&] { return withValue(grey, 0x00280010, std::nullopt); }, oversized.c_str()},
        {"zero columns", [&] { return withValue(grey, 0x00280011, std::vector<std::uint16_t>{0}); }, oversized.c_str()},
        {"YBR colour", [&] { return withText(rgb, 0x00280004, "YBR_FULL"); }, color.c_str()},
        {"no planar configuration", [&] { return withValue(rgb, 0x00280006, std::nullopt); }, color.c_str()},
        {"planar configuration 2", [&] { return withValue(rgb, 0x00280006, std::vector<std::uint16_t>{2}); }, color.c_str()},
        {"16-bit colour", [&] { return withValue(rgb, 0x00280100, std::vector<std::uint16_t>{16}); }, color.c_str()},
        {"signed colour", [&] { return withValue(rgb, 0x00280103, std::vector<std::uint16_t>{1}); }, color.c_str()},
        {"no pixel representation", [&] { return withValue(rgb, 0x00280103, std::nullopt); }, color.c_str()},
        {"JPEG colour", [&] { Dataset d = rgb; d.syntax = TransferSyntax::baseline; return d; }, color.c_str()},
        {"12 bits allocated", [&] { return withValue(grey, 0x00280100, std::vector<std::uint16_t>{12}); }, projection.c_str()},
        {"high bit below stored − 1", [] { return imageWith([](Image &i) { i.stored = 12; i.high = 10; }); }, projection.c_str()},
        {"high bit at bits allocated", [] { return imageWith([](Image &i) { i.stored = 12; i.high = 16; }); }, projection.c_str()},
        {"stored above allocated", [] { return imageWith([](Image &i) { i.stored = 17; i.high = 15; }); }, projection.c_str()},
        {"no bits stored", [&] { return withValue(grey, 0x00280101, std::nullopt); }, projection.c_str()},
        {"palette colour", [] { return imageWith([](Image &i) { i.photometric = "PALETTE COLOR"; }); }, projection.c_str()},
        {"no samples per pixel", [&] { return withValue(grey, 0x00280002, std::nullopt); }, projection.c_str()},
        {"truncated pixels", [&] { Dataset d = grey; d.values[0x7FE00010] = dicomtest::shared({1, 2, 3, 4}); return d; }, "Native pixel length mismatch"},
        {"bad frame count", [&] { return withText(grey, 0x00280008, "many"); }, "Invalid or oversized frame count"},
    };
    for (const BadCase &c : cases)
        EXPECT_EQ(failureOf(c.dataset()), c.message) << c.name;
}

TEST(ReferenceSeriesTest, AFrameThatCannotBeDecodedDiscardsTheWholeDataSet)
{
    // Three RLE frames, the last one cut short: nothing is returned.
    const dicomtest::Bytes good = dicomtest::encodeRLE({1, 2, 3, 4}, 2);
    Image image;
    image.frames = 3;
    // An RLE frame starts with a 64-byte header, so 8 bytes cannot hold even that.
    image.fragments = {good, good, dicomtest::Bytes(good.begin(), good.begin() + 8)};
    const Dataset dataset = parsed(capturetest::imageBuilder(image), TransferSyntax::rle);
    // Confirms that the short fragment survived parsing as a frame of its own, so the failure
    // below comes from decoding.
    ASSERT_EQ(dataset.compressedFrames.size(), 3u);

    // A request for frame 1 does not decode the damaged frame 2 and succeeds; decoding the whole
    // data set reaches it and throws.
    EXPECT_EQ(ReferenceCapture::decode(dataset, true, 1, false, plentyOfMemory).size(), 1u);
    EXPECT_EQ(failureOf(dataset), "Invalid RLE header");
}

// ---------------------------------------------------------------------------
// Derived values of a series

TEST(ReferenceSeriesTest, StaticViewsCountOneImageEachAndADynamicSeriesOne)
{
    // A series without captures still counts as one image.
    ReferenceSeries empty;
    EXPECT_EQ(empty.imageCount(), 1);
    EXPECT_FALSE(empty.isDynamic());

    Image image;
    image.frames = 3;
    image.samples.assign(12, 5);
    const Dataset staticViews = imageDataset(image);
    ReferenceSeries series;
    series.frames = decodeAll(staticViews);
    EXPECT_EQ(series.imageCount(), 1); // no planar volumes yet
    // The loop variable must be a reference, because buildPlanarVolume stores its result in the
    // capture and a copy would be lost.
    for (ReferenceCapture &capture : series.frames)
        capture.buildPlanarVolume(staticViews);
    EXPECT_EQ(series.imageCount(), 3);
    EXPECT_FALSE(series.isDynamic());

    image.imageType = "ORIGINAL\\PRIMARY\\DYNAMIC";
    const Dataset dynamic = imageDataset(image);
    // Assigning new frames discards the captures with their volumes, so the volumes are built
    // again from the dynamic data set. The three frames then form one image over time.
    series.frames = decodeAll(dynamic);
    for (ReferenceCapture &capture : series.frames)
        capture.buildPlanarVolume(dynamic);
    EXPECT_EQ(series.imageCount(), 1);
    EXPECT_TRUE(series.isDynamic());
}

} // namespace
