#pragma once

// The preview of a volume in the series browser: the middle slice in grey
// under the volume's default window, its longer side 72 pixels (twice the
// 36-point square it is shown in).

#include <cstdint>
#include <vector>

struct Volume;

struct ThumbnailPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey; // rows top first, width bytes each

    static constexpr int longerSide = 72;
};

// One voxel per pixel, the one under the pixel's centre. A volume without
// positive, finite extents in x and y gives a black square.
ThumbnailPixels thumbnailPixels(const Volume &volume);
