#pragma once

#include "dicom/Dataset.h"
#include "base/Vec3.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One greyscale frame of a data set with everything needed to place it in
// patient space and to turn its stored samples into physical values. Nothing
// here decodes pixels: that happens later through ds->decodeFrame(index, ...).
struct ImageFrame {
    // The whole data set the frame belongs to. Frames of one data set share it:
    // an enhanced multi-frame object carries one per-frame item per frame, and
    // copying the data set into every frame would cost frames² item copies.
    std::shared_ptr<const Dataset> ds;
    std::int64_t index = 0;  // frame number inside the data set, from 0
    std::int64_t width = 0;  // Columns, 1 … 2048
    std::int64_t height = 0; // Rows, 1 … 2048
    std::int64_t bits = 0;   // Bits Allocated: 8, 16 or 32
    std::int64_t stored = 0; // Bits Stored: 1 … bits
    std::int64_t high = 0;   // High Bit: stored − 1 … bits − 1
    bool isSigned = false;   // Pixel Representation 1: two's-complement samples
    Vec3 origin;             // centre of the first pixel (mm, LPS)
    Vec3 x;                  // unit direction of increasing column index
    Vec3 y;                  // unit direction of increasing row index, perpendicular to x
    std::array<float, 2> spacing{1, 1}; // distance between columns, then between rows (mm)
    float thickness = 1;     // slice thickness in mm
    float slope = 1;         // physical value = slope × stored sample + intercept
    float intercept = 0;
    QString stack;           // Stack ID of the frame, empty when absent
    QString phase;           // temporal key of the frame, empty when absent

    // Slice normal: the row direction crossed with the column direction.
    Vec3 normal() const { return x.cross(y).normalized(); }

    // Validates a data set and returns one frame per frame of it, in frame
    // order. Reads header values only. Throws ImportError; never returns a
    // partial list.
    static std::vector<ImageFrame> frames(std::shared_ptr<const Dataset> dataset);
    static std::vector<ImageFrame> frames(const Dataset &dataset);
};
