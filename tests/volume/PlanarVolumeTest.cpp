/*
 * Checks the one-slice volumes that ReferenceCapture::buildPlanarVolume() makes from planar
 * nuclear medicine frames. An Image is written and parsed, decode() gives captures with their
 * counts, and the build step then needs both the capture and the same data set. The tests look at
 * the keys that keep static views apart and join the dynamic frames of one detector, at pixel
 * spacing and inversion, and at captures that must get no volume.
 */
#include "volume/ReferenceSeries.h"

#include "volume/Volume.h"
#include "volume/CaptureFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using capturetest::Image;
using capturetest::imageDataset;
using dicomtest::DatasetBuilder;

// This must equal the default series of capturetest::Image, because the expected keys begin with
// it.
const QString series = QStringLiteral("1.2.826.0.1.7");

// Decodes the frames with their counts first, since a volume is built from the counts.
std::vector<ReferenceCapture> planarCaptures(const Dataset &dataset)
{
    std::vector<ReferenceCapture> captures = ReferenceCapture::decode(dataset, true, 0, true);
    for (ReferenceCapture &capture : captures)
        capture.buildPlanarVolume(dataset);
    return captures;
}

// Orientation and position go before the view code because elements are written in ascending tag
// order. The code value is the same for whatever view is passed; the tests tell views apart by the
// meaning text. An empty view leaves out the whole sequence.
DatasetBuilder detectorItem(const std::string &view, const std::string &position)
{
    DatasetBuilder item;
    item.text(0x00200032, "DS", position);
    item.text(0x00200037, "DS", "1\\0\\0\\0\\0\\-1");
    if (!view.empty()) {
        DatasetBuilder code;
        code.text(0x00080100, "SH", "G-A117");
        code.text(0x00080104, "LO", view);
        item.sequence(0x00540220, {code});
    }
    return item;
}

TEST(PlanarVolumeTest, StaticViewsGetOneSliceVolumesWithTheirOwnKeys)
{
    Image image;
    image.columns = 3;
    image.rows = 2;
    image.frames = 3;
    // 3 columns × 2 rows × 3 frames need 18 samples. They are all different, so a volume filled
    // from the wrong frame would not match the counts of its capture.
    for (std::uint32_t i = 0; i < 18; ++i)
        image.samples.push_back(i);
    image.acquisition = [](DatasetBuilder &b) {
        b.text(0x00185101, "CS", "ANT");
        b.text(0x00200032, "DS", "0\\0\\0");
    };
    image.nuclear = [](DatasetBuilder &b) { b.text(0x00541001, "CS", "BQML"); };
    const Dataset dataset = imageDataset(image);
    const auto captures = planarCaptures(dataset);
    ASSERT_EQ(captures.size(), 3u);

    std::set<QString> keys;
    for (int i = 0; i < 3; ++i) {
        const ReferenceCapture &capture = captures[std::size_t(i)];
        ASSERT_TRUE(capture.planarVolume) << i;
        const Volume &volume = *capture.planarVolume;
        // A static key is built from series, SOP instance and frame index, counted from 0, so
        // frames of one file get different keys.
        const QString key = series + QStringLiteral("/planar/1.2.826.0.1.7.1/") + QString::number(i);
        EXPECT_EQ(volume.sourceStack, key);
        EXPECT_EQ(volume.frame, key); // a static view is its own group
        keys.insert(volume.frame);
        EXPECT_EQ(volume.size, (std::array<std::int64_t, 3>{3, 2, 1}));
        EXPECT_EQ(volume.voxels, *capture.counts);
        EXPECT_EQ(volume.unit, QStringLiteral("BQML"));
        EXPECT_EQ(volume.modality, QStringLiteral("NM"));
        EXPECT_EQ(volume.name, QStringLiteral("Planar bone"));
        EXPECT_EQ(volume.study, QStringLiteral("1.2.826.0.1"));
        EXPECT_FALSE(volume.inverted);
        ASSERT_EQ(volume.clinicalFrames.size(), 1u);
        EXPECT_EQ(volume.clinicalFrames[0], capture.clinical);
        ASSERT_TRUE(volume.detectorView);
        // The image is static and has no pixel spacing, so both flags are false.
        EXPECT_EQ(*volume.detectorView, (Volume::DetectorView{series, QStringLiteral("ANT"), false, false}));
    }
    EXPECT_EQ(keys.size(), 3u);
}

TEST(PlanarVolumeTest, DynamicFramesOfOneDetectorShareOneGroupKey)
{
    Image image;
    image.imageType = "ORIGINAL\\PRIMARY\\DYNAMIC";
    image.frames = 4;
    image.acquisition = [](DatasetBuilder &b) {
        b.text(0x00181065, "DS", "0\\500\\500\\500");
        b.text(0x00185101, "CS", "LAT");
    };
    image.display = [](DatasetBuilder &b) { b.text(0x00280030, "DS", "4.5\\4"); };
    image.nuclear = [](DatasetBuilder &b) {
        // The detector vector holds one entry per frame, counted from 1, while the keys count
        // detectors from 0: entries 1, 1, 2, 0 become 0, 0, 1 and -1.
        b.us(0x00540020, {1, 1, 2, 0});
        b.sequence(0x00540022, {detectorItem("ANTERIOR", "-10\\0\\5"), detectorItem("", "20\\0\\5")});
    };
    const auto captures = planarCaptures(imageDataset(image));
    ASSERT_EQ(captures.size(), 4u);
    for (const ReferenceCapture &capture : captures)
        ASSERT_TRUE(capture.planarVolume);

    // The image size, pixel spacing and orientation are part of the key, so frames with another
    // geometry do not join the group. Absent orientation and position leave empty fields, which is
    // why the key of frame 3 ends in two slashes.
    const QString geometry = QStringLiteral("2/2/4.5\\4/1\\0\\0\\0\\0\\-1/");
    // Frames 0 and 1: detector 1, labelled by its view code.
    const QString anterior = series + QStringLiteral("/dynamic/0/ANTERIOR/") + geometry + QStringLiteral("-10\\0\\5");
    EXPECT_EQ(captures[0].planarVolume->frame, anterior);
    EXPECT_EQ(captures[1].planarVolume->frame, anterior);
    // The group is shared, but the source stack still tells the single frames apart.
    EXPECT_NE(captures[0].planarVolume->sourceStack, captures[1].planarVolume->sourceStack);
    // Annotations are keyed by the group, so one drawn on frame 0 also belongs to frame 1.
    EXPECT_EQ(captures[0].planarVolume->annotationKey(), anterior);
    // Frame 2: detector 2 has no view code, so View Position labels it.
    EXPECT_EQ(captures[2].planarVolume->frame,
              series + QStringLiteral("/dynamic/1/LAT/") + geometry + QStringLiteral("20\\0\\5"));
    // Frame 3: entry 0 names no detector; the data set's own (absent) geometry is used.
    EXPECT_EQ(captures[3].planarVolume->frame, series + QStringLiteral("/dynamic/-1/LAT/2/2/4.5\\4//"));

    EXPECT_EQ(*captures[0].planarVolume->detectorView,
              (Volume::DetectorView{series, QStringLiteral("ANTERIOR"), true, true}));
    // Pixel Spacing gives the distance between rows first, then between columns, while the volume
    // stores x first: 4.5 and 4 become (4, 4.5, 1).
    EXPECT_EQ(captures[0].planarVolume->spacing, (Vec3{4, 4.5, 1}));

    ReferenceSeries reference;
    reference.frames = captures;
    EXPECT_TRUE(reference.isDynamic());
    // The four frames of a dynamic series count as one image.
    EXPECT_EQ(reference.imageCount(), 1);
}

TEST(PlanarVolumeTest, OnlyTwoPositiveFinitePixelSpacingsCalibrate)
{
    // A spacing that is zero, negative, absent or not exactly two values falls back to 1 × 1 and
    // is marked as not calibrated, so lengths are not taken for millimetres.
    const struct {
        const char *spacing;
        Vec3 expected;
        bool calibrated;
    } cases[] = {
        {"2\\3", {3, 2, 1}, true},
        {"0\\3", {1, 1, 1}, false},
        {"-2\\3", {1, 1, 1}, false},
        {"2.5", {1, 1, 1}, false},
        {"2\\3\\4", {1, 1, 1}, false},
        {"", {1, 1, 1}, false},
    };
    for (const auto &c : cases) {
        Image image;
        // The lambda captures this string by value and runs later, when imageDataset() builds the
        // file. An empty string sets no callback, so the element is absent and not merely empty.
        const std::string spacing = c.spacing;
        if (!spacing.empty())
            image.display = [spacing](DatasetBuilder &b) { b.text(0x00280030, "DS", spacing); };
        const auto captures = planarCaptures(imageDataset(image));
        ASSERT_TRUE(captures[0].planarVolume) << c.spacing;
        EXPECT_EQ(captures[0].planarVolume->spacing, c.expected) << c.spacing;
        EXPECT_EQ(captures[0].planarVolume->detectorView->calibratedSpacing, c.calibrated) << c.spacing;
    }
}

// In MONOCHROME1 the lowest value is shown white, so the volume has to carry the flag for its
// display to match.
TEST(PlanarVolumeTest, MonochromeOneVolumesAreInverted)
{
    Image image;
    image.photometric = "MONOCHROME1";
    EXPECT_TRUE(planarCaptures(imageDataset(image))[0].planarVolume->inverted);
}

TEST(PlanarVolumeTest, CapturesWithoutCountsGetNoVolumeAndABuildReplacesTheOldOne)
{
    Image image;
    const Dataset dataset = imageDataset(image);
    // Decoding a single frame with the last argument false gives a capture without counts, so
    // there is nothing to fill voxels with.
    ReferenceCapture preview = ReferenceCapture::decode(dataset, true, 0, false).front();
    ASSERT_FALSE(preview.counts);
    preview.buildPlanarVolume(dataset);
    EXPECT_FALSE(preview.planarVolume);

    ReferenceCapture capture = planarCaptures(dataset).front();
    // Holding the first volume keeps it alive through the second build. Its address cannot be
    // reused, so the pointer comparison below really shows a new object.
    const std::shared_ptr<Volume> first = capture.planarVolume;
    ASSERT_TRUE(first);
    capture.buildPlanarVolume(dataset);
    ASSERT_TRUE(capture.planarVolume);
    EXPECT_NE(capture.planarVolume, first);
    EXPECT_NE(capture.planarVolume->id, first->id);
}

TEST(PlanarVolumeTest, CountsThatDoNotMatchTheBitmapAreNotQuantified)
{
    Image image;
    const Dataset dataset = imageDataset(image);
    ReferenceCapture capture = ReferenceCapture::decode(dataset, true, 0, true).front();
    // The image has four pixels, so three counts cannot fill it; the build must leave planarVolume
    // empty and not make a volume whose voxels disagree with its size.
    capture.counts = std::make_shared<const std::vector<float>>(3, 1.0f); // 2 × 2 image
    capture.buildPlanarVolume(dataset);
    EXPECT_FALSE(capture.planarVolume);
}

} // namespace
