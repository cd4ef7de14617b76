#pragma once

// The decisions of the export tab's preview panes: which panes it shows in
// which rows, what a wheel step and a middle-button drag on a pane change,
// the size each pane reports to the plan, and which export guide a pane
// draws. The plan's own arithmetic clamps what these hand it.

#include "measure/DrawTool.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QPointF>
#include <QSizeF>

#include <functional>
#include <vector>

class BatchPlan;
class Workspace;

namespace ExportTab {

// The rows of preview panes: Axial | Sagittal over Coronal | 3D MIP, or over
// the oblique tab one row of its panes. The plan's target never changes it.
std::vector<std::vector<Pane>> rows(bool overOblique);

// Degrees the start angle of the rotating projection turns per wheel unit.
inline constexpr float degreesPerWheelUnit = 4;

// A wheel amount on a pane of the export workspace: focuses the pane, then
// turns the projection (3D MIP) or scrolls the pane's export slice.
void wheel(Workspace &workspace, Pane pane, float amount);
// A middle-button drag of (dx, dy) points on a pane whose camera shows
// `scale` mm per point: focuses the pane and pans its export frame so that
// the image follows the pointer.
void pan(Workspace &workspace, Pane pane, QPointF delta, float scale);
// Stores a pane's laid-out size in the plan as it is, also a zero size;
// nothing is written when it is already stored.
void recordPreviewSize(BatchPlan &plan, Pane pane, QSizeF size);

enum class Guide { none, rangeBox, projection, cropOutline };
// The export guide of a pane: only on preview panes with their texts while
// the plan has a stack for its target; the target shows its crop outline,
// 3D MIP the projection guide, the other panes the range box.
Guide guide(const BatchPlan &plan, Pane pane, bool previewPane, bool textVisible);

// The drag a press on a preview pane starts on its range box, or none.
std::function<void(QPointF)> beginRangeDrag(Workspace &workspace, Pane pane, const Camera &camera, QPointF point);

} // namespace ExportTab
