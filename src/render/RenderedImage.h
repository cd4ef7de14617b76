#pragma once

#include "base/SharedBytes.h"

// A finished picture of a renderer: width × height pixels of 32 bits, rows top
// first without padding, each pixel blue, green, red, alpha in memory (alpha
// 255, so premultiplied and straight colours agree). The bytes are shared and
// never written after the render, so views wrap them without copying
// (QImage::Format_ARGB32_Premultiplied on a little-endian machine).
struct RenderedImage {
    int width = 0;
    int height = 0;
    SharedBytes bytes;
};
