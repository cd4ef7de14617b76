#pragma once

// Building one Volume from the frames of one stack. StudyImport::buildVolume
// is the entry point; these pieces exist on their own so that the limits can
// be tried against a chosen memory size.

#include "dicom/ImageFrame.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Volume;

namespace VolumeBuilder {

// The most frames a stack may have: the depth limit of a 3D texture.
constexpr std::int64_t maximumFrames = 2048;

// The machine's physical memory in bytes; a conservative 4 GiB when the
// system cannot tell.
std::uint64_t physicalMemory();

// Throws ImportError when a stack of this many frames of width × height
// samples exceeds the texture depth or the memory budget: the float voxels may
// use at most a quarter of physical memory (voxels ≤ physical bytes ÷ 16).
void checkLimits(std::int64_t frames, std::int64_t width, std::int64_t height,
                 std::uint64_t physicalMemory);

// StudyImport::buildVolume against a given physical memory size.
std::shared_ptr<Volume> build(std::vector<ImageFrame> frames, const std::optional<QString> &date,
                              std::uint64_t physicalMemory);

} // namespace VolumeBuilder
