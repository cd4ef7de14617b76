/*
 * Reduces the pixel sets and masks of one CT slice to distances, shaft directions and display
 * weights. principalAxis decides whether a set of pixels is elongated and returns its direction in
 * the pixel-step form that ShaftSection::make takes, which then measures positions along it.
 * squaredDistanceMap and screwProtection both spread values outward from set pixels and use
 * isInterior to skip those whose neighbours already cover the same ground. No state is kept
 * between calls, but within screwProtection the screws must be stamped before the rods.
 */
#include "mar/MARMorphology.h"

#include <algorithm>
#include <cmath>

namespace MARMorphology {

namespace {

// A set pixel whose four side neighbours are set and that does not touch the
// image edge: stamping from it can add nothing its boundary neighbours do not.
bool isInterior(const ByteMask &mask, std::int64_t index, std::int64_t width, std::int64_t height)
{
    const std::int64_t column = index % width;
    const std::int64_t row = index / width;
    // Edge pixels count as boundary. This test also has to come before the neighbour reads: at
    // column 0, index - 1 would be the last pixel of the row above, and on the first or last row a
    // read would leave the mask.
    if (column < 1 || column > width - 2 || row < 1 || row > height - 2)
        return false;
    const auto at = [&](std::int64_t i) { return mask[std::size_t(i)] != 0; };
    return at(index) && at(index - 1) && at(index + 1) && at(index - width) && at(index + width);
}

struct KernelEntry {
    std::int64_t dx;
    std::int64_t dy;
    float weight;
};

// Weight 1 up to the inner radius, a smoothstep down to 0 at the outer one;
// only offsets strictly inside the outer radius.
std::vector<KernelEntry> protectionKernel(std::int64_t width, std::int64_t height, Vec2 spacing)
{
    // With 0.5 mm pixels the inner radius is 0.71 + 8 = 8.71 mm and the outer 11.71 mm, so the
    // kernel reaches ceil(23.4) = 24 pixels each way. The cap at width - 1 drops offsets that
    // could not land inside the slice from any pixel.
    const float inner = std::hypot(spacing.x, spacing.y) + 8.0f;
    const float outer = inner + 3.0f;
    const auto rx = std::int64_t(std::min(std::ceil(outer / spacing.x), float(width - 1)));
    const auto ry = std::int64_t(std::min(std::ceil(outer / spacing.y), float(height - 1)));
    std::vector<KernelEntry> kernel;
    for (std::int64_t dy = -ry; dy <= ry; ++dy) {
        for (std::int64_t dx = -rx; dx <= rx; ++dx) {
            const float u = std::hypot(float(dx) * spacing.x, float(dy) * spacing.y);
            if (!(u < outer))
                continue;
            // Halfway through the 3 mm ramp t is 0.5 and the weight 0.5; a quarter of the way it
            // is 1 - 2.5 × 0.0625 = 0.84.
            const float t = std::min(std::max((u - inner) / (outer - inner), 0.0f), 1.0f);
            kernel.push_back({dx, dy, 1.0f - (3.0f - 2.0f * t) * t * t});
        }
    }
    return kernel;
}

template <typename Apply>
void stamp(const std::vector<KernelEntry> &kernel, std::int64_t index, std::int64_t width, std::int64_t height,
           Apply apply)
{
    const std::int64_t column = index % width;
    const std::int64_t row = index / width;
    for (const KernelEntry &entry : kernel) {
        // Column and row are checked separately, because an offset past the right edge would
        // otherwise wrap into the next row.
        const std::int64_t c = column + entry.dx;
        const std::int64_t r = row + entry.dy;
        if (c >= 0 && c < width && r >= 0 && r < height)
            apply(std::size_t(r * width + c), entry.weight);
    }
}

} // namespace

ShaftSection ShaftSection::make(const std::vector<std::int64_t> &points, std::int64_t width, Vec2 axis,
                                Vec2 spacing)
{
    ShaftSection section;
    section.axis = axis;
    // The dot product of two vectors in millimetres, pixel position and axis step, with the
    // spacings folded in. For 0.5 mm pixels and axis (1, 0) it is (0.25, 0): columns 10 to 30 give
    // start 2.5 and length 5.
    section.longitudinal = {spacing.x * spacing.x * axis.x, spacing.y * spacing.y * axis.y};
    float least = 0;
    float most = 0;
    // Positions can be negative when an axis component is, so the first point seeds both extremes
    // instead of 0.
    bool first = true;
    for (const std::int64_t point : points) {
        const float position = section.position(point, width);
        least = first ? position : std::min(least, position);
        most = first ? position : std::max(most, position);
        first = false;
    }
    section.start = least;
    section.length = most - least;
    section.points = points;
    // contains searches by bisection and endPixels promises ascending order, so both rely on this
    // sort.
    std::sort(section.points.begin(), section.points.end());
    section.points.erase(std::unique(section.points.begin(), section.points.end()), section.points.end());
    return section;
}

float ShaftSection::position(std::int64_t pixel, std::int64_t width) const
{
    return float(pixel % width) * longitudinal.x + float(pixel / width) * longitudinal.y;
}

bool ShaftSection::contains(std::int64_t pixel) const
{
    return std::binary_search(points.begin(), points.end(), pixel);
}

std::vector<std::int64_t> ShaftSection::endPixels(std::int64_t width) const
{
    std::vector<std::int64_t> ends;
    // A section without length has no ends (its relative positions are 0 / 0).
    if (!(length > 0))
        return ends;
    for (const std::int64_t point : points) {
        // With start 2.5 and length 5, position 3.75 gives 0.25 and still counts as an end, while
        // 4.0 gives 0.3 and does not.
        const float u = (position(point, width) - start) / length;
        if (u <= 0.25f || u >= 0.75f)
            ends.push_back(point);
    }
    return ends;
}

ByteMask boxMorphology(const ByteMask &mask, std::int64_t radiusX, std::int64_t radiusY, bool erode,
                       std::int64_t width, std::int64_t height)
{
    // Summed-area table with a zero first row and column; 64-bit sums cannot
    // overflow for any slice that fits in memory.
    if (std::int64_t(mask.size()) != width * height)
        return ByteMask(mask.size(), 0);
    const std::int64_t stride = width + 1;
    std::vector<std::int64_t> table(std::size_t(stride * (height + 1)), 0);
    for (std::int64_t r = 0; r < height; ++r) {
        std::int64_t rowSum = 0;
        for (std::int64_t c = 0; c < width; ++c) {
            rowSum += mask[std::size_t(r * width + c)];
            // Entry (r + 1, c + 1) is the sum of the mask over rows 0 to r and columns 0 to c.
            table[std::size_t((r + 1) * stride + c + 1)] = table[std::size_t(r * stride + c + 1)] + rowSum;
        }
    }
    // With both radii 1 erosion needs 9 set pixels, but a corner window holds 4 and an edge window
    // 6. The sum stands for a pixel count only while the mask holds just 0 and 1.
    const std::int64_t threshold = erode ? (2 * radiusX + 1) * (2 * radiusY + 1) : 1;
    ByteMask out(std::size_t(width * height), 0);
    for (std::int64_t r = 0; r < height; ++r) {
        const std::int64_t r0 = std::max<std::int64_t>(0, r - radiusY);
        const std::int64_t r1 = std::min(r + radiusY + 1, height);
        for (std::int64_t c = 0; c < width; ++c) {
            const std::int64_t c0 = std::max<std::int64_t>(0, c - radiusX);
            const std::int64_t c1 = std::min(c + radiusX + 1, width);
            // r1 and c1 are exclusive, so four lookups give the window's sum at the same cost for
            // any radius.
            const std::int64_t sum = table[std::size_t(r1 * stride + c1)] - table[std::size_t(r0 * stride + c1)] -
                                     table[std::size_t(r1 * stride + c0)] + table[std::size_t(r0 * stride + c0)];
            out[std::size_t(r * width + c)] = sum >= threshold ? 1 : 0;
        }
    }
    return out;
}

ByteMask squaredDistanceMap(const ByteMask &mask, std::int64_t width, std::int64_t height, int radius)
{
    const std::int64_t limit = std::int64_t(radius) * radius;
    // Radius 15 is the largest that fits: 225 + 1 = 226, whereas 16 would give 257 and wrap to 1.
    ByteMask out(mask.size(), std::uint8_t(limit + 1));
    if (std::int64_t(mask.size()) != width * height)
        return out;
    for (std::int64_t index = 0; index < std::int64_t(mask.size()); ++index) {
        if (mask[std::size_t(index)] == 0)
            continue;
        out[std::size_t(index)] = 0;
        // The nearest set pixel of anything outside the mask is a boundary pixel.
        if (isInterior(mask, index, width, height))
            continue;
        const std::int64_t column = index % width;
        const std::int64_t row = index / width;
        for (std::int64_t r = std::max<std::int64_t>(0, row - radius); r <= std::min(row + radius, height - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - radius); c <= std::min(column + radius, width - 1);
                 ++c) {
                const std::int64_t v = (r - row) * (r - row) + (c - column) * (c - column);
                std::uint8_t &target = out[std::size_t(r * width + c)];
                // The limit cuts the square window to a disc: at radius 5 a corner has 50, above
                // 25. Keeping the minimum makes the result independent of the scan order, and a
                // set pixel's 0 is never replaced.
                if (v <= limit && v < target)
                    target = std::uint8_t(v);
            }
        }
    }
    return out;
}

std::optional<Vec2> principalAxis(const std::vector<std::int64_t> &points, std::int64_t width, Vec2 spacing)
{
    if (points.empty())
        return std::nullopt;
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    for (const std::int64_t point : points) {
        const double x = double(point % width) * double(spacing.x);
        const double y = double(point / width) * double(spacing.y);
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumYY += y * y;
        sumXY += x * y;
    }
    const double n = double(points.size());
    const double meanX = sumX / n;
    const double meanY = sumY / n;
    const double varianceX = sumXX / n - meanX * meanX;
    const double varianceY = sumYY / n - meanY * meanY;
    const double covariance = sumXY / n - meanX * meanY;
    // r is the difference between the two eigenvalues of the covariance matrix, so major and minor
    // follow without an iterative solver. A straight row of 14 pixels at 0.5 mm has variance 4.06
    // and passes the test below; 13 pixels give 3.5 and do not.
    const double r = std::hypot(varianceX - varianceY, 2 * covariance);
    const double major = (varianceX + varianceY + r) * 0.5;
    // A spread of at least 2 mm along the main direction; written so that NaN
    // is no axis.
    if (!(major >= 4.0))
        return std::nullopt;
    const double minor = (varianceX + varianceY - r) * 0.5;
    // Variances are compared, hence 4.41 = 2.1²: major 9 passes with minor 2 (8.82) but not with
    // 2.1 (9.26). Rounding can push the minor of a one-pixel-wide line just below 0, which counts
    // as elongated.
    if (!(minor < 0 || major >= 4.41 * minor))
        return std::nullopt;
    const double theta = std::atan2(2 * covariance, varianceX - varianceY) * 0.5;
    // The angle is measured in millimetres, so each component is divided by its spacing to become
    // a pixel step. At 45° with spacing 0.5 × 1 this gives (1.41, 0.71), scaled to (1, 0.5).
    const Vec2 v{float(std::cos(theta) / double(spacing.x)), float(std::sin(theta) / double(spacing.y))};
    const float scale = std::max(std::fabs(v.x), std::fabs(v.y));
    return Vec2{v.x / scale, v.y / scale};
}

ScrewProtection screwProtection(const ByteMask &implant, const AxisMap &shaftAxes, const AxisMap &threadAxes,
                                std::int64_t width, std::int64_t height, Vec2 spacing)
{
    const std::int64_t count = width * height;
    // Without a shaft, thread fragments alone produce nothing, and both result vectors stay empty
    // rather than filled with zeros.
    if (shaftAxes.empty() || std::int64_t(implant.size()) != count)
        return {};
    const std::vector<KernelEntry> kernel = protectionKernel(width, height, spacing);
    ScrewProtection result;
    result.protection.assign(std::size_t(count), 0.0f);
    result.rodNeighborhood.assign(std::size_t(count), 0);
    auto &protection = result.protection;

    // Overlapping stamps take the largest weight instead of adding up, so the result stays within
    // 0 to 1 whatever the order of the pixels.
    const auto raise = [&](std::size_t target, float weight) { protection[target] = std::max(protection[target], weight); };
    for (const auto &[pixel, axis] : shaftAxes)
        if (pixel >= 0 && pixel < count && !isInterior(implant, pixel, width, height))
            stamp(kernel, pixel, width, height, raise);
    // A fragment pixel that is not set in the implant mask is never interior, so it is always
    // stamped.
    for (const auto &[pixel, axis] : threadAxes)
        if (pixel >= 0 && pixel < count && !isInterior(implant, pixel, width, height))
            stamp(kernel, pixel, width, height, raise);

    // Rods after screws: near a rod the weight is the smaller of the two.
    const auto lower = [&](std::size_t target, float weight) {
        // Where a shaft gave 1 and the rod's weight is 0.84, 0.16 remains. Raising after this step
        // would undo the reduction.
        protection[target] = std::min(protection[target], 1.0f - weight);
        result.rodNeighborhood[target] = 1;
    };
    for (std::int64_t pixel = 0; pixel < count; ++pixel) {
        // Only membership in shaftAxes exempts an implant pixel from being treated as a rod; being
        // listed in threadAxes does not.
        if (implant[std::size_t(pixel)] == 0 || shaftAxes.count(pixel) != 0)
            continue;
        if (!isInterior(implant, pixel, width, height))
            stamp(kernel, pixel, width, height, lower);
    }
    return result;
}

} // namespace MARMorphology
