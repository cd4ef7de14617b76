/*
 * Turns wheel steps, drags and layout sizes on the preview panes into changes of the export plan,
 * and picks the guide a pane draws. wheel and pan focus the pane first and stop there when no plan
 * exists. They read the current angle and pan from the plan but write them through
 * workspace.views(), while slice scrolling and preview sizes go to the plan directly.
 */
#include "viewport/ExportTab.h"

#include "export/BatchPlan.h"
#include "viewport/BatchRangeBox.h"
#include "viewport/PaneNavigation.h"
#include "workspace/Workspace.h"

#include <cmath>

namespace ExportTab {

std::vector<std::vector<Pane>> rows(bool overOblique)
{
    if (overOblique)
        return {{Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()}};
    return {{Pane::axial, Pane::sagittal}, {Pane::coronal, Pane::mip}};
}

void wheel(Workspace &workspace, Pane pane, float amount)
{
    // A NaN or infinite amount is dropped before the focus moves, so it has no effect at all.
    if (!std::isfinite(amount))
        return;
    workspace.focus(pane);
    if (!workspace.tabs().batchPlan)
        return;
    BatchPlan &plan = *workspace.tabs().batchPlan;
    if (pane == Pane::mip) {
        // From a start angle of 10, an amount of 3 gives 22. A finite amount can still overflow
        // here, hence the second check.
        const float angle = plan.startAngle() + degreesPerWheelUnit * amount;
        if (std::isfinite(angle))
            workspace.views().setProjectionAngle(Pane::mip, angle);
        return;
    }
    plan.scrollSlice(pane, amount);
}

void pan(Workspace &workspace, Pane pane, QPointF delta, float scale)
{
    workspace.focus(pane);
    if (!workspace.tabs().batchPlan)
        return;
    const auto &stored = workspace.tabs().batchPlan->pan();
    const auto found = stored.find(pane);
    // A pane without a stored pan starts from zero.
    const Vec2 current = found != stored.end() ? found->second : Vec2{0, 0};
    if (const auto moved =
            PaneNavigation::panAfterDrag(current, workspace.views().flip(pane), float(delta.x()), float(delta.y()), scale))
        workspace.views().setPan(*moved, pane);
}

void recordPreviewSize(BatchPlan &plan, Pane pane, QSizeF size)
{
    const auto &stored = plan.previewSizes();
    // QSizeF compares fuzzily, so a size that differs by mere rounding counts as already stored.
    if (const auto found = stored.find(pane); found != stored.end() && found->second == size)
        return;
    plan.previewSizes.modify([&](auto &table) { table[pane] = size; });
}

Guide guide(const BatchPlan &plan, Pane pane, bool previewPane, bool textVisible)
{
    if (!previewPane || !textVisible || !plan.stacks.contains(plan.target()))
        return Guide::none;
    // Tested before the target, so 3D MIP as the target still gets the projection guide.
    if (pane == Pane::mip)
        return Guide::projection;
    if (pane == plan.target())
        return Guide::cropOutline;
    return Guide::rangeBox;
}

std::function<void(QPointF)> beginRangeDrag(Workspace &workspace, Pane pane, const Camera &camera, QPointF point)
{
    // The plan must be tested before it is dereferenced. Passing true twice leaves the pane and
    // the target's stack to decide.
    if (!workspace.tabs().batchPlan || guide(*workspace.tabs().batchPlan, pane, true, true) != Guide::rangeBox)
        return {};
    const auto box = BatchRangeBox::over(*workspace.tabs().batchPlan, camera);
    return box ? box->hitTest(workspace.marks().tool(), point) : std::function<void(QPointF)>{};
}

} // namespace ExportTab
