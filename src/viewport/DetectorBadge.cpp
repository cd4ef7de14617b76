/*
 * Chooses the badge by a fixed precedence and builds the detector's text lines, adding a time only
 * when the shown frame has a usable one.
 */
#include "viewport/DetectorBadge.h"

#include "base/TextFormat.h"

#include <cmath>

namespace DetectorBadge {

Kind kind(bool hasDetectorView, bool exportPreview, bool showsProjection)
{
    // The order settles overlaps: a detector view on an export preview still gives Kind::detector.
    if (hasDetectorView)
        return Kind::detector;
    if (exportPreview)
        return Kind::exportTarget;
    return showsProjection ? Kind::none : Kind::planeControl;
}

QString viewName(const Volume::DetectorView &view)
{
    if (!view.label.isEmpty())
        return view.label;
    return view.dynamic ? QStringLiteral("Dynamic NM") : QStringLiteral("Planar NM");
}

QStringList text(const Volume::DetectorView &view, const std::optional<ReferenceSeries> &planarSeries,
                 int referenceFrame)
{
    QStringList texts{viewName(view)};
    // Three frames accept indices 0 to 2; any other index leaves the name alone.
    if (!view.dynamic || !planarSeries || referenceFrame < 0 ||
        std::size_t(referenceFrame) >= planarSeries->frames.size())
        return texts;
    const auto seconds = planarSeries->frames[std::size_t(referenceFrame)].elapsedSeconds;
    if (seconds && std::isfinite(*seconds))
        texts << formatFixed(double(*seconds), 2) + QStringLiteral(" s");
    return texts;
}

} // namespace DetectorBadge
