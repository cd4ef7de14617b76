/*
 * Answers a pane's questions by forwarding them to the workspace: cameras and locations come from
 * its views(), maximizing goes to its rows(), and the rest to the workspace itself. Nothing is
 * cached, so each call asks the workspace afresh.
 */
#include "viewport/WorkspacePaneModel.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

// Keeps a reference, not a guarded pointer, so the workspace must outlive the model.
WorkspacePaneModel::WorkspacePaneModel(Workspace &workspace) : workspace_(workspace) {}

Workspace &WorkspacePaneModel::workspace()
{
    return workspace_;
}

std::optional<Camera> WorkspacePaneModel::camera(Pane pane, QSizeF size)
{
    // A pane without a volume gets no camera, and the views are not asked; callers must handle the
    // empty result before projecting anything.
    if (!workspace_.volume(pane))
        return std::nullopt;
    return workspace_.views().camera(pane, size);
}

std::vector<ReferenceLimb> WorkspacePaneModel::intersectionLimbs(Pane pane, const Camera &camera)
{
    return workspace_.intersectionLimbs(pane, camera);
}

std::optional<Vec3> WorkspacePaneModel::cursorLocation(Pane pane)
{
    return workspace_.views().cursorLocation(pane);
}

bool WorkspacePaneModel::cursorFromOtherFrame(Pane pane)
{
    return workspace_.views().cursorFromOtherFrame(pane);
}

Vec3 WorkspacePaneModel::sliceLocation(Pane pane)
{
    return workspace_.views().sliceLocationFor(pane);
}

std::optional<std::pair<std::int64_t, std::int64_t>> WorkspacePaneModel::planarFramePosition()
{
    return workspace_.planarFramePosition();
}

void WorkspacePaneModel::toggleMaximized(Pane pane)
{
    workspace_.rows().toggleMaximized(pane);
}

void WorkspacePaneModel::toggleStatisticsCard(const QUuid &mark, Pane pane, bool extending)
{
    workspace_.toggleStatisticsCard(mark, pane, extending);
}

void WorkspacePaneModel::applyTracerAdministration(TracerField field, const QString &text, const QString &doseUnit,
                                                   const std::shared_ptr<Volume> &volume)
{
    workspace_.applyTracerAdministration(field, text, doseUnit, volume);
}
