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

std::optional<Camera> WorkspacePaneModel::camera(Pane, QSizeF)
{
    return std::nullopt; // Pending: the workspace's pane camera for a size.
}

std::vector<ReferenceLimb> WorkspacePaneModel::intersectionLimbs(Pane, const Camera &)
{
    return {}; // Pending: the workspace's intersection limbs of the pane.
}

std::optional<Vec3> WorkspacePaneModel::cursorLocation(Pane pane)
{
    // Pending: the workspace's cursor location of the pane (scan alignment of
    // comparison rows). The shared cursor's point stands in.
    if (const auto &cursor = workspace_.owner().sharedCursor())
        return cursor->point;
    return sliceLocation(pane);
}

bool WorkspacePaneModel::cursorFromOtherFrame(Pane pane)
{
    // Pending: the workspace's own test. The cursor's source frame against
    // the pane volume's frame of reference stands in.
    const auto &cursor = workspace_.owner().sharedCursor();
    const auto volume = workspace_.volume(pane);
    if (!cursor || !volume || cursor->sourceFrame.isEmpty())
        return false;
    const QString frame = volume->frame.isEmpty() ? volume->id.toString(QUuid::WithoutBraces).toUpper() : volume->frame;
    return cursor->sourceFrame != frame;
}

Vec3 WorkspacePaneModel::sliceLocation(Pane pane)
{
    if (const auto entry = workspace_.paneLocations->find(pane); entry != workspace_.paneLocations->end())
        return entry->second;
    return workspace_.sliceLocation();
}

std::optional<std::pair<std::int64_t, std::int64_t>> WorkspacePaneModel::planarFramePosition()
{
    return std::nullopt; // Pending: the workspace's planar frame position.
}

void WorkspacePaneModel::toggleMaximized(Pane)
{
    // Pending: the workspace's maximise toggle of the pane's slot.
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
