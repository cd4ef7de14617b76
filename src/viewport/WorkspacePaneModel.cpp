#include "viewport/WorkspacePaneModel.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

// Each "Pending" answer below stands where the workspace's own operation is
// called once it exists; until then the pane draws without that part.

WorkspacePaneModel::WorkspacePaneModel(Workspace &workspace) : workspace_(workspace) {}

Workspace &WorkspacePaneModel::workspace()
{
    return workspace_;
}

std::optional<Camera> WorkspacePaneModel::camera(Pane pane, QSizeF size)
{
    if (!workspace_.volume(pane))
        return std::nullopt;
    return workspace_.camera(pane, size);
}

std::vector<ReferenceLimb> WorkspacePaneModel::intersectionLimbs(Pane pane, const Camera &camera)
{
    std::vector<ReferenceLimb> limbs;
    for (const Workspace::IntersectionLimb &limb : workspace_.intersectionLimbs(pane, camera))
        limbs.push_back({limb.direction, limb.grips});
    return limbs;
}

std::optional<Vec3> WorkspacePaneModel::cursorLocation(Pane pane)
{
    return workspace_.cursorLocation(pane);
}

bool WorkspacePaneModel::cursorFromOtherFrame(Pane pane)
{
    return workspace_.cursorFromOtherFrame(pane);
}

Vec3 WorkspacePaneModel::sliceLocation(Pane pane)
{
    if (const auto entry = workspace_.paneLocations->find(pane); entry != workspace_.paneLocations->end())
        return entry->second;
    return workspace_.sliceLocation();
}

std::optional<std::pair<std::int64_t, std::int64_t>> WorkspacePaneModel::planarFramePosition()
{
    return workspace_.planarFramePosition();
}

void WorkspacePaneModel::toggleMaximized(Pane pane)
{
    workspace_.toggleMaximized(pane);
}

void WorkspacePaneModel::toggleStatisticsCard(const QUuid &, Pane, bool)
{
    // Pending: the workspace's statistics card toggle.
}

void WorkspacePaneModel::applyTracerAdministration(TracerField, const QString &, const QString &,
                                                   const std::shared_ptr<Volume> &)
{
    // Pending: the workspace's tracer recalibration of the window's study.
}
