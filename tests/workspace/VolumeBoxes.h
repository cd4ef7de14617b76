/*
 * Builds zero-filled volumes from a geometry description and wraps volumes or references as
 * browser drags. A drag carries the session of the workspace it is made from, so it counts as
 * coming from that workspace's browser.
 */
#pragma once

// Volumes with the geometry a navigation test needs (size, spacing, origin,
// axes, uneven slice depths, frame of reference), and the drag payloads of
// the workspace's own browser.

#include "browser/BrowserSeries.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace workspacetest {

// The defaults describe a CT cube of 8 × 8 × 8 voxels at the origin, so a test names just the
// fields it is about.
struct GeometryBox {
    QString modality = QStringLiteral("CT");
    QString frame = QStringLiteral("1.2.3");
    std::array<std::int64_t, 3> size{8, 8, 8};
    Vec3 spacing{1, 1, 1};
    Vec3 origin{};
    Mat3 axes = Mat3::identity();
    std::vector<float> depths;
    QString study = QStringLiteral("1.2.840.1");
};

inline std::shared_ptr<Volume> box(const GeometryBox &spec)
{
    Volume::Parameters p;
    p.modality = spec.modality;
    p.unit = spec.modality == u"CT" ? QStringLiteral("HU") : QString();
    p.frame = spec.frame;
    p.study = spec.study;
    p.size = spec.size;
    p.spacing = spec.spacing;
    p.origin = spec.origin;
    p.axes = spec.axes;
    p.depths = spec.depths;
    // The voxel count must match the size: the default gives 8 · 8 · 8 = 512 zeros. The product is
    // formed in 64 bits before the cast.
    p.voxels.assign(std::size_t(spec.size[0] * spec.size[1] * spec.size[2]), 0.0f);
    p.metalSliceIndices = std::vector<std::int64_t>{};
    return Volume::create(std::move(p));
}

// `volume` must not be null, as its id is read here. The drag holds that id, not the volume
// itself.
inline BrowserSeries dragOf(const Workspace &workspace, const std::shared_ptr<Volume> &volume, bool fusionOnly = false)
{
    return {workspace.studies().browserSession, BrowserSeries::Volume{volume->id}, fusionOnly};
}

inline BrowserSeries dragOf(const Workspace &workspace, const QString &referenceID, bool fusionOnly = false)
{
    return {workspace.studies().browserSession, BrowserSeries::Reference{referenceID}, fusionOnly};
}

} // namespace workspacetest
