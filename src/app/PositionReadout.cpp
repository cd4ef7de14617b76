#include "app/PositionReadout.h"

#include "base/TextFormat.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

QString positionReadoutText(Vec3 point, const Volume *detector)
{
    // The C locale whatever the process locale is, so the decimal point never
    // turns into a comma, and a zero without a sign.
    if (detector) {
        const Vec3 voxel = detector->voxelCoordinate(point);
        return QStringLiteral("Detector   ") + formatFixed(double(voxel.x) + 1, 0) + QStringLiteral(", ")
               + formatFixed(double(voxel.y) + 1, 0) + QStringLiteral(" px");
    }
    const auto mm = [](float value) { return formatFixed(double(value), 1); };
    return QStringLiteral("LPS   ") + mm(point.x) + QStringLiteral("   ") + mm(point.y) + QStringLiteral("   ")
           + mm(point.z) + QStringLiteral(" mm");
}

std::optional<QString> positionReadout(const Workspace &workspace)
{
    if (!workspace.primaryVolume() || workspace.referenceSeries())
        return std::nullopt;
    const Vec3 point = workspace.views().cursorLocation(workspace.focusedPane());
    const Volume *detector = workspace.showsDetectorView() ? workspace.nuclear().get() : nullptr;
    return positionReadoutText(point, detector);
}
