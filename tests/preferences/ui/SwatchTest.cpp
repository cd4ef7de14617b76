/*
 * Grabs the swatch as an image and compares lightness near its two ends, first for a dark-to-light
 * map and then for its inverse. The second grab also shows that setColourMap() changes what is
 * drawn.
 */
#include "preferences/ui/Swatch.h"

#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

namespace {

TEST(Swatch, DrawsTheColourMapStretchedAcrossItsSize)
{
    widgettest::ensureApplication();
    Swatch swatch(Palette::bw);
    EXPECT_EQ(swatch.size(), QSize(66, 10));
    const QImage image = swatch.grab().toImage();
    // One pixel inside the edge the map need not be fully black or white, hence limits of 30 and
    // 225 on the 0 to 255 scale.
    const QColor left = image.pixelColor(1, 5);
    const QColor right = image.pixelColor(image.width() - 2, 5);
    EXPECT_LT(left.lightness(), 30);
    EXPECT_GT(right.lightness(), 225);
    // Grey all along, brighter to the right.
    EXPECT_LT(image.pixelColor(20, 5).lightness(), image.pixelColor(45, 5).lightness());

    swatch.setColourMap(Palette::inverse);
    const QImage inverse = swatch.grab().toImage();
    EXPECT_GT(inverse.pixelColor(1, 5).lightness(), 225);
    EXPECT_LT(inverse.pixelColor(inverse.width() - 2, 5).lightness(), 30);
}

} // namespace
