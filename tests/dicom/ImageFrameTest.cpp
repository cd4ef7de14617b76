/*
 * Checks how ImageFrame::frames turns a DICOM Dataset into a list of frames, or refuses it with an
 * ImportError whose text is part of the expectation. Data sets are built in memory with Header,
 * starting from the valid CT slice of ctSlice or the multi-frame NM volume that nmTomo derives
 * from it. A test then changes a few elements and either inspects the returned frames or passes
 * the data set to messageOf, which reduces the outcome to one comparable string. Tests share only
 * constants, so they can run in any order.
 */
#include "dicom/ImageFrame.h"
#include "base/ImportError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Builds data sets element by element, the way the reader leaves them.
struct Header {
    Dataset ds;

    // The length comes from size(), so NUL bytes inside the value are kept; the phase test relies
    // on this to store raw binary through a text call. A second call for the same tag replaces the
    // first value, which is how tests override the base header.
    Header &text(Tag tag, const std::string &value)
    {
        ds.values[tag] = SharedBytes::copyOf(value.data(), value.size());
        return *this;
    }
    // Writes each value as two bytes, low byte first, and joins several values without a
    // separator. For example 2049 (0x0801) is stored as 01 08, and {2, 3, 1} becomes six bytes.
    Header &us(Tag tag, std::vector<std::uint16_t> values)
    {
        std::vector<std::uint8_t> bytes;
        for (auto v : values) {
            bytes.push_back(std::uint8_t(v & 0xFF));
            bytes.push_back(std::uint8_t(v >> 8));
        }
        ds.values[tag] = SharedBytes::adopt(std::move(bytes));
        return *this;
    }
    Header &erase(Tag tag)
    {
        ds.values.erase(tag);
        return *this;
    }
    // Clears the target first, so a repeated call replaces the sequence instead of extending it.
    // The orientation test depends on this when it swaps a broken shared group for a valid one.
    Header &items(Tag tag, std::vector<Header> list)
    {
        auto &target = ds.items[tag];
        target.clear();
        for (auto &item : list)
            target.push_back(item.ds);
        return *this;
    }
};

// A tag packs the DICOM group into the upper 16 bits and the element into the lower 16, so
// (0028,0010) is written 0x00280010.
constexpr Tag modality = 0x00080060;
constexpr Tag imageType = 0x00080008;
constexpr Tag numberOfFrames = 0x00280008;
constexpr Tag samplesPerPixel = 0x00280002;
constexpr Tag photometric = 0x00280004;
constexpr Tag rows = 0x00280010;
constexpr Tag columns = 0x00280011;
constexpr Tag bitsAllocated = 0x00280100;
constexpr Tag bitsStored = 0x00280101;
constexpr Tag highBit = 0x00280102;
constexpr Tag pixelRepresentation = 0x00280103;
constexpr Tag position = 0x00200032;
constexpr Tag orientation = 0x00200037;
constexpr Tag pixelSpacing = 0x00280030;
constexpr Tag sliceThickness = 0x00180050;
constexpr Tag spacingBetweenSlices = 0x00180088;
constexpr Tag rescaleIntercept = 0x00281052;
constexpr Tag rescaleSlope = 0x00281053;
constexpr Tag temporalPositionIdentifier = 0x00200100;
constexpr Tag temporalPositionIndex = 0x00209128;
constexpr Tag stackID = 0x00209056;
constexpr Tag sliceVector = 0x00540080;
constexpr Tag numberOfSlices = 0x00540081;
constexpr Tag detectorInformation = 0x00540022;
constexpr Tag sharedGroups = 0x52009229;
constexpr Tag perFrameGroups = 0x52009230;
constexpr Tag pixelMeasures = 0x00289110;
constexpr Tag planePosition = 0x00209113;
constexpr Tag planeOrientation = 0x00209116;
constexpr Tag pixelValueTransformation = 0x00289145;
constexpr Tag frameContent = 0x00209111;

// A valid single-frame CT slice: 4 × 3 pixels, 16 bits stored 12.
Header ctSlice()
{
    // Rows and columns differ (3 and 4), and so do the two spacings (0.5 and 0.8), so exchanged
    // axes show up in the assertions. No frame count is set, and the header still has to yield
    // exactly one frame.
    Header h;
    h.text(modality, "CT")
        .us(samplesPerPixel, {1})
        .text(photometric, "MONOCHROME2")
        .us(rows, {3})
        .us(columns, {4})
        .us(bitsAllocated, {16})
        .us(bitsStored, {12})
        .us(highBit, {11})
        .us(pixelRepresentation, {0})
        .text(position, "-10\\20\\30.5")
        .text(orientation, "1\\0\\0\\0\\1\\0")
        .text(pixelSpacing, "0.5\\0.8");
    return h;
}

// A reconstructed SPECT volume stored as an NM multi-frame object.
Header nmTomo(int frames)
{
    // Position and orientation are kept from the CT slice and no per-frame groups are added, so
    // the position of later frames has to be derived from the slice spacing. The slice vector
    // counts 1 to frames, and the slice count equals the frame count; both are 16-bit, which
    // bounds the argument.
    Header h = ctSlice();
    h.text(modality, "NM")
        .text(imageType, "ORIGINAL\\PRIMARY\\RECON TOMO\\EMISSION")
        .text(numberOfFrames, std::to_string(frames))
        .us(numberOfSlices, {std::uint16_t(frames)})
        .text(spacingBetweenSlices, "4.42");
    std::vector<std::uint16_t> vector;
    for (int i = 1; i <= frames; ++i)
        vector.push_back(std::uint16_t(i));
    h.us(sliceVector, vector);
    return h;
}

Header positionItem(const std::string &value)
{
    Header item;
    item.text(position, value);
    return item;
}

// Adds one level of nesting: the result is an entry for sharedGroups or perFrameGroups, holding a
// one-item sequence that in turn holds the actual element.
Header group(Tag sequence, Header item)
{
    Header holder;
    holder.items(sequence, {item});
    return holder;
}

// Only ImportError is turned into text. An exception of another type escapes and fails the calling
// test, so a refusal counts only when it arrives as the expected type.
QString messageOf(const Dataset &ds)
{
    try {
        ImageFrame::frames(ds);
    } catch (const ImportError &error) {
        return error.message;
    }
    return QStringLiteral("(accepted)");
}

// Must stay identical to the string messageOf returns on success. The messages below are compared
// in full, so rewording one in the importer means changing it here too.
const QString accepted = QStringLiteral("(accepted)");
const QString badFormat = QStringLiteral("Invalid monochrome pixel format");
const QString badOrientation = QStringLiteral("Invalid patient orientation");
const QString missingGeometry = QStringLiteral("Missing patient position, orientation or pixel spacing");
const QString missingPerFrame = QStringLiteral("Missing per-frame patient position");
const QString badNM = QStringLiteral("Unsupported NM frame organization");
const QString notTomo = QStringLiteral("Requires reconstructed static SPECT");

// One row of a table test: change edits a fresh copy of the base header, and expected is either a
// full error message or accepted.
struct Case {
    const char *label;
    std::function<void(Header &)> change;
    QString expected;
};

// Each case works on its own copy of base, so changes do not add up from row to row. EXPECT_EQ
// lets the loop go on after a failure, and the label tells which row failed.
void expectCases(const Header &base, const std::vector<Case> &cases)
{
    for (const auto &c : cases) {
        Header h = base;
        c.change(h);
        EXPECT_EQ(messageOf(h.ds), c.expected) << c.label;
    }
}

// The tolerance is absolute and applies to each component separately; passing 0 demands exact
// equality.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(ImageFramePixelFormat, AcceptsOnlyMonochromeLayoutsItCanDecode)
{
    // The rows probe both sides of each limit. Width and height run from 1 to 2048. With 12 bits
    // stored in 16, the high bit may lie from 11 (stored - 1) to 15 (allocated - 1), so 10 and 16
    // are refused. The row with 12 bits allocated keeps 12 stored and high bit 11, which fit each
    // other, so only the allocated size can cause its refusal.
    expectCases(ctSlice(), {
        {"columns 0", [](Header &h) { h.us(columns, {0}); }, badFormat},
        {"columns 2049", [](Header &h) { h.us(columns, {2049}); }, badFormat},
        {"columns 1", [](Header &h) { h.us(columns, {1}); }, accepted},
        {"columns 2048", [](Header &h) { h.us(columns, {2048}); }, accepted},
        {"rows 0", [](Header &h) { h.us(rows, {0}); }, badFormat},
        {"rows 2049", [](Header &h) { h.us(rows, {2049}); }, badFormat},
        {"rows 2048", [](Header &h) { h.us(rows, {2048}); }, accepted},
        {"rows missing", [](Header &h) { h.erase(rows); }, badFormat},
        {"two samples", [](Header &h) { h.us(samplesPerPixel, {3}); }, badFormat},
        {"samples missing", [](Header &h) { h.erase(samplesPerPixel); }, badFormat},
        {"RGB", [](Header &h) { h.text(photometric, "RGB"); }, badFormat},
        {"palette", [](Header &h) { h.text(photometric, "PALETTE COLOR"); }, badFormat},
        {"MONOCHROME1", [](Header &h) { h.text(photometric, "MONOCHROME1"); }, accepted},
        {"bits allocated 12", [](Header &h) { h.us(bitsAllocated, {12}).us(highBit, {11}); }, badFormat},
        {"bits allocated 32", [](Header &h) { h.us(bitsAllocated, {32}); }, accepted},
        {"stored 0", [](Header &h) { h.us(bitsStored, {0}); }, badFormat},
        {"stored 17 in 16", [](Header &h) { h.us(bitsStored, {17}); }, badFormat},
        {"high bit 15, stored 12", [](Header &h) { h.us(highBit, {15}); }, accepted},
        {"high bit 10, stored 12", [](Header &h) { h.us(highBit, {10}); }, badFormat},
        {"high bit 16 in 16", [](Header &h) { h.us(highBit, {16}); }, badFormat},
        {"representation 2", [](Header &h) { h.us(pixelRepresentation, {2}); }, badFormat},
        {"representation missing", [](Header &h) { h.erase(pixelRepresentation); }, badFormat},
    });
}

TEST(ImageFramePixelFormat, CarriesTheBitLayoutIntoTheFrame)
{
    Header h = ctSlice();
    // With high bit 15 and 12 bits stored, the sample occupies bits 4 to 15 of the word. Stored
    // and high therefore have to reach the frame as separate numbers, since neither can be worked
    // out from the other.
    h.us(pixelRepresentation, {1}).us(highBit, {15});
    const auto frames = ImageFrame::frames(h.ds);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 4);
    EXPECT_EQ(frames[0].height, 3);
    EXPECT_EQ(frames[0].bits, 16);
    EXPECT_EQ(frames[0].stored, 12);
    EXPECT_EQ(frames[0].high, 15);
    EXPECT_TRUE(frames[0].isSigned);
}

TEST(ImageFrameGeometry, ChecksOrientationPositionAndSpacing)
{
    // Two messages are kept apart here. Six readable numbers that do not form perpendicular unit
    // vectors give badOrientation: a length of 1.0005 passes, while 1.002 or a dot product of 0.01
    // does not. The 1e30 row squares to a value beyond float range and must still be refused.
    // Values that are absent, too few, unparsable, non-finite or out of range count as missing
    // geometry instead.
    expectCases(ctSlice(), {
        {"column slightly long", [](Header &h) { h.text(orientation, "1\\0\\0\\0\\1.0005\\0"); }, accepted},
        {"column too long", [](Header &h) { h.text(orientation, "1\\0\\0\\0\\1.002\\0"); }, badOrientation},
        {"not perpendicular", [](Header &h) { h.text(orientation, "1\\0\\0\\0.01\\1\\0"); }, badOrientation},
        {"overflowing length", [](Header &h) { h.text(orientation, "1e30\\0\\0\\0\\1\\0"); }, badOrientation},
        {"five values", [](Header &h) { h.text(orientation, "1\\0\\0\\0\\1"); }, missingGeometry},
        {"unparsable value", [](Header &h) { h.text(orientation, "1\\0\\0\\0\\1\\x"); }, missingGeometry},
        {"no position", [](Header &h) { h.erase(position); }, missingGeometry},
        {"NaN position", [](Header &h) { h.text(position, "nan\\0\\0"); }, missingGeometry},
        {"absurd position", [](Header &h) { h.text(position, "1e30\\0\\0"); }, missingGeometry},
        {"zero spacing", [](Header &h) { h.text(pixelSpacing, "0\\0.8"); }, missingGeometry},
        {"negative spacing", [](Header &h) { h.text(pixelSpacing, "0.5\\-1"); }, missingGeometry},
        {"infinite spacing", [](Header &h) { h.text(pixelSpacing, "0.5\\inf"); }, missingGeometry},
        {"absurd spacing", [](Header &h) { h.text(pixelSpacing, "0.5\\1e30"); }, missingGeometry},
    });
}

TEST(ImageFrameGeometry, OrdersSpacingAsColumnsThenRowsAndSquaresTheColumnDirection)
{
    Header h = ctSlice();
    // The row direction is (0, 1, 0) and the column direction (0.0005, 0, -1), so their cross
    // product is about (-1, 0, -0.0005). That leftover 0.0005 exceeds the default tolerance of
    // 1e-4, which is why the checks on y and the normal below use 1e-3.
    h.text(orientation, "0\\1\\0\\0.0005\\0\\-1");
    const auto frame = ImageFrame::frames(h.ds).at(0);
    // DICOM lists the distance between rows first, so "0.5\0.8" arrives swapped: spacing[0] is the
    // step along x, from column to column.
    EXPECT_FLOAT_EQ(frame.spacing[0], 0.8f);
    EXPECT_FLOAT_EQ(frame.spacing[1], 0.5f);
    expectNear(frame.origin, {-10, 20, 30.5f}, 0);
    expectNear(frame.x, {0, 1, 0});
    EXPECT_NEAR(frame.x.length(), 1, 1e-6);
    EXPECT_NEAR(frame.y.length(), 1, 1e-6);
    EXPECT_NEAR(frame.x.dot(frame.y), 0, 1e-7);
    expectNear(frame.y, {0, 0, -1}, 1e-3f);
    expectNear(frame.normal(), {-1, 0, 0}, 1e-3f);
}

TEST(ImageFrameGeometry, ThicknessComesFromSliceSpacingThenSliceThickness)
{
    struct ThicknessCase {
        const char *thickness;
        const char *between;
        float expected;
    };
    // A null pointer leaves the element out. Slice spacing wins over slice thickness and its sign
    // is dropped, so "2.5" with "-3" gives 3. A thickness of 0 is raised to 0.001, whereas a slice
    // spacing of 0 with no thickness gives the default of 1.
    const ThicknessCase cases[] = {
        {nullptr, nullptr, 1.f},
        {"0", nullptr, 0.001f},
        {"2.5", nullptr, 2.5f},
        {"2.5", "-3", 3.f},
        {nullptr, "0", 1.f},
    };
    for (const auto &c : cases) {
        Header h = ctSlice();
        if (c.thickness)
            h.text(sliceThickness, c.thickness);
        if (c.between)
            h.text(spacingBetweenSlices, c.between);
        EXPECT_FLOAT_EQ(ImageFrame::frames(h.ds).at(0).thickness, c.expected)
            << (c.thickness ? c.thickness : "-") << " " << (c.between ? c.between : "-");
    }
}

TEST(ImageFrameFunctionalGroups, PerFrameItemsGiveEachFrameItsOwnPosition)
{
    Header h = ctSlice();
    // Without the top-level position, the origins can come only from the per-frame items.
    h.erase(position).text(numberOfFrames, "3");
    std::vector<Header> perFrame;
    for (int i = 0; i < 3; ++i)
        perFrame.push_back(group(planePosition, positionItem("0\\0\\" + std::to_string(i * 2.5))));
    h.items(perFrameGroups, perFrame);
    Header pixelMeasure;
    // These values differ from the top-level 0.5 and 0.8, so the expected 0.9 proves that the
    // shared group takes precedence.
    pixelMeasure.text(pixelSpacing, "0.7\\0.9").text(sliceThickness, "2");
    h.items(sharedGroups, {group(pixelMeasures, pixelMeasure)});

    const auto frames = ImageFrame::frames(h.ds);
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[std::size_t(i)].index, i);
        EXPECT_FLOAT_EQ(frames[std::size_t(i)].origin.z, float(i) * 2.5f);
        EXPECT_FLOAT_EQ(frames[std::size_t(i)].spacing[0], 0.9f);
        EXPECT_FLOAT_EQ(frames[std::size_t(i)].thickness, 2.f);
        // Compares pointers, not contents: all frames of an object must refer to the same Dataset
        // instance.
        EXPECT_EQ(frames[std::size_t(i)].ds.get(), frames[0].ds.get()) << "frames share one data set";
    }
}

TEST(ImageFrameFunctionalGroups, RefusesSharedOnlyPositionsAndMismatchedItemCounts)
{
    Header sharedOnly = ctSlice();
    sharedOnly.text(numberOfFrames, "2");
    sharedOnly.items(sharedGroups, {group(planePosition, positionItem("0\\0\\0"))});
    // Two empty items match the frame count of 2, so the refusal comes from the missing positions
    // and not from a count mismatch. The top-level position inherited from ctSlice does not help
    // either, because it cannot tell two frames apart.
    sharedOnly.items(perFrameGroups, {Header(), Header()});
    EXPECT_EQ(messageOf(sharedOnly.ds), missingPerFrame);

    Header noGroups = ctSlice();
    noGroups.text(numberOfFrames, "2").text(spacingBetweenSlices, "2");
    EXPECT_EQ(messageOf(noGroups.ds), missingPerFrame) << "only reconstructed NM may derive positions";

    Header mismatch = ctSlice();
    mismatch.text(numberOfFrames, "3").items(perFrameGroups, {Header(), Header()});
    EXPECT_EQ(messageOf(mismatch.ds), QStringLiteral("Frame metadata count mismatch"));

    // This header also lacks per-frame positions, so the expected message shows that the frame
    // count is checked first.
    Header badCount = ctSlice();
    badCount.text(numberOfFrames, "2049");
    EXPECT_EQ(messageOf(badCount.ds), QStringLiteral("Invalid or oversized frame count"));
}

TEST(ImageFrameFunctionalGroups, OrientationFromTheFirstSourceThatHoldsIt)
{
    // A Plane Orientation item that holds an unparsable value hides the valid
    // top-level one: sources are chosen by presence, not by success.
    Header h = ctSlice();
    Header broken;
    broken.text(orientation, "a\\b\\c\\d\\e\\f");
    h.items(sharedGroups, {group(planeOrientation, broken)});
    EXPECT_EQ(messageOf(h.ds), missingGeometry);

    Header tilted;
    tilted.text(orientation, "0\\1\\0\\0\\0\\1");
    // Replaces the broken group. The resulting x of (0, 1, 0) differs from the top-level (1, 0,
    // 0), so it must have come from the shared item.
    h.items(sharedGroups, {group(planeOrientation, tilted)});
    expectNear(ImageFrame::frames(h.ds).at(0).x, {0, 1, 0});
}

TEST(ImageFrameRescale, SlopeAndInterceptFallBackIndependently)
{
    Header h = ctSlice();
    h.text(rescaleSlope, "3").text(rescaleIntercept, "-1024");
    Header transformation;
    // Only the slope is present in the group. The frame must combine this 2 with the top-level
    // intercept of -1024, and the top-level slope of 3 must lose.
    transformation.text(rescaleSlope, "2");
    h.items(sharedGroups, {group(pixelValueTransformation, transformation)});
    const auto frame = ImageFrame::frames(h.ds).at(0);
    EXPECT_FLOAT_EQ(frame.slope, 2.f);
    EXPECT_FLOAT_EQ(frame.intercept, -1024.f);

    // With neither element present, the rescale has to be the identity: slope 1 and intercept 0.
    const auto plain = ImageFrame::frames(ctSlice().ds).at(0);
    EXPECT_FLOAT_EQ(plain.slope, 1.f);
    EXPECT_FLOAT_EQ(plain.intercept, 0.f);
}

TEST(ImageFrameKeys, PhaseAndStackComeFromFrameContent)
{
    Header h = ctSlice();
    h.text(temporalPositionIdentifier, "7").text(numberOfFrames, "3");
    std::vector<Header> perFrame;
    for (int i = 0; i < 3; ++i) {
        Header item = group(planePosition, positionItem("0\\0\\" + std::to_string(i)));
        // The last frame gets no frame content, so it has to fall back to the top-level phase "7"
        // and ends up with an empty stack.
        if (i < 2) {
            Header content;
            // The explicit length of 2 is needed because a std::string built from the bare literal
            // would stop at the first NUL. Frame 0 gets the bytes 00 00 01 00 and frame 1 gets 00
            // 00 02 00.
            content.text(temporalPositionIndex, std::string("\0\0", 2) + char(i + 1) + '\0') // raw UL bytes
                .text(stackID, "S" + std::to_string(i));
            item.items(frameContent, {content});
        }
        perFrame.push_back(item);
    }
    h.items(perFrameGroups, perFrame);
    const auto frames = ImageFrame::frames(h.ds);
    ASSERT_EQ(frames.size(), 3u);
    // A binary phase is expected as the Base64 of its raw bytes: 00 00 01 00 gives AAABAA==. The
    // textual fallback below is expected unencoded, as plain "7".
    EXPECT_EQ(frames[0].phase, QStringLiteral("AAABAA=="));
    EXPECT_EQ(frames[1].phase, QStringLiteral("AAACAA=="));
    EXPECT_EQ(frames[0].stack, QStringLiteral("S0"));
    EXPECT_EQ(frames[1].stack, QStringLiteral("S1"));
    EXPECT_EQ(frames[2].phase, QStringLiteral("7"));
    EXPECT_EQ(frames[2].stack, QString());
}

TEST(ImageFrameNuclearMedicine, DerivesSlicePositionsAlongTheNormal)
{
    for (const char *between : {"4.42", "-4.42"}) {
        Header h = nmTomo(64);
        // Row direction (1, 0, 0) and column direction (0, 0, -1) give the normal (0, 1, 0), so
        // the slices advance along y and not along the usual z.
        h.text(spacingBetweenSlices, between).text(orientation, "1\\0\\0\\0\\0\\-1");
        const auto frames = ImageFrame::frames(h.ds);
        ASSERT_EQ(frames.size(), 64u);
        const float step = std::stof(between);
        const Vec3 normal = frames[0].normal();
        expectNear(normal, {0, 1, 0});
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The sign of the spacing sets the direction of travel, while the thickness stays
            // positive. Frame 63 lies 63 × 4.42 = 278.46 from the first, at y = 298.46 or, for the
            // negative spacing, y = -258.46. Products of that size need the wider tolerance.
            expectNear(frames[i].origin, Vec3{-10, 20, 30.5f} + normal * (float(i) * step), 1e-3f);
            EXPECT_FLOAT_EQ(frames[i].thickness, 4.42f);
        }
    }
}

TEST(ImageFrameNuclearMedicine, SliceVectorOffsetsFollowTheVectorNotTheFrameOrder)
{
    Header h = nmTomo(3);
    h.us(sliceVector, {2, 3, 1}).text(spacingBetweenSlices, "2");
    const auto frames = ImageFrame::frames(h.ds);
    ASSERT_EQ(frames.size(), 3u);
    // The first frame keeps the stored position, and the others move by the difference of their
    // slice numbers from its own: (2 - 2) × 2 = 0, (3 - 2) × 2 = 2 and (1 - 2) × 2 = -2.
    const float along[] = {0, 2, -2};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(frames[i].origin.z, 30.5f + along[i]) << i; // the normal is +z
}

TEST(ImageFrameNuclearMedicine, RefusesOrganisationsItCannotPlace)
{
    Header twoDetectors = nmTomo(64);
    twoDetectors.items(detectorInformation, {Header(), Header()});
    // The slice count must be present and equal the 64 frames, while the slice vector may be
    // absent but not incomplete. The image type value has to match exactly, so a leading space is
    // enough to refuse it. In the last row 3e37 itself fits a float, but 63 × 3e37 is about 1.9e39
    // and does not, so the derived position is what fails.
    expectCases(nmTomo(64), {
        {"64 slices", [](Header &) {}, accepted},
        {"no spacing", [](Header &h) { h.erase(spacingBetweenSlices); }, missingPerFrame},
        {"63 slices", [](Header &h) { h.us(numberOfSlices, {63}); }, badNM},
        {"no slice count", [](Header &h) { h.erase(numberOfSlices); }, badNM},
        {"repeated slice", [](Header &h) {
             // Builds 1 to 63 followed by another 1: the length and the range are valid, so only
             // the duplicate can cause the refusal.
             std::vector<std::uint16_t> v(64);
             for (int i = 0; i < 64; ++i)
                 v[std::size_t(i)] = std::uint16_t(i == 63 ? 1 : i + 1);
             h.us(sliceVector, v);
         }, badNM},
        {"short vector", [](Header &h) { h.us(sliceVector, {1, 2, 3}); }, badNM},
        {"no vector", [](Header &h) { h.erase(sliceVector); }, accepted},
        {"planar", [](Header &h) { h.text(imageType, "ORIGINAL\\PRIMARY\\STATIC"); }, notTomo},
        {"RECON TOMO with spaces", [](Header &h) { h.text(imageType, "ORIGINAL\\ RECON TOMO"); }, notTomo},
        {"two detectors", [](Header &h) { h.items(detectorInformation, {Header(), Header()}); }, notTomo},
        {"spacing overflows", [](Header &h) { h.text(spacingBetweenSlices, "3e37"); }, missingGeometry},
    });
}

TEST(ImageFrameNuclearMedicine, DetectorItemSuppliesOrientationAndPosition)
{
    Header h = nmTomo(2);
    // Removes the top-level values so that the single detector item is the only source left for
    // both.
    h.erase(orientation).erase(position);
    Header detector;
    detector.text(orientation, "0\\1\\0\\0\\0\\1").text(position, "5\\6\\7");
    h.items(detectorInformation, {detector});
    const auto frames = ImageFrame::frames(h.ds);
    ASSERT_EQ(frames.size(), 2u);
    expectNear(frames[0].origin, {5, 6, 7});
    // The detector directions (0, 1, 0) and (0, 0, 1) give the normal (1, 0, 0), so the second
    // slice moves by 4.42 along x, from 5 to 9.42.
    expectNear(frames[1].origin, Vec3{5, 6, 7} + Vec3{4.42f, 0, 0});
}
