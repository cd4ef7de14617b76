#pragma once

// The four corner texts of a pane, from what its model holds: the header of
// the slice the pane shows, the second series of a fused pane, the
// metal-artifact reduction on display and the image number (the planar frame
// of a planar series shown as slices, else the slice along the camera's
// normal; none on a projection).

#include "base/Vec3.h"
#include "mar/MARDisplay.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "viewport/CornerLines.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class PaneModel;
struct PaneFacts;
struct Volume;

// The model state the corner texts are made of.
struct PaneCornerState {
    Pane role = Pane::axial;
    bool showsFusion = false;
    bool showsProjection = false;
    // The pane's volume; no texts without it.
    std::shared_ptr<const Volume> volume;
    // The workspace's emission volume.
    std::shared_ptr<const Volume> emission;
    // Where the pane's slice passes (the fixed camera's centre of an export
    // preview).
    Vec3 location;
    // The strength of the correction drawn in place of the anatomy, if any.
    std::optional<MARStrength> marStrength;
    // (frame from 1, frame count) of a planar series shown as slices.
    std::optional<std::pair<std::int64_t, std::int64_t>> planarFrame;
    // The pane camera's normal, when the pane has a camera.
    std::optional<Vec3> normal;
};

// None without a volume.
std::optional<CornerTexts> cornerTexts(const PaneCornerState &state);

// The state of a pane of the model now; fixedCamera is the export preview's
// camera, camera the pane's own.
PaneCornerState paneCornerState(PaneModel &model, Pane pane, const PaneFacts &facts,
                                const std::optional<Camera> &fixedCamera, const std::optional<Camera> &camera);
