#pragma once

// The export choice drawn on the 3D MIP preview pane: the exported block as
// a wireframe in the pane's projection (its outline at the range's first and
// last slice and the four joins) and the outline of the target's current
// slice. Every corner goes through the pane camera's projection, so a
// perspective draws the farther outline smaller. A drawing only: no input.

#include "export/BatchPlan.h"
#include "export/ExportStack.h"
#include "pane/Camera.h"

#include <QPointF>

#include <array>
#include <optional>

using ViewOutline = std::array<QPointF, 4>;

struct BatchProjectionGuide {
    ViewOutline first;                  // at the range's first slice
    ViewOutline last;                   // at its last slice
    std::optional<ViewOutline> current; // at the target's current slice

    // The guide of the plan's target on a pane; none without a stack for it.
    static std::optional<BatchProjectionGuide> of(const BatchPlan &plan, const Camera &camera);
};
