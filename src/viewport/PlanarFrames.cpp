/*
 * Computes what a planar frame view shows: the series peak and a level give the ceiling, which
 * scales the counts into palette entries. A drag becomes a rectangle in frame pixels, whose
 * ellipse is summed and then written as text. Counts are read row by row, width values to a row,
 * and the sizes are checked before any pixel is read. Only the wheel stepper keeps state between
 * calls.
 */
#include "viewport/PlanarFrames.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <cmath>

double seriesPeak(const ReferenceSeries &series)
{
    if (series.frames.empty())
        return 1;
    double peak = series.frames.front().peak;
    for (const ReferenceCapture &frame : series.frames)
        peak = std::max(peak, double(frame.peak));
    return peak;
}

double planarCeiling(double level, double peak)
{
    const double ceiling = level * peak;
    // The positive floor also keeps the ceiling acceptable to colourCounts, which divides by it
    // and refuses zero.
    return ceiling >= 0.001 ? ceiling : 0.001; // NaN too
}

QString ceilingText(double level, double peak, const QString &unit)
{
    // This is the product without the floor of planarCeiling, so a tiny product reads as 0.
    return formatFixed(peak * level, 0) + u' ' + unit;
}

int clampedFrameIndex(int index, std::size_t frameCount)
{
    if (frameCount == 0 || index < 0)
        return 0;
    // Negative indexes have already returned, so the cast to an unsigned type cannot wrap. Index
    // 12 of 10 frames gives 9.
    return std::size_t(index) >= frameCount ? int(frameCount - 1) : index;
}

Palette planarPalette(const QString &preferredName)
{
    return fromRawValue<Palette>(preferredName).value_or(Palette::geColor);
}

std::optional<std::vector<std::uint8_t>> colourCounts(std::span<const float> counts, int width, int height,
                                                      double ceiling, std::span<const std::uint8_t> paletteRow,
                                                      std::stop_token stop)
{
    if (width <= 0 || height <= 0 || paletteRow.size() != 1024)
        return std::nullopt;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Written as a negation so that a NaN ceiling is refused as well.
    if (counts.size() < pixels || !(ceiling > 0))
        return std::nullopt;
    std::vector<std::uint8_t> rgbx(pixels * 4);
    // A count at the ceiling lands on entry 255. With ceiling 500, a count of 250 gives 127.5, cut
    // to entry 127, which starts at byte 508 of the row.
    const double factor = 255 / ceiling;
    for (int y = 0; y < height; ++y) {
        // Asked once per row, so a stop ends the work soon without a test at each pixel; the
        // partly filled image is dropped.
        if (stop.stop_requested())
            return std::nullopt;
        const std::size_t row = std::size_t(y) * std::size_t(width);
        for (std::size_t i = row; i < row + std::size_t(width); ++i) {
            double t = double(counts[i]) * factor;
            // The limits must come before the cast below, because converting NaN or an
            // out-of-range number to an integer is undefined.
            if (!(t >= 0)) // negative or NaN
                t = 0;
            else if (t > 255)
                t = 255;
            const std::size_t entry = std::size_t(t) * 4;
            rgbx[i * 4] = paletteRow[entry];
            rgbx[i * 4 + 1] = paletteRow[entry + 1];
            rgbx[i * 4 + 2] = paletteRow[entry + 2];
            rgbx[i * 4 + 3] = 255;
        }
    }
    return rgbx;
}

QRectF regionFromDrag(QPointF start, QPointF current, double scale, int width, int height)
{
    const auto clampPoint = [&](QPointF p) {
        const double x = p.x() / scale;
        const double y = p.y() / scale;
        // A NaN coordinate fails the comparison and becomes 0.
        return QPointF(x >= 0 ? std::min(x, double(width)) : 0, y >= 0 ? std::min(y, double(height)) : 0);
    };
    const QPointF a = clampPoint(start);
    const QPointF b = clampPoint(current);
    // The drag may run in any direction. At scale 2 in a large enough frame, (50, 40) to (10, 20)
    // gives the corner (5, 10) and the size 20 by 10.
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::fabs(a.x() - b.x()), std::fabs(a.y() - b.y()));
}

std::optional<RegionSum> ellipseSum(std::span<const float> counts, int width, int height, QRectF roi)
{
    if (width <= 0 || height <= 0 || counts.size() < std::size_t(width) * std::size_t(height))
        return std::nullopt;
    // Refusing an empty rectangle keeps the radii above zero for the divisions below.
    if (!(roi.width() > 0 && roi.height() > 0) || !std::isfinite(roi.x()) || !std::isfinite(roi.y())
        || !std::isfinite(roi.width()) || !std::isfinite(roi.height()))
        return std::nullopt;
    // Rows and columns stay inside the frame whatever the rectangle says.
    const double top = std::max(0.0, std::floor(roi.top()));
    const double left = std::max(0.0, std::floor(roi.left()));
    // Rounding outwards brings partly covered pixels into the loop, where the ellipse test decides
    // on each one.
    const double bottom = std::min(double(height), std::ceil(roi.bottom()));
    const double right = std::min(double(width), std::ceil(roi.right()));
    const double midX = roi.center().x();
    const double midY = roi.center().y();
    const double rx = roi.width() / 2;
    const double ry = roi.height() / 2;
    RegionSum result;
    for (int y = int(top); y < int(bottom); ++y)
        for (int x = int(left); x < int(right); ++x) {
            // The offset of 0.5 takes the pixel's centre. For a 4 by 4 region at the origin, pixel
            // (0, 0) gives u = v = -0.75 and a sum of 1.125, so it is out; 12 of the 16 pixels
            // count.
            const double u = (x + 0.5 - midX) / rx;
            const double v = (y + 0.5 - midY) / ry;
            if (u * u + v * v > 1)
                continue;
            result.sum += counts[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            ++result.pixels;
        }
    // A small region can miss every pixel centre; returning none spares the mean a division by
    // zero.
    if (result.pixels == 0)
        return std::nullopt;
    return result;
}

QString regionReadout(const std::optional<RegionSum> &sum, const QString &unit)
{
    if (!sum || sum->pixels == 0)
        return {};
    // One arg call fills all three places together, so a percent sign and digit inside the unit
    // are not taken for a place.
    return QStringLiteral("ROI \u00b7 Sum %1 \u00b7 Mean %2 %3")
        .arg(formatFixed(sum->sum, 1), formatFixed(sum->sum / double(sum->pixels), 2), unit);
}

QString frameReadout(int index, std::size_t frameCount, std::optional<float> elapsedSeconds)
{
    QString text = QStringLiteral("Frame %1/%2").arg(index + 1).arg(frameCount);
    if (elapsedSeconds)
        text += QStringLiteral(" \u00b7 ") + formatFixed(double(*elapsedSeconds), 2) + QStringLiteral(" s");
    return text;
}

int WheelStepper::step(double deltaY, bool precise, bool natural, bool inverted)
{
    // A NaN or infinite delta would otherwise stay in the remainder and spoil the later steps.
    if (!std::isfinite(deltaY))
        return 0;
    const double direction = natural || !inverted ? 1 : -1;
    // Precise deltas of 12 and then 4 give 1.5 and then 0.5 + 0.5, so each call returns one step.
    const double value = deltaY * direction / (precise ? 8 : 1) + remainder_;
    const double steps = std::trunc(value);
    // Taken before the limit below, so steps beyond a million are dropped, not carried over.
    remainder_ = value - steps;
    // A single event never moves more frames than an int holds.
    return int(std::clamp(steps, -1e6, 1e6));
}

double cineInterval(std::int64_t fps)
{
    return fps < 2 ? 1.0 : 1.0 / double(fps);
}
