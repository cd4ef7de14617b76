#pragma once

// The decisions of the planar NM viewer: the intensity ceiling, colouring a
// frame's counts through a palette row, the elliptical region's sum, wheel
// stepping and the cine interval. Pure; the view paints and forwards.

#include "preferences/Palette.h"
#include "volume/ReferenceSeries.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

// The largest frame peak of the series; 1 without frames.
double seriesPeak(const ReferenceSeries &series);
// Counts at or above this take the last palette entry; never below 0.001.
double planarCeiling(double level, double peak);
// "%.0f <unit>" of peak × level.
QString ceilingText(double level, double peak, const QString &unit);
// The frame index kept within the series: 0 … count − 1, 0 without frames.
int clampedFrameIndex(int index, std::size_t frameCount);
// The view's palette: the preference's name when it names one, else GEcolor.
Palette planarPalette(const QString &preferredName);

// The counts of a frame coloured through one palette row (256 RGBA entries):
// 4 bytes a pixel, the fourth 255. None when the counts do not fill
// width × height, the row is not 1024 bytes, or the stop was requested.
std::optional<std::vector<std::uint8_t>> colourCounts(std::span<const float> counts, int width, int height,
                                                      double ceiling, std::span<const std::uint8_t> paletteRow,
                                                      std::stop_token stop = {});

// The rectangle spanned by two view points divided by the scale and clamped
// to the frame.
QRectF regionFromDrag(QPointF start, QPointF current, double scale, int width, int height);

struct RegionSum {
    double sum = 0;
    std::int64_t pixels = 0;
};
// The counts inside the ellipse of the rectangle (pixel centres); none when
// the region is empty, the counts do not fill the frame, or no pixel is in.
std::optional<RegionSum> ellipseSum(std::span<const float> counts, int width, int height, QRectF roi);
// "ROI · Sum %.1f · Mean %.2f <unit>", or "" without a sum.
QString regionReadout(const std::optional<RegionSum> &sum, const QString &unit);
// "Frame i/n", with " · %.2f s" when the frame has its time.
QString frameReadout(int index, std::size_t frameCount, std::optional<float> elapsedSeconds);

// Turns scroll deltas into whole frame steps, carrying the fraction over.
class WheelStepper
{
public:
    // precise: a trackpad's point delta (8 points a frame), else wheel
    // notches (one a frame). inverted: the device reports inverted scrolling;
    // with natural scrolling off the direction is then reversed.
    int step(double deltaY, bool precise, bool natural, bool inverted);
    double remainder() const { return remainder_; }

private:
    double remainder_ = 0;
};

// Seconds between cine frames: 1 ÷ fps, or 1 below 2 frames per second.
double cineInterval(std::int64_t fps);
