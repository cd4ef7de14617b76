#pragma once

// What an image pane asks of its workspace beyond the published properties:
// the pane camera, the crosshair and its reference lines, the planar frame
// position, and the few actions it starts. The pane reads the published
// properties from workspace() itself; these questions WorkspacePaneModel
// answers from the workspace, and tests answer them with fixed values.

#include "base/Vec3.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "pane/ReferenceLimb.h"
#include "viewport/OverlayGeometry.h"
#include "volume/TracerAdministration.h"

#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Workspace;
struct Volume;

class PaneModel
{
public:
    virtual ~PaneModel() = default;

    virtual Workspace &workspace() = 0;

    // The camera of a pane shown at this size; none when it cannot be made
    // (no volume, no size).
    virtual std::optional<Camera> camera(Pane pane, QSizeF size) = 0;
    // The reference lines crossing a pane drawn with the camera.
    virtual std::vector<ReferenceLimb> intersectionLimbs(Pane pane, const Camera &camera) = 0;
    // The crosshair's point as the pane shows it.
    virtual std::optional<Vec3> cursorLocation(Pane pane) = 0;
    // The crosshair was set on a volume of another frame of reference.
    virtual bool cursorFromOtherFrame(Pane pane) = 0;
    // The point the pane's slice passes through.
    virtual Vec3 sliceLocation(Pane pane) = 0;
    // (frame number from 1, frame count) of a planar series shown as slices.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> planarFramePosition() = 0;

    virtual void toggleMaximized(Pane pane) = 0;
    virtual void toggleStatisticsCard(const QUuid &mark, Pane pane, bool extending) = 0;
    // Recalibrates SUV with an edited tracer field; throws ImportError with
    // the message to show.
    virtual void applyTracerAdministration(TracerField field, const QString &text, const QString &doseUnit,
                                           const std::shared_ptr<Volume> &volume) = 0;
};
