/*
 * Tests the launcher's in-memory store of thumbnails and the helpers that choose a thumbnail's
 * size, frame and key. The store has to stay within a cost limit by dropping old images, and it
 * signals each clear().
 */
#include "launcher/LauncherThumbnailCache.h"

#include "support/TestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// An image whose pixel rows take exactly `bytes` bytes.
LauncherThumbnail rowsOf(qsizetype bytes, char fill)
{
    LauncherThumbnail image;
    image.width = int(bytes / 4);
    image.height = 1;
    image.bytesPerLine = bytes;
    image.pixels = QByteArray(bytes, fill);
    return image;
}

} // namespace

TEST(LauncherThumbnailCache, KeepsImagesWithinItsCostAndAnnouncesEveryClear)
{
    dicomtest::ensureCoreApplication();
    LauncherThumbnailCache cache;
    QSignalSpy cleared(&cache, &LauncherThumbnailCache::cleared);
    // Three images of 10 MiB fit within the limit and a fourth doesn't, so key 0, the first
    // inserted, is pushed out.
    const LauncherThumbnail tenMiB = rowsOf(10 * 1024 * 1024, 'x');
    for (int i = 0; i < 4; ++i)
        cache.insert(QString::number(i), tenMiB);
    EXPECT_LE(cache.totalCost(), LauncherThumbnailCache::costLimit);
    EXPECT_EQ(cache.count(), 3) << "the oldest gave way";
    EXPECT_FALSE(cache.find(QStringLiteral("0")).has_value());
    ASSERT_TRUE(cache.find(QStringLiteral("3")).has_value());
    EXPECT_EQ(cache.find(QStringLiteral("3"))->pixels, tenMiB.pixels);

    cache.insert(QStringLiteral("huge"), rowsOf(LauncherThumbnailCache::costLimit + 4, 'y'));
    EXPECT_FALSE(cache.find(QStringLiteral("huge")).has_value());

    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    cache.clear();
    // The spy has watched from the start, so a count of 2 also shows that neither the eviction nor
    // the refused image sent the signal.
    EXPECT_EQ(cleared.count(), 2) << "an empty cache announces its clearing too";
    EXPECT_EQ(&LauncherThumbnailCache::shared(), &LauncherThumbnailCache::shared());
}

TEST(LauncherThumbnailCache, ThumbnailsShrinkToOneHundredTwentyEightButNeverGrow)
{
    struct Case {
        int width, height, thumbWidth, thumbHeight;
    };
    // The longer side is brought down to 128 and the other follows: 512 x 256 is divided by 4. For
    // 1000 x 3 the height would be 0.384, so it is held at 1.
    const Case cases[] = {
        {512, 256, 128, 64},
        {100, 40, 100, 40},
        {1000, 3, 128, 1},
        {3, 1000, 1, 128},
        {128, 128, 128, 128},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LauncherThumbnailCache::thumbnailSize(c.width, c.height),
                  (LauncherThumbnailCache::Size{c.thumbWidth, c.thumbHeight}))
            << c.width << " x " << c.height;
}

TEST(LauncherThumbnailCache, TheMiddleFrameIsShown)
{
    // Frames count from 0, so 7 frames give 7 / 2 = 3, and no frames at all still give 0.
    EXPECT_EQ(LauncherThumbnailCache::thumbnailFrame(1), 0);
    EXPECT_EQ(LauncherThumbnailCache::thumbnailFrame(7), 3);
    EXPECT_EQ(LauncherThumbnailCache::thumbnailFrame(0), 0);
}

TEST(LauncherThumbnailCache, TheKeyNamesTheFileItsFramesAndItsModificationTime)
{
    EXPECT_EQ(LauncherThumbnailCache::key(QStringLiteral("/a/b.dcm"), 7, 123.5), QStringLiteral("/a/b.dcm/7/123.5"));
    // A missing modification time is written as 0.0. Whole values keep one decimal, and large ones
    // are written out without an exponent.
    EXPECT_EQ(LauncherThumbnailCache::key(QStringLiteral("/a/b.dcm"), 1, std::nullopt),
              QStringLiteral("/a/b.dcm/1/0.0"));
    EXPECT_EQ(LauncherThumbnailCache::key(QStringLiteral("/a/b.dcm"), 1, 800000000.0),
              QStringLiteral("/a/b.dcm/1/800000000.0"));
    EXPECT_NE(LauncherThumbnailCache::key(QStringLiteral("/a/b.dcm"), 1, 800000000.25),
              LauncherThumbnailCache::key(QStringLiteral("/a/b.dcm"), 1, 800000001.25))
        << "a touched file gets a new key";
}
