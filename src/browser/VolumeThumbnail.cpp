/*
 * Renders the middle slice of a volume as a small grey image. thumbnailPixels() first turns away
 * sizes the voxel array cannot hold and extents that give no shape, then scales the physical
 * extents to the longer side and sends one voxel per pixel through greyOf().
 */
#include "browser/VolumeThumbnail.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>

namespace {

ThumbnailPixels blackSquare()
{
    const int side = ThumbnailPixels::longerSide;
    return {side, side, std::vector<std::uint8_t>(std::size_t(side * side), 0)};
}

// At least 1; the inputs are at most the longer side.
int pixelCount(double millimetres, double scale)
{
    return std::max(1, int(std::lround(millimetres * scale)));
}

// Puts the window's level at mid-grey. With level 40 and width 400, the value 40 gives t = 0.5 and
// grey 128, while -160 and less give 0 and 240 and more give 255, before any inversion. A width
// below 1 counts as 1, which keeps the division from zero.
std::uint8_t greyOf(float value, const Volume::Window &window, bool inverted)
{
    const double width = std::max(double(window.width), 1.0);
    double t = (double(value) - double(window.level)) / width + 0.5;
    // clamp() would let NaN through to the integer conversion, so it is replaced first.
    if (std::isnan(t))
        t = 0;
    t = std::clamp(t, 0.0, 1.0);
    if (inverted)
        t = 1 - t;
    return std::uint8_t(std::lround(t * 255));
}

// The size is within the voxels, checked without overflow.
bool holdsVoxels(const Volume &volume)
{
    const std::uint64_t count = volume.voxels.size();
    const auto [x, y, z] = volume.size;
    if (x <= 0 || y <= 0 || z <= 0)
        return false;
    return std::uint64_t(x) <= count && std::uint64_t(y) <= count / std::uint64_t(x) &&
           std::uint64_t(z) <= count / std::uint64_t(x) / std::uint64_t(y);
}

} // namespace

ThumbnailPixels thumbnailPixels(const Volume &volume)
{
    const std::int64_t sizeX = volume.size[0];
    const std::int64_t sizeY = volume.size[1];
    const std::int64_t sizeZ = volume.size[2];
    if (!holdsVoxels(volume))
        return blackSquare();
    const double widthMM = double(sizeX) * double(volume.spacing.x);
    const double heightMM = double(sizeY) * double(volume.spacing.y);
    if (!(std::isfinite(widthMM) && std::isfinite(heightMM) && widthMM > 0 && heightMM > 0))
        return blackSquare();

    // Millimetres set the proportions, not voxel counts: 512 by 256 mm gives 72 by 36 pixels.
    const double scale = ThumbnailPixels::longerSide / std::max(widthMM, heightMM);
    ThumbnailPixels pixels;
    pixels.width = pixelCount(widthMM, scale);
    pixels.height = pixelCount(heightMM, scale);
    pixels.grey.resize(std::size_t(pixels.width) * std::size_t(pixels.height));
    const std::int64_t z = sizeZ / 2;
    const std::int64_t w = pixels.width;
    const std::int64_t h = pixels.height;
    for (std::int64_t i = 0; i < h; ++i) {
        // Integer arithmetic finds the voxel under the pixel's centre: with 100 rows on 72 pixels,
        // i = 0 gives row 0 and i = 71 gives 14300 / 144 = 99.
        const std::int64_t y = std::min(sizeY * (2 * i + 1) / (2 * h), sizeY - 1);
        for (std::int64_t j = 0; j < w; ++j) {
            const std::int64_t x = std::min(sizeX * (2 * j + 1) / (2 * w), sizeX - 1);
            pixels.grey[std::size_t(i * w + j)] =
                greyOf(volume.voxelValue(x, y, z), volume.defaultWindow, volume.inverted);
        }
    }
    return pixels;
}
