#include "launcher/LauncherThumbnailCache.h"

#include "support/TestApplication.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(LauncherThumbnailCache, KeepsImagesWithinItsCostAndAnnouncesEveryClear)
{
    dicomtest::ensureCoreApplication();
    LauncherThumbnailCache cache;
    QSignalSpy cleared(&cache, &LauncherThumbnailCache::cleared);
    const QByteArray tenMiB(10 * 1024 * 1024, 'x');
    for (int i = 0; i < 4; ++i)
        cache.insert(QString::number(i), tenMiB);
    EXPECT_LE(cache.totalCost(), LauncherThumbnailCache::costLimit);
    EXPECT_EQ(cache.count(), 3) << "the oldest gave way";
    EXPECT_FALSE(cache.find(QStringLiteral("0")).has_value());
    EXPECT_EQ(cache.find(QStringLiteral("3")), tenMiB);

    cache.insert(QStringLiteral("huge"), QByteArray(LauncherThumbnailCache::costLimit + 1, 'y'));
    EXPECT_FALSE(cache.find(QStringLiteral("huge")).has_value());

    cache.clear();
    EXPECT_EQ(cache.count(), 0);
    cache.clear();
    EXPECT_EQ(cleared.count(), 2) << "an empty cache announces its clearing too";
    EXPECT_EQ(&LauncherThumbnailCache::shared(), &LauncherThumbnailCache::shared());
}
