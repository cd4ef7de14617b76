#pragma once

// A decoded display image: 8-bit RGBA, row by row, no padding. The pixels are
// shared and immutable, so copying a bitmap (or a capture that holds one)
// never copies them.

#include <cstdint>
#include <memory>
#include <vector>

struct Bitmap {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> rgba; // width * height * 4 bytes

    bool isNull() const { return width <= 0 || height <= 0 || !rgba; }
};
