/*
 * Checks the calculations behind planar frames: the display ceiling, the colouring of counts, the
 * region drawn by a drag, the readout texts, wheel stepping and the cine interval. A fraction of
 * the series peak gives the ceiling, and colourCounts scales counts against a ceiling to pick
 * palette entries. A drag becomes a rectangle in image pixels, ellipseSum adds the counts inside
 * its ellipse, and regionReadout formats that result. WheelStepper is the one piece that keeps
 * state between calls.
 */
#include "viewport/PlanarFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

// A palette row whose entry i is (i, 255 − i, 7).
std::vector<std::uint8_t> rampRow()
{
    // 256 entries of four bytes each. Red rises while green falls, so a wrong index shows in both.
    // The fourth byte is 0, so the 255 expected in the bitmap must come from colourCounts and not
    // from the palette.
    std::vector<std::uint8_t> row(1024);
    for (int i = 0; i < 256; ++i) {
        row[std::size_t(i) * 4] = std::uint8_t(i);
        row[std::size_t(i) * 4 + 1] = std::uint8_t(255 - i);
        row[std::size_t(i) * 4 + 2] = 7;
        row[std::size_t(i) * 4 + 3] = 0;
    }
    return row;
}

ReferenceCapture captureWithPeak(float peak)
{
    ReferenceCapture capture;
    capture.peak = peak;
    return capture;
}

} // namespace

TEST(PlanarCeiling, LevelOfTheSeriesPeakNeverBelowAThousandth)
{
    ReferenceSeries series;
    // A series without frames has a peak of 1, which keeps the ceiling usable.
    EXPECT_DOUBLE_EQ(seriesPeak(series), 1);
    series.frames = {captureWithPeak(300), captureWithPeak(1000), captureWithPeak(20)};
    EXPECT_DOUBLE_EQ(seriesPeak(series), 1000);
    EXPECT_DOUBLE_EQ(planarCeiling(0.5, 1000), 500);
    EXPECT_EQ(ceilingText(0.5, 1000, QStringLiteral("counts")), "500 counts");
    EXPECT_DOUBLE_EQ(planarCeiling(0, 1000), 0.001);
    // A NaN fraction ends at the same floor as zero, so it can't reach the colouring as a ceiling.
    EXPECT_DOUBLE_EQ(planarCeiling(std::nan(""), 1000), 0.001);
    EXPECT_EQ(planarPalette(QStringLiteral("NoSuchMap")), Palette::geColor);
    EXPECT_EQ(planarPalette(QStringLiteral("HotMetal")), Palette::metal);
}

TEST(PlanarColouring, CountsMapToPaletteEntriesUpToTheCeiling)
{
    const std::vector<float> counts{0, -5, 250, 500, 9000, std::numeric_limits<float>::quiet_NaN()};
    const auto row = rampRow();
    const auto rgbx = colourCounts(counts, 3, 2, 500, row);
    ASSERT_TRUE(rgbx);
    ASSERT_EQ(rgbx->size(), 24u);
    // The index is count / ceiling × 255, cut down to a whole number: 250 / 500 × 255 = 127.5
    // gives 127. Negative counts and NaN take entry 0, and counts above the ceiling take entry
    // 255.
    const int expected[] = {0, 0, 127, 255, 255, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ((*rgbx)[i * 4], expected[i]) << i;
        EXPECT_EQ((*rgbx)[i * 4 + 1], 255 - expected[i]) << i;
        EXPECT_EQ((*rgbx)[i * 4 + 2], 7);
        EXPECT_EQ((*rgbx)[i * 4 + 3], 255);
    }
}

TEST(PlanarColouring, MismatchedInputOrAStopGivesNoBitmap)
{
    const auto row = rampRow();
    const std::vector<float> counts(4, 1);
    // Four counts can't fill 3 × 2 pixels; the next call passes a palette shorter than its 1024
    // bytes.
    EXPECT_FALSE(colourCounts(counts, 3, 2, 10, row));
    EXPECT_FALSE(colourCounts(counts, 2, 2, 10, std::span(row).first(1000)));
    EXPECT_FALSE(colourCounts(counts, 0, 2, 10, row));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(colourCounts(counts, 2, 2, 10, row, stop.get_token()));
    // The same input without a stop succeeds, so the stop request alone caused the empty result
    // above.
    EXPECT_TRUE(colourCounts(counts, 2, 2, 10, row));
}

TEST(PlanarRegion, DragIsClampedAndOrderFree)
{
    // At 2 points per pixel the corners are (-5, 2) and (15, 200). Clamped to the 10 × 8 image
    // they become (0, 2) and (10, 8), hence a size of 10 × 6.
    const QRectF forward = regionFromDrag({-10, 4}, {30, 400}, 2, 10, 8);
    EXPECT_EQ(forward, QRectF(0, 2, 10, 6));
    EXPECT_EQ(regionFromDrag({30, 400}, {-10, 4}, 2, 10, 8), forward);
}

TEST(PlanarRegion, EllipseSumsPixelCentresInside)
{
    std::vector<float> counts(16);
    std::iota(counts.begin(), counts.end(), 0.0f); // 4 × 4, value = index
    const auto whole = ellipseSum(counts, 4, 4, QRectF(0, 0, 4, 4));
    // A corner pixel's centre lies 1.5 from the middle on both axes: 1.5² + 1.5² = 4.5 exceeds the
    // squared radius of 4. Twelve pixels remain, with sum 90 and mean 7.5.
    ASSERT_TRUE(whole);
    // The four corners fall outside the inscribed circle.
    EXPECT_EQ(whole->pixels, 12);
    EXPECT_DOUBLE_EQ(whole->sum, 120 - (0 + 3 + 12 + 15));
    EXPECT_EQ(regionReadout(whole, QStringLiteral("counts")),
              QStringLiteral("ROI \u00b7 Sum 90.0 \u00b7 Mean 7.50 counts"));

    EXPECT_FALSE(ellipseSum(counts, 4, 4, QRectF(1, 1, 0, 3)));
    EXPECT_EQ(regionReadout(ellipseSum(counts, 4, 4, QRectF(1, 1, 0, 3)), QStringLiteral("counts")), QString());
    // A region beyond the frame reads only the frame's own pixels.
    const auto beyond = ellipseSum(counts, 4, 4, QRectF(-2, -2, 8, 8));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->pixels, 16);
    EXPECT_DOUBLE_EQ(beyond->sum, 120);
    EXPECT_FALSE(ellipseSum(std::span(counts).first(10), 4, 4, QRectF(0, 0, 4, 4)));
}

TEST(PlanarReadouts, FrameReadout)
{
    EXPECT_EQ(frameReadout(0, 1, std::nullopt), "Frame 1/1");
    EXPECT_EQ(frameReadout(2, 5, 1.5f), QStringLiteral("Frame 3/5 \u00b7 1.50 s"));
    // Indexes count from zero, so three frames end at 2. With no frames the result is still 0, not
    // -1.
    EXPECT_EQ(clampedFrameIndex(7, 3), 2);
    EXPECT_EQ(clampedFrameIndex(-1, 3), 0);
    EXPECT_EQ(clampedFrameIndex(2, 0), 0);
}

TEST(PlanarWheel, TrackpadPointsCarryTheirFraction)
{
    // The calls share one stepper, so their order matters. Eight points make a step: 3 gives
    // nothing, and 5 more complete it.
    WheelStepper wheel;
    EXPECT_EQ(wheel.step(3, true, false, false), 0);
    EXPECT_EQ(wheel.step(5, true, false, false), 1);
    EXPECT_NEAR(wheel.remainder(), 0, 1e-12);
    EXPECT_EQ(wheel.step(2, false, false, false), 2);
    // Inverted devices reverse only without natural scrolling.
    EXPECT_EQ(wheel.step(1, false, false, true), -1);
    EXPECT_EQ(wheel.step(1, false, true, true), 1);
    // NaN must not enter the remainder, or the steps after it would be lost. The next call shows
    // that it didn't: -12 / 8 = -1.5 gives -1 and leaves -0.5.
    EXPECT_EQ(wheel.step(std::nan(""), true, false, false), 0);
    EXPECT_EQ(wheel.step(-12, true, false, false), -1);
    EXPECT_NEAR(wheel.remainder(), -0.5, 1e-12);
}

TEST(PlanarCine, IntervalIsOneSecondBelowTwoFramesPerSecond)
{
    // Rates below two, including zero and negative ones, use one second, which also avoids
    // dividing by zero.
    EXPECT_DOUBLE_EQ(cineInterval(0), 1);
    EXPECT_DOUBLE_EQ(cineInterval(1), 1);
    EXPECT_DOUBLE_EQ(cineInterval(-4), 1);
    EXPECT_DOUBLE_EQ(cineInterval(10), 0.1);
}
