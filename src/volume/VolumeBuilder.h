#pragma once

// Building one Volume from the frames of one stack. The study import reaches
// it through StudyImport::buildVolume; the pieces exist on their own so that
// the limits can be tried against a chosen memory size.

#include "base/Vec3.h"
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

// Seconds spent by all builds of the process so far: allocating voxel arrays,
// and decoding and converting slices into them (wall time of each build's
// parallel pass). Read by benchmarks; builds only ever add to them.
struct PhaseTimes {
    double allocate = 0;
    double decode = 0;
};
PhaseTimes phaseTimes();

// The machine's physical memory in bytes; a conservative 4 GiB when the
// system cannot tell.
std::uint64_t physicalMemory();

// Throws ImportError when a stack of this many frames of width × height
// samples exceeds the texture depth or the memory budget: the float voxels may
// use at most a quarter of physical memory (voxels ≤ physical bytes ÷ 16).
void checkLimits(std::int64_t frames, std::int64_t width, std::int64_t height,
                 std::uint64_t physicalMemory);

// Orders a stack along the slice normal, in place: by position measured from
// the reference frame, stable, a position that is not a number last.
void sortStack(std::vector<ImageFrame> &frames, const ImageFrame &reference, Vec3 normal);

// One volume from the frames of one stack, in the order the import met them
// (the first frame is the reference), against a given physical memory size
// in bytes. Throws ImportError.
std::shared_ptr<Volume> build(std::vector<ImageFrame> frames, const std::optional<QString> &date,
                              std::uint64_t physicalMemory);

} // namespace VolumeBuilder
