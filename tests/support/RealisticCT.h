#pragma once

// A CT that looks like a chest to a projection: an elliptic body of water
// with Gaussian noise, two lungs, a spine and a thin bone rim, in air. Seeded
// per slice, so every size gives the same voxels on every machine and with
// any number of threads. The benchmark renders the full 512 × 512 × 400 one;
// tests take smaller ones with the same anatomy in millimetres.

#include "base/Vec3.h"
#include "pane/Camera.h"
#include "render/PaneRenderState.h"

#include <array>
#include <cstdint>
#include <memory>

struct Volume;

namespace dicomtest {

struct RealisticCTSpec {
    std::array<std::int64_t, 3> size{512, 512, 400};
    Vec3 spacing{0.7f, 0.7f, 1.0f};
    std::uint64_t seed = 45;
};

// Values in HU: air −1000; water 0, lungs −850, spongy spine 250 and its
// cortex and the body's rim 1000 and above, each inside the body with noise
// of 20 HU standard deviation. The anatomy is centred on the volume and sized
// in millimetres (body 340 × 240 mm); the rim is 1 mm thick, or one voxel
// where voxels are coarser.
std::shared_ptr<Volume> realisticCT(const RealisticCTSpec &spec = {});

// The same spacing scaled so that `size` covers the full volume's field of view.
RealisticCTSpec realisticCTOfSize(std::array<std::int64_t, 3> size);

// The views the projections are measured and checked on: coronal (rays front
// to back), coronal turned 30° about the head–foot axis, and axial (rays
// foot to head), through the volume's centre, square, the whole volume in view.
enum class RealisticView { coronal, oblique30, axial };
Camera realisticCamera(const Volume &volume, RealisticView view, int side);

// The views the projection checks hold on, at the sizes the panes draw them
// (a polish of 900², a preview of 312²).
struct RealisticViewCase {
    const char *name;
    RealisticView view;
    int side;
};
inline constexpr RealisticViewCase realisticViewCases[] = {
    {"coronal at 900", RealisticView::coronal, 900},
    {"30° oblique at 900", RealisticView::oblique30, 900},
    {"axial at 312", RealisticView::axial, 312},
};

// A projection pane of the CT alone, under a bone window that shows the rim,
// the spine and the lungs apart.
PaneRenderState realisticProjection(const std::shared_ptr<Volume> &ct);

} // namespace dicomtest
