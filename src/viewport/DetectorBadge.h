#pragma once

// What the badge slot of a pane's corner texts shows.

#include "volume/ReferenceSeries.h"
#include "volume/Volume.h"

#include <QStringList>

#include <optional>

namespace DetectorBadge {

enum class Kind { detector, planeControl, exportTarget, none };

// The detector texts for a volume that has a detector view, else the plane
// control of a slice pane, nothing on a projection pane, and the
// export-target control on an export preview.
Kind kind(bool hasDetectorView, bool exportPreview, bool showsProjection);

// The detector view's own name: its label, or "Planar NM" or "Dynamic NM"
// when it has none.
QString viewName(const Volume::DetectorView &view);

// The detector view's name and, for a dynamic view whose shown frame of the planar series has an
// elapsed time, that time with two decimals and " s".
QStringList text(const Volume::DetectorView &view, const std::optional<ReferenceSeries> &planarSeries,
                 int referenceFrame);

} // namespace DetectorBadge
