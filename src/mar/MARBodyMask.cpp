/*
 * Splits a slice of HU values into body, metal implants and background, and uses that split to
 * replace implant pixels with tissue values and to merge a corrected slice with its uncorrected
 * one. MARBodyMask::make finds the body first, then sorts the metal inside it into compact cores,
 * shafts and thread fragments, and derives distance and protection maps from them.
 * adoptNeighborShafts may later turn compact cores into shaft tips, so it has to run before finish
 * for that to count. projectionImage and finish only read the mask; finish blends pixel by pixel
 * and then limits the brightening around shaft ends. Pixels are row-major indices throughout, so
 * the slices passed in need the mask's width and height.
 */
#include "mar/MARBodyMask.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace MARMorphology;

namespace {

constexpr float bodyHU = -600.0f;      // the body starts here (inclusive)
constexpr float lowTissueHU = 250.0f;  // a body part must hold tissue below this
// Written to each pixel outside the body by maskedHU, and so also the background of
// projectionImage.
constexpr float airHU = -1000.0f;
constexpr float unknownTissueHU = 40.0f; // implant pixels with no tissue nearby
constexpr std::int64_t minimumCore = 12; // pixels of an implant core or a body part

// A radius of `millimetres` in pixels: at least 1, at most the image size.
std::int64_t pixelRadius(float millimetres, float spacing, std::int64_t size)
{
    // Rounds up, so 4 mm at a spacing of 0.7 mm gives 5.71 and thus 6 pixels. The cap at the image
    // size comes before the integer cast, because a tiny spacing could give a quotient too large
    // for the integer type.
    const double pixels = std::min(std::ceil(double(millimetres) / double(spacing)), double(size));
    return std::max<std::int64_t>(1, std::int64_t(pixels));
}

// A radius in pixels per axis, since pixels need not be square: 4 mm at a spacing of 0.5 × 1.0 mm
// is 8 columns by 4 rows.
struct Radius {
    std::int64_t x;
    std::int64_t y;
};

Radius radiusOf(float millimetres, Vec2 spacing, std::int64_t width, std::int64_t height)
{
    return {pixelRadius(millimetres, spacing.x, width), pixelRadius(millimetres, spacing.y, height)};
}

ByteMask erode(const ByteMask &mask, Radius r, std::int64_t width, std::int64_t height)
{
    return boxMorphology(mask, r.x, r.y, true, width, height);
}

ByteMask dilate(const ByteMask &mask, Radius r, std::int64_t width, std::int64_t height)
{
    return boxMorphology(mask, r.x, r.y, false, width, height);
}

// Calls visit(neighbour) for the pixels of the clipped 3 × 3 block around
// index in row-major order, the centre left out; with four neighbours only
// those sharing its row or column.
template <typename Visit>
void forNeighbours(std::int64_t index, std::int64_t width, std::int64_t height, bool eight, Visit visit)
{
    // Row and column are clipped separately because indices wrap: in an image 5 wide, index 5 is
    // column 0 of row 1, and index 4 before it is the far end of row 0, not a neighbour.
    const std::int64_t column = index % width;
    const std::int64_t row = index / width;
    for (std::int64_t r = std::max<std::int64_t>(0, row - 1); r <= std::min(row + 1, height - 1); ++r)
        for (std::int64_t c = std::max<std::int64_t>(0, column - 1); c <= std::min(column + 1, width - 1); ++c)
            if ((r != row || c != column) && (eight || r == row || c == column))
                visit(r * width + c);
}

// The connected components of the pixels set to 1, in the order their first
// pixel comes in the image, each in flood order. The growing list is its own
// queue; visited pixels are marked 2 in the working copy.
std::vector<std::vector<std::int64_t>> components(ByteMask work, std::int64_t width, std::int64_t height, bool eight)
{
    std::vector<std::vector<std::int64_t>> found;
    for (std::int64_t start = 0; start < std::int64_t(work.size()); ++start) {
        if (work[std::size_t(start)] != 1)
            continue;
        std::vector<std::int64_t> list{start};
        // Pixels are marked when they are queued, not when they are visited; otherwise two
        // neighbours could both add the same pixel and the component's size would be wrong.
        work[std::size_t(start)] = 2;
        for (std::size_t next = 0; next < list.size(); ++next) {
            // The loop goes by position and hands the index over by value, because push_back in
            // the visitor may reallocate the list.
            forNeighbours(list[next], width, height, eight, [&](std::int64_t n) {
                if (work[std::size_t(n)] == 1) {
                    work[std::size_t(n)] = 2;
                    list.push_back(n);
                }
            });
        }
        found.push_back(std::move(list));
    }
    return found;
}

// A connected piece of the eroded body that may belong to the patient.
struct Part {
    // In flood order, so the front is the part's first pixel in the image. Parts share no pixels,
    // which lets selectedParts tell them apart by that front alone.
    std::vector<std::int64_t> points;
    // Size lowered by distance from the image centre; the highest score names the main body part.
    float score = 0;
    float x = 0; // mean column
    float y = 0; // mean row
    std::int64_t height = 0; // rows spanned
};

// Measures one component and returns nothing if it is too small, holds too little soft tissue or
// is a thin strip. Otherwise it takes over the points, so the caller's list is spent.
std::optional<Part> partOf(std::vector<std::int64_t> points, const float *values, std::int64_t width,
                           std::int64_t height, Vec2 spacing)
{
    const auto n = std::int64_t(points.size());
    if (n < minimumCore)
        return std::nullopt;
    // Pixels below 250 HU. The part needs at least 12 of them and at least a tenth of its size:
    // 500 points need 50, while below 130 points the fixed 12 decides.
    std::int64_t low = 0;
    std::int64_t minColumn = width, maxColumn = -1, minRow = height, maxRow = -1;
    double sumColumns = 0, sumRows = 0;
    for (const std::int64_t p : points) {
        if (values[p] < lowTissueHU)
            ++low;
        const std::int64_t column = p % width;
        const std::int64_t row = p / width;
        minColumn = std::min(minColumn, column);
        maxColumn = std::max(maxColumn, column);
        minRow = std::min(minRow, row);
        maxRow = std::max(maxRow, row);
        sumColumns += double(column);
        sumRows += double(row);
    }
    // Solid objects without soft tissue (a table, a bolus) are not body.
    if (low < minimumCore || low < n / 10)
        return std::nullopt;
    const std::int64_t columns = maxColumn - minColumn + 1;
    const std::int64_t rows = maxRow - minRow + 1;
    // Extents in millimetres, so the strip test does not depend on pixel size. A 10 × 100 mm box
    // fails, as 10 is under 22 and 6 × 10 is not above 100; an 18 × 100 mm box passes with 108.
    const float w = float(columns) * spacing.x;
    const float h = float(rows) * spacing.y;
    // Thin long strips (a table top) are not body either.
    if (!(std::min(w, h) >= 22.0f || 6.0f * std::min(w, h) > std::max(w, h)))
        return std::nullopt;
    Part part;
    part.x = float(sumColumns / double(n));
    part.y = float(sumRows / double(n));
    part.height = rows;
    // The offset is a fraction of the image size. 1000 points at the centre score 1000; the same
    // part at 0.9 of the width and half the height scores 1000 / 1.4, about 714. A clearly larger
    // part still wins from off centre.
    part.score = float(n) / (1.0f + std::hypot(part.x / float(width) - 0.5f, part.y / float(height) - 0.5f));
    part.points = std::move(points);
    return part;
}

std::int64_t countAbove(const std::vector<std::int64_t> &points, const float *values, float threshold)
{
    std::int64_t count = 0;
    for (const std::int64_t p : points)
        count += values[p] > threshold ? 1 : 0;
    return count;
}

// The parts kept as body: the best one, one that mirrors it across the image's
// vertical centre line (the other leg, the other arm), and large parts that
// hold metal.
ByteMask selectedParts(const std::vector<Part> &parts, const float *values, float metalHU, std::int64_t width,
                       Vec2 spacing, std::size_t count)
{
    // Needs at least one part, which make ensures by returning early when there is none. On equal
    // scores the earlier part stays the best.
    std::size_t best = 0;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].score > parts[best].score)
            best = i;
    const Part &top = parts[best];
    const auto topSize = std::int64_t(top.points.size());
    const float middle = float(width) / 2.0f;

    ByteMask selected(count, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part &p = parts[i];
        const auto size = std::int64_t(p.points.size());
        const bool isBest = p.points.front() == top.points.front();
        // With a width of 512 the middle is 256: parts at columns 150 and 360 lie on opposite
        // sides, so the product is negative. If their heights are 100 and 80 rows, their mean rows
        // may differ by less than 32. The part also needs a quarter of the best one's size.
        const bool mirrors = size >= topSize / 4 && (p.x - middle) * (top.x - middle) < 0 &&
                             float(std::min(top.height, p.height)) * 0.4f > std::fabs(p.y - top.y);
        // Metal lowers the size needed to an eighth of the best part, but the part must also span
        // 22 mm vertically and hold 12 metal pixels, so a small bright object is not taken for
        // body.
        const bool holdsMetal = size >= topSize / 8 && float(p.height) * spacing.y >= 22.0f &&
                                countAbove(p.points, values, metalHU) >= minimumCore;
        if (isBest || mirrors || holdsMetal)
            for (const std::int64_t point : p.points)
                selected[std::size_t(point)] = 1;
    }
    return selected;
}

// The bounded body plus every background region the image border does not
// reach.
ByteMask filledBody(ByteMask work, std::int64_t width, std::int64_t height)
{
    // Floods the background from the image border; what the flood does not reach becomes body,
    // including enclosed air. Expects only 0 and 1 in the mask and uses 2 for outside.
    std::vector<std::int64_t> list;
    list.reserve(std::size_t(2 * (width + height)));
    for (std::int64_t c = 0; c < width; ++c) {
        list.push_back(c);
        list.push_back((height - 1) * width + c);
    }
    // The corner rows are already listed, so the sides start at row 1 and end at height − 2; no
    // seed appears twice.
    for (std::int64_t r = 1; r <= height - 2; ++r) {
        list.push_back(r * width);
        list.push_back(r * width + width - 1);
    }
    list.erase(std::remove_if(list.begin(), list.end(), [&](std::int64_t p) { return work[std::size_t(p)] != 0; }),
               list.end());
    for (const std::int64_t p : list)
        work[std::size_t(p)] = 2;
    for (std::size_t next = 0; next < list.size(); ++next) {
        // Four neighbours only: the flood must not slip diagonally through a body outline whose
        // pixels touch just at their corners.
        forNeighbours(list[next], width, height, false, [&](std::int64_t n) {
            if (work[std::size_t(n)] == 0) {
                work[std::size_t(n)] = 2;
                list.push_back(n);
            }
        });
    }
    for (std::uint8_t &value : work)
        value = value != 2 ? 1 : 0;
    return work;
}

// The AND of two masks when both is true, else their OR. The masks must be equally long, and the
// result holds only 0 and 1, as components and filledBody expect.
ByteMask bytewise(const ByteMask &a, const ByteMask &b, bool both)
{
    ByteMask out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        out[i] = both ? (a[i] != 0 && b[i] != 0) : (a[i] != 0 || b[i] != 0);
    return out;
}

bool allSet(const std::vector<std::int64_t> &points, const ByteMask &mask)
{
    return std::all_of(points.begin(), points.end(), [&](std::int64_t p) { return mask[std::size_t(p)] != 0; });
}

// A fragment takes the axis of the shaft whose implant pixels lie nearest to
// it (squared distance below 10) when all of those nearest pixels share one
// axis.
std::optional<Vec2> threadAxis(const std::vector<std::int64_t> &fragment, const ByteMask &implant,
                               const AxisMap &shaftAxes, std::int64_t width, std::int64_t height)
{
    // A set, because several pixels of the fragment can reach the same implant pixel.
    std::set<std::int64_t> nearest;
    std::int64_t best = 10;
    for (const std::int64_t p : fragment) {
        const std::int64_t column = p % width;
        const std::int64_t row = p / width;
        for (std::int64_t r = std::max<std::int64_t>(0, row - 3); r <= std::min(row + 3, height - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - 3); c <= std::min(column + 3, width - 1);
                 ++c) {
                const std::int64_t q = r * width + c;
                if (implant[std::size_t(q)] == 0)
                    continue;
                // In pixels, not millimetres. A squared distance below 10 means at most 3 pixels
                // along either axis, so the 7 × 7 window misses no match. Finding 5 and later 2
                // discards the pixels at 5; further ones at 2 are added.
                const std::int64_t d = (c - column) * (c - column) + (r - row) * (r - row);
                if (d < 10 && d <= best) {
                    if (d < best) {
                        nearest.clear();
                        best = d;
                    }
                    nearest.insert(q);
                }
            }
        }
    }
    if (nearest.empty())
        return std::nullopt;
    std::optional<Vec2> axis;
    for (const std::int64_t q : nearest) {
        // Pixels of a compact core have no entry in shaftAxes, so a fragment that is equally near
        // to such a core gets no axis either.
        const auto found = shaftAxes.find(q);
        if (found == shaftAxes.end() || (axis && !(*axis == found->second)))
            return std::nullopt;
        axis = found->second;
    }
    return axis;
}

// Sorts the connected metal into the mask's implant (compact cores and
// shafts, which the body then includes) and returns the small fragments deep
// in the body that may be screw threads.
std::vector<std::vector<std::int64_t>> collectImplantCores(MARBodyMask &mask, const ByteMask &metal,
                                                           const ByteMask &deep, ByteMask &filled,
                                                           std::int64_t width, std::int64_t height, Vec2 spacing)
{
    // Each core writes only its own pixels into implant and filled, and components share none, so
    // the order of the cores does not affect the tests. A rejected core stays out of the implant
    // but is still metal for the taper distances.
    mask.implant.assign(metal.size(), 0);
    std::vector<std::vector<std::int64_t>> fragments;
    for (auto &core : components(metal, width, height, true)) {
        const auto n = std::int64_t(core.size());
        if (n < minimumCore) {
            // Both tests are needed: deep comes from the closed outline and can cover a bridged
            // gap that filled leaves out.
            if (allSet(core, deep) && allSet(core, filled))
                fragments.push_back(std::move(core));
            continue;
        }
        // Metal that reaches the skin, or lies mostly outside the body, is
        // not an implant.
        if (!allSet(core, deep))
            continue;
        // At least nine tenths must lie in the filled body, compared in integers: a core of 40
        // pixels needs 36. The pixels that miss are then added to the body, so an accepted implant
        // is wholly inside it.
        const auto inside = std::count_if(core.begin(), core.end(), [&](std::int64_t p) { return filled[std::size_t(p)] != 0; });
        if (10 * std::int64_t(inside) < 9 * n)
            continue;
        for (const std::int64_t p : core) {
            mask.implant[std::size_t(p)] = 1;
            filled[std::size_t(p)] = 1;
        }
        // A core without a principal axis is kept as compact, and adoptNeighborShafts may give it
        // an axis later.
        const std::optional<Vec2> axis = principalAxis(core, width, spacing);
        if (!axis) {
            mask.compactCores.push_back(std::move(core));
            continue;
        }
        for (const std::int64_t p : core)
            mask.shaftAxes[p] = *axis;
        // Built while core is still intact; its end pixels become the centres around which
        // guardHalos works.
        ShaftSection section = ShaftSection::make(core, width, *axis, spacing);
        for (const std::int64_t p : section.endPixels(width))
            mask.terminalPixels.insert(p);
        mask.nativeShafts.push_back(std::move(section));
    }
    return fragments;
}

} // namespace

// Returns nothing for bad dimensions or spacing, for a slice without a body part, and for one
// without an accepted core or shaft. Small fragments alone do not make a mask.
std::optional<MARBodyMask> MARBodyMask::make(const float *values, std::int64_t count, std::int64_t width,
                                             std::int64_t height, Vec2 spacing)
{
    if (!values || width < 3 || height < 3 || count != width * height)
        return std::nullopt;
    if (!(std::isfinite(spacing.x) && spacing.x > 0 && std::isfinite(spacing.y) && spacing.y > 0))
        return std::nullopt;
    const auto size = std::size_t(count);

    // A NaN fails the comparison and starts out as background.
    ByteMask initial(size);
    for (std::size_t i = 0; i < size; ++i)
        initial[i] = values[i] >= bodyHU ? 1 : 0;

    // Eroding by 4 mm first cuts narrow contacts, so that objects touching the patient become
    // parts of their own and can be judged separately.
    const Radius r4 = radiusOf(4.0f, spacing, width, height);
    std::vector<Part> parts;
    for (auto &points : components(erode(initial, r4, width, height), width, height, false))
        if (auto part = partOf(std::move(points), values, width, height, spacing))
            parts.push_back(std::move(*part));
    if (parts.empty())
        return std::nullopt;

    MARBodyMask mask;
    // One threshold for the whole slice: a single value above denseMetalHU, even outside the body,
    // switches it. The stored value also decides later which pixels count as tissue samples.
    mask.metalHU = std::any_of(values, values + count, [](float v) { return v > denseMetalHU; }) ? denseMetalHU
                                                                                                 : minimumMetalHU;
    // Dilating by the same radius gives the kept parts back the rim that the erosion took, and the
    // AND holds the result to pixels at or above bodyHU.
    const ByteMask bounded =
        bytewise(dilate(selectedParts(parts, values, mask.metalHU, width, spacing, size), r4, width, height), initial,
                 true);
    ByteMask filled = filledBody(bounded, width, height);

    // Closing over 16 mm bridges gaps at the skin; the OR restores the band
    // along the image edges that the erosion clears.
    const Radius r16 = radiusOf(16.0f, spacing, width, height);
    const ByteMask closed =
        bytewise(erode(dilate(filled, r16, width, height), r16, width, height), filled, false);
    // Pixels about 2 mm or more under the closed outline. Testing metal against this, not against
    // filled, keeps metal at the skin out while a narrow notch above an implant does not
    // disqualify it.
    const ByteMask deep = erode(closed, radiusOf(2.0f, spacing, width, height), width, height);

    ByteMask metal(size);
    for (std::size_t i = 0; i < size; ++i)
        metal[i] = values[i] > mask.metalHU ? 1 : 0;

    // Adds the accepted cores to filled, so filled may only be moved into the mask after this.
    const std::vector<std::vector<std::int64_t>> fragments =
        collectImplantCores(mask, metal, deep, filled, width, height, spacing);
    if (mask.compactCores.empty() && mask.nativeShafts.empty())
        return std::nullopt;

    // Fragments wait until all cores are sorted, because the shaft nearest to a fragment may be a
    // component found after it.
    if (!mask.shaftAxes.empty())
        for (const auto &fragment : fragments)
            if (const auto axis = threadAxis(fragment, mask.implant, mask.shaftAxes, width, height))
                for (const std::int64_t p : fragment)
                    mask.threadFragmentAxes[p] = *axis;

    ScrewProtection protection =
        screwProtection(mask.implant, mask.shaftAxes, mask.threadFragmentAxes, width, height, spacing);
    mask.screwDisplayProtection = std::move(protection.protection);
    mask.rodNeighborhood = std::move(protection.rodNeighborhood);
    // The two maps differ in what they measure from: this one from accepted implants only, the
    // taper map from all metal, including fragments and rejected pieces. Their reaches of 5 and 10
    // pixels match the squared limits 25 and 100 tested later.
    mask.distanceSquared = squaredDistanceMap(mask.implant, width, height, 5);
    mask.taperDistanceSquared = squaredDistanceMap(metal, width, height, 10);
    mask.body = std::move(filled);
    return mask;
}

// Gives compact cores the axis of a longer shaft that covers them. The sections must use the same
// pixel grid, since they are matched by index. An adopted core remains listed in compactCores.
void MARBodyMask::adoptNeighborShafts(const std::vector<ShaftSection> &sections, std::int64_t width,
                                      std::int64_t height, Vec2 spacing)
{
    const std::size_t before = shaftAxes.size();
    for (const auto &core : compactCores) {
        if (core.empty())
            continue;
        const auto n = std::int64_t(core.size());
        for (const ShaftSection &section : sections) {
            // The section must have at least twice the core's pixels, and a positive length
            // because it is divided by below.
            if (std::int64_t(section.points.size()) < 2 * n || !(section.length > 0))
                continue;
            const auto overlap =
                std::count_if(core.begin(), core.end(), [&](std::int64_t p) { return section.contains(p); });
            // Two thirds of the core must lie in the section: 20 of 30 pixels.
            if (3 * std::int64_t(overlap) < 2 * n)
                continue;
            float sum = 0;
            for (const std::int64_t p : core)
                sum += section.position(p, width);
            // The core's mean place along the shaft, 0 at its start and 1 at its end. With start
            // 10 and length 40, a mean of 15 gives 0.125 and is adopted; a mean of 30 gives 0.5
            // and leaves the core to the next section.
            const float u = (sum / float(n) - section.start) / section.length;
            // A core that continues one end of the neighbour's shaft is that
            // shaft's tip here, not a rod.
            if (u <= 0.25f || u >= 0.75f) {
                for (const std::int64_t p : core) {
                    shaftAxes[p] = section.axis;
                    terminalPixels.insert(p);
                }
                // The first section that fits decides the axis.
                break;
            }
        }
    }
    if (shaftAxes.size() == before)
        return;
    // Both maps were computed from the shaft axes, so they are replaced once the axes have grown.
    ScrewProtection protection = screwProtection(implant, shaftAxes, threadFragmentAxes, width, height, spacing);
    screwDisplayProtection = std::move(protection.protection);
    rodNeighborhood = std::move(protection.rodNeighborhood);
}

// Returns a copy with everything outside the body set to air. If count does not match the mask,
// the copy comes back unchanged.
std::vector<float> MARBodyMask::maskedHU(const float *slice, std::int64_t count) const
{
    std::vector<float> out(slice, slice + std::max<std::int64_t>(count, 0));
    if (out.size() != body.size())
        return out;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (body[i] == 0)
            out[i] = airHU;
    return out;
}

// Fills the implant with nearby tissue in two passes: pixels with usable samples take their
// median, then those values spread inward to the rest. On a size mismatch the image is returned
// without any filling.
std::vector<float> MARBodyMask::projectionImage(const float *slice, std::int64_t width, std::int64_t height) const
{
    std::vector<float> result = maskedHU(slice, width * height);
    if (result.size() != implant.size() || result.size() != distanceSquared.size())
        return result;
    // Marks implant pixels that still lack a sampled value; the second pass clears each one as it
    // fills it.
    ByteMask remaining = implant;
    std::vector<std::int64_t> queue;
    std::vector<float> samples;
    samples.reserve(49);
    for (std::int64_t e = 0; e < std::int64_t(implant.size()); ++e) {
        if (implant[std::size_t(e)] == 0)
            continue;
        const std::int64_t column = e % width;
        const std::int64_t row = e / width;
        samples.clear();
        for (std::int64_t r = std::max<std::int64_t>(0, row - 3); r <= std::min(row + 3, height - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - 3); c <= std::min(column + 3, width - 1);
                 ++c) {
                const auto a = std::size_t(r * width + c);
                // Samples must lie 2 to 5 pixels from the implant, which leaves out its immediate
                // rim. They are read from slice and not from result, so values filled earlier do
                // not feed later medians.
                const std::uint8_t d = distanceSquared[a];
                if (body[a] != 0 && d >= 4 && d <= 25 && std::isfinite(slice[a]) && slice[a] <= metalHU)
                    samples.push_back(slice[a]);
            }
        }
        // A fallback only: the pixel stays in remaining, so the second pass overwrites it if a
        // filled pixel connects to it.
        if (samples.empty()) {
            result[std::size_t(e)] = unknownTissueHU;
            continue;
        }
        std::sort(samples.begin(), samples.end());
        // For an even count this is the upper of the two middle values, index 2 of 4.
        result[std::size_t(e)] = samples[samples.size() / 2];
        remaining[std::size_t(e)] = 0;
        queue.push_back(e);
    }
    // Spreads breadth first over eight neighbours, so pixels take their value from the sampled rim
    // in as few steps as possible. An implant piece without any sampled pixel keeps 40 HU.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::int64_t e = queue[next];
        const std::int64_t column = e % width;
        const std::int64_t row = e / width;
        for (std::int64_t r = std::max<std::int64_t>(0, row - 1); r <= std::min(row + 1, height - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - 1); c <= std::min(column + 1, width - 1);
                 ++c) {
                const std::int64_t t = r * width + c;
                if (remaining[std::size_t(t)] == 0)
                    continue;
                result[std::size_t(t)] = result[std::size_t(e)];
                remaining[std::size_t(t)] = 0;
                queue.push_back(t);
            }
        }
    }
    return result;
}

namespace {

// n(v): the nearest integer, halves away from zero.
std::int64_t nearestStep(float v)
{
    return std::int64_t(std::round(v));
}

// Needs at least one sample and reorders the buffer. Of six values it takes index 2, the lower
// middle one, so an even count leans to the darker side.
float lowerMedian(std::vector<float> &samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[(samples.size() - 1) / 2];
}

// Finishing one slice: the mask, the uncorrected slice R and the corrected
// slice S, with the sample buffer reused for every pixel.
class Finisher
{
public:
    Finisher(const MARBodyMask &mask, const float *uncorrected, float *corrected, std::int64_t width,
             std::int64_t height)
        : mask_(mask), uncorrected_(uncorrected), corrected_(corrected), width_(width), height_(height)
    {
        // 49 is the full 7 × 7 window, the most samples gathered for a pixel.
        samples_.reserve(49);
    }

    void blend(std::int64_t i)
    {
        const float r = uncorrected_[i];
        float s = corrected_[i];
        const std::uint8_t t = mask_.taperDistanceSquared[std::size_t(i)];
        // Outside the body, on metal and directly beside it (squared distance 0 or 1), the
        // uncorrected value stays. Beyond 10 pixels the corrected value passes through this step
        // unchanged.
        if (mask_.body[std::size_t(i)] == 0 || t <= 1) {
            s = r;
        } else if (t <= 100) {
            // Within 10 pixels of metal the correction may only brighten, and
            // over the first 5 pixels only gradually.
            if (r > s)
                s = r;
            else if (t <= 24)
                s = r + fadedGain(i, r, s, t);
        }
        // The branches near metal do not darken, so s below r remains only for pixels farther out.
        // There the protection pulls back toward r: with r 300, s 100 and p 0.25 the result is
        // 150.
        if (!mask_.screwDisplayProtection.empty() && s < r) {
            const float p = mask_.screwDisplayProtection[std::size_t(i)];
            if (p == 1.0f)
                s = r;
            else if (p > 0.0f && p < 1.0f)
                s = s + (r - s) * p;
        }
        corrected_[i] = s;
    }

    void guardHalos()
    {
        if (mask_.terminalPixels.empty())
            return;
        // Circles around neighbouring end pixels overlap, and holding the same pixel twice would
        // cut its gain twice. Candidates are all collected before any is changed, since the test
        // reads the corrected values.
        std::vector<std::uint8_t> seen(std::size_t(width_ * height_), 0);
        std::vector<std::int64_t> candidates;
        for (const std::int64_t terminal : mask_.terminalPixels) {
            const std::int64_t column = terminal % width_;
            const std::int64_t row = terminal / width_;
            for (std::int64_t r = std::max<std::int64_t>(0, row - 5); r <= std::min(row + 5, height_ - 1); ++r) {
                for (std::int64_t c = std::max<std::int64_t>(0, column - 5); c <= std::min(column + 5, width_ - 1);
                     ++c) {
                    const std::int64_t i = r * width_ + c;
                    if ((r - row) * (r - row) + (c - column) * (c - column) <= 25 && !seen[std::size_t(i)] &&
                        isHaloCandidate(i)) {
                        seen[std::size_t(i)] = 1;
                        candidates.push_back(i);
                    }
                }
            }
        }
        // A candidate reads only neighbours darker than −120 HU, which are
        // never candidates, so the order does not matter.
        for (const std::int64_t i : candidates)
            holdHalo(i);
    }

private:
    // The part h of the gain S − R that is kept at squared distance t ≤ 24.
    float fadedGain(std::int64_t i, float r, float s, std::uint8_t t)
    {
        // The weight is a smooth step from 0 at distance 1 to 1 at distance 5. At t = 9, g is 3, x
        // is 0.5 and w is 0.5, so half of the gain is kept.
        const float g = std::sqrt(float(t));
        const float x = (g - 1.0f) / 4.0f;
        const float w = (3.0f - 2.0f * x) * x * x;
        const float diff = s - r;
        float h = w * diff;
        // A dark gap next to the implant (air or fat between implant and
        // tissue streaked dark) is lifted toward the tissue around it.
        if (!(r < -100.0f && diff > 0.0f && t == mask_.distanceSquared[std::size_t(i)]))
            return h;
        // Samples lie no nearer to the implant than the pixel itself, and at least 2 pixels away.
        // With fewer than 5 of them the plain fade stands.
        gatherTissue(i, std::max<int>(t, 4));
        if (samples_.size() < 5)
            return h;
        std::sort(samples_.begin(), samples_.end());
        const float m = samples_[samples_.size() / 2];
        // Example with r −180, s 0, t 4 and a tissue median of 40: w is 0.156, so h starts at 28.
        // d is 220, f and su are 1, and the added 0.844 × 180 brings h to the full gain of 180. At
        // r = −140, f is only 0.5, so the lift sets in gradually below −100 HU.
        const float d = std::max(m - r, 0.0f);
        const float f = std::min((-100.0f - r) / 80.0f, 1.0f);
        const float u = std::min(g - 1.0f, 1.0f);
        const float su = u * u * (3.0f - 2.0f * u);
        h = h + (1.0f - w) * su * f * std::min(d, diff);
        if (!mask_.shaftAxes.empty())
            h = h + alongShaft(i, r, g, t, d, f, su, diff, h);
        return h;
    }

    // Tissue samples of the clipped 7 × 7 window around i at squared implant
    // distance least … 25.
    void gatherTissue(std::int64_t i, int least)
    {
        // Reads the uncorrected slice, because blend is overwriting the corrected one pixel by
        // pixel and a mix of both would depend on the order.
        samples_.clear();
        const std::int64_t column = i % width_;
        const std::int64_t row = i / width_;
        for (std::int64_t r = std::max<std::int64_t>(0, row - 3); r <= std::min(row + 3, height_ - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - 3); c <= std::min(column + 3, width_ - 1); ++c) {
                const auto a = std::size_t(r * width_ + c);
                const int d = mask_.distanceSquared[a];
                const float v = uncorrected_[a];
                if (mask_.body[a] != 0 && d >= least && d <= 25 && std::isfinite(v) && v <= mask_.metalHU)
                    samples_.push_back(v);
            }
        }
    }

    // The axis of the shaft whose pixels are the nearest metal of i, when all
    // metal at that distance belongs to one shaft.
    std::optional<Vec2> ringAxis(std::int64_t i, float g, std::uint8_t t) const
    {
        // Truncation is enough, as no offset of that length reaches farther along one axis: t = 10
        // gives a reach of 3 and matches offsets such as (1, 3).
        const auto reach = std::int64_t(g);
        const std::int64_t column = i % width_;
        const std::int64_t row = i / width_;
        std::optional<Vec2> axis;
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
            for (std::int64_t dx = -reach; dx <= reach; ++dx) {
                const std::int64_t c = column + dx;
                const std::int64_t r = row + dy;
                if (dx * dx + dy * dy != t || c < 0 || c >= width_ || r < 0 || r >= height_)
                    continue;
                const std::int64_t target = r * width_ + c;
                // A taper distance of 0 marks metal. Metal without a shaft axis, such as a compact
                // core or a fragment, ends the search without a result.
                if (mask_.taperDistanceSquared[std::size_t(target)] != 0)
                    continue;
                const auto found = mask_.shaftAxes.find(target);
                if (found == mask_.shaftAxes.end() || (axis && !(*axis == found->second)))
                    return std::nullopt;
                axis = found->second;
            }
        }
        return axis;
    }

    // Up to six uncorrected values stepping along the shaft direction, while
    // the steps stay in the body at about the same distance from the metal.
    std::optional<float> shaftSideMedian(std::int64_t i, Vec2 step, float g)
    {
        // Reuses the buffer of gatherTissue, which is fine only because fadedGain has already
        // taken its median from it.
        samples_.clear();
        const std::int64_t column = i % width_;
        const std::int64_t row = i / width_;
        for (int k = 1; k <= 6; ++k) {
            const std::int64_t c = column + nearestStep(step.x * float(k));
            const std::int64_t r = row + nearestStep(step.y * float(k));
            if (c < 0 || c >= width_ || r < 0 || r >= height_)
                break;
            const auto a = std::size_t(r * width_ + c);
            // The first unsuitable step ends the walk, so tissue beyond a gap is not sampled. From
            // a distance of 3 pixels the walk may drift between 1.4 and 5 pixels from the metal.
            // Fewer than three values give no result.
            const int t = mask_.taperDistanceSquared[a];
            if (mask_.body[a] == 0 || t < 2 || t > 25 || std::fabs(std::sqrt(float(t)) - g) > 2.0f ||
                !std::isfinite(uncorrected_[a]))
                break;
            samples_.push_back(uncorrected_[a]);
        }
        if (samples_.size() < 3)
            return std::nullopt;
        return lowerMedian(samples_);
    }

    // Beside a screw shaft the tissue on both sides along the shaft tells how
    // bright the gap should be; lifts the pixel further toward it.
    float alongShaft(std::int64_t i, float r, float g, std::uint8_t t, float d, float f, float su, float diff,
                     float h)
    {
        // Returns an extra gain on top of h, and 0 as soon as one piece of evidence is missing: a
        // single shaft axis, a median on each side, or medians less than 180 HU apart.
        const std::optional<Vec2> axis = ringAxis(i, g, t);
        if (!axis)
            return 0;
        const std::optional<float> m1 = shaftSideMedian(i, {-axis->x, -axis->y}, g);
        if (!m1)
            return 0;
        const std::optional<float> m2 = shaftSideMedian(i, *axis, g);
        if (!m2 || !(std::fabs(*m1 - *m2) < 180.0f))
            return 0;
        // The lift aimed for, taken from the darker side and capped by d. It counts nothing up to
        // 60 HU, half at 120 and fully from 180.
        const float q = std::min(std::min(*m1, *m2) - r, d);
        const float x = std::min(std::max((q - 60.0f) / 120.0f, 0.0f), 1.0f);
        // Fades the extra gain out over the last pixel before distance 5, so no edge appears where
        // the taper ends.
        const float y = std::min(5.0f - g, 1.0f);
        // Only what h does not yet cover is added, so the total does not pass q.
        const float z = q - h < 0.0f ? 0.0f : std::min(q - h, diff);
        return f * x * y * y * (3.0f - 2.0f * y) * su * z;
    }

    // Soft tissue between −120 and 200 HU that the blend has brightened, off the metal's rim and
    // away from rods. It compares with corrected_, so it is meaningful only after every pixel is
    // blended.
    bool isHaloCandidate(std::int64_t i) const
    {
        const auto a = std::size_t(i);
        const float v = uncorrected_[i];
        const bool nearRod = !mask_.rodNeighborhood.empty() && mask_.rodNeighborhood[a] != 0;
        return mask_.body[a] != 0 && !nearRod && mask_.taperDistanceSquared[a] >= 2 && v > -120.0f && v < 200.0f &&
               v < corrected_[i];
    }

    // Soft tissue at a shaft end may gain no more than its dark neighbours did.
    void holdHalo(std::int64_t i)
    {
        // With base 0 raised to 60 and a neighbour at −150 that gained 10, allowed falls to 10 and
        // the pixel ends at 10. Without a body neighbour at least 80 HU darker and below −120,
        // allowed stays at diff and nothing changes.
        const float base = uncorrected_[i];
        const float diff = corrected_[i] - base;
        float allowed = diff;
        const std::int64_t column = i % width_;
        const std::int64_t row = i / width_;
        for (std::int64_t r = std::max<std::int64_t>(0, row - 1); r <= std::min(row + 1, height_ - 1); ++r) {
            for (std::int64_t c = std::max<std::int64_t>(0, column - 1); c <= std::min(column + 1, width_ - 1); ++c) {
                const std::int64_t j = r * width_ + c;
                const float v = uncorrected_[j];
                if (mask_.body[std::size_t(j)] == 0 || !(v < -120.0f) || !(base - v >= 80.0f))
                    continue;
                const float gained = corrected_[j] - v;
                if (gained >= 0.0f)
                    allowed = std::min(allowed, gained);
                else if (allowed > 0.0f)
                    allowed = 0.0f;
            }
        }
        // Weakens the hold near the ends of the candidate range, so pixels just inside and just
        // outside it do not part abruptly: a base of 170 gives 0.5, and 80 gives 1.
        const float factor = std::min(std::min((200.0f - base) / 60.0f, (base + 120.0f) / 60.0f), 1.0f);
        corrected_[i] = corrected_[i] - (diff - allowed) * factor;
    }

    const MARBodyMask &mask_;
    // Must be a different buffer from corrected_, which is rewritten while this one is still being
    // sampled.
    const float *uncorrected_;
    float *corrected_;
    std::int64_t width_;
    std::int64_t height_;
    std::vector<float> samples_;
};

} // namespace

// Edits corrected in place, and leaves it untouched if the sizes do not match the mask. All pixels
// are blended before the halo guard, which compares the gains of neighbouring pixels.
void MARBodyMask::finish(const float *uncorrected, std::int64_t count, float *corrected, std::int64_t width,
                         std::int64_t height) const
{
    const auto size = std::size_t(std::max<std::int64_t>(count, 0));
    if (count != width * height || body.size() != size || taperDistanceSquared.size() != size ||
        distanceSquared.size() != size)
        return;
    Finisher finisher(*this, uncorrected, corrected, width, height);
    for (std::int64_t i = 0; i < count; ++i)
        finisher.blend(i);
    finisher.guardHalos();
}
