#pragma once

// The pane model of a workspace. Operations the workspace does not offer yet
// are marked below; each has one place here where the workspace's own
// operation is called once it exists.

#include "viewport/PaneModel.h"

#include <QPointer>

class WorkspacePaneModel final : public PaneModel
{
public:
    explicit WorkspacePaneModel(Workspace &workspace);

    Workspace &workspace() override;

    std::optional<Camera> camera(Pane pane, QSizeF size) override;
    std::vector<ReferenceLimb> intersectionLimbs(Pane pane, const Camera &camera) override;
    std::optional<Vec3> cursorLocation(Pane pane) override;
    bool cursorFromOtherFrame(Pane pane) override;
    Vec3 sliceLocation(Pane pane) override;
    std::optional<std::pair<std::int64_t, std::int64_t>> planarFramePosition() override;
    void toggleMaximized(Pane pane) override;
    void toggleStatisticsCard(const QUuid &mark, Pane pane, bool extending) override;
    void applyTracerAdministration(TracerField field, const QString &text, const QString &doseUnit,
                                   const std::shared_ptr<Volume> &volume) override;

private:
    Workspace &workspace_;
};
