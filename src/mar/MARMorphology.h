#pragma once

// Raster helpers of the metal-artifact slice masks: box erosion and dilation,
// capped distance maps, the principal axis of a metal core, the straight
// screw piece it describes and the display protection around screws.
//
// Everything works on one CT slice stored row by row: pixel index = row ×
// width + column, row 0 first. Spacing is the pixel size in millimetres (x for
// columns, y for rows), finite and above 0; the callers check it. Byte masks
// hold one value per pixel, 0 meaning outside. Results are fresh arrays;
// inputs are never changed.

#include "base/Vec2.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace MARMorphology {

using ByteMask = std::vector<std::uint8_t>;
// Pixel index → axis step of the shaft a pixel belongs to.
using AxisMap = std::map<std::int64_t, Vec2>;

// One straight piece of a screw in a slice: a metal core and its direction.
struct ShaftSection {
    // Direction as a pixel step: the larger of |x| and |y| is exactly 1.
    Vec2 axis;
    // The core's pixel indices, ascending.
    std::vector<std::int64_t> points;
    // (spacing.x² × axis.x, spacing.y² × axis.y): a pixel's position along the
    // section is column × longitudinal.x + row × longitudinal.y. Positions only
    // compare pixels of one section.
    Vec2 longitudinal;
    float start = 0;  // smallest position over the points
    float length = 0; // largest minus smallest position

    // Points must not be empty.
    static ShaftSection make(const std::vector<std::int64_t> &points, std::int64_t width, Vec2 axis, Vec2 spacing);

    float position(std::int64_t pixel, std::int64_t width) const;
    bool contains(std::int64_t pixel) const;
    // The points in the first and last quarter of the length, ascending.
    std::vector<std::int64_t> endPixels(std::int64_t width) const;
};

// Erosion keeps a pixel only when its whole (2·radiusX + 1) × (2·radiusY + 1)
// window is set; the window is clipped at the image edge but the count it
// needs is not, so erosion clears everything closer than the radius to an edge.
// Dilation sets a pixel when anything in its window is set. Radii are at least
// 1; masks hold only 0 and 1.
ByteMask boxMorphology(const ByteMask &mask, std::int64_t radiusX, std::int64_t radiusY, bool erode,
                       std::int64_t width, std::int64_t height);

// The squared distance in pixels to the nearest set pixel when it is at most
// radius², else radius² + 1. radius² + 1 must fit a byte.
ByteMask squaredDistanceMap(const ByteMask &mask, std::int64_t width, std::int64_t height, int radius);

// The main direction of a set of pixels as an axis step, when the set is a
// shaft: its spread along the main direction is at least 2 mm (variance 4 mm²)
// and at least 2.1 times the spread across it. Points must not be empty.
std::optional<Vec2> principalAxis(const std::vector<std::int64_t> &points, std::int64_t width, Vec2 spacing);

// Weights that hold the display of a slice at its uncorrected values around
// screw shafts and their thread fragments (1 within hypot(spacing) + 8 mm of
// their boundary, falling smoothly to 0 three millimetres further), lowered
// around rods (compact cores) to one minus the rod's own weight.
// `rodNeighborhood` marks every pixel within that outer radius of a rod's
// boundary. Both are empty when there is no shaft.
struct ScrewProtection {
    std::vector<float> protection;
    ByteMask rodNeighborhood;
};
ScrewProtection screwProtection(const ByteMask &implant, const AxisMap &shaftAxes, const AxisMap &threadAxes,
                                std::int64_t width, std::int64_t height, Vec2 spacing);

} // namespace MARMorphology
