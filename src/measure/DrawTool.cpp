/*
 * Answers which group a drawing tool belongs to by linear search through short fixed arrays, two
 * from the header and two listed here, and maps each tool to its label prefix, keeping no state.
 */
#include "measure/DrawTool.h"

#include <algorithm>

namespace {

template <std::size_t N>
bool isAmong(DrawTool tool, const std::array<DrawTool, N> &tools)
{
    return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

} // namespace

bool isRegionTool(DrawTool tool)
{
    return isAmong(tool, regionTools);
}

bool isLineTool(DrawTool tool)
{
    return isAmong(tool, lineTools);
}

bool usesVertices(DrawTool tool)
{
    return isAmong(tool, std::array{DrawTool::angle, DrawTool::circleAngle, DrawTool::perpendicular,
                                    DrawTool::openPolygon, DrawTool::closedPolygon});
}

bool closesOutline(DrawTool tool)
{
    // The circle (roi) and the open polygon are region tools yet absent here, so isRegionTool
    // cannot stand in for this test.
    return isAmong(tool, std::array{DrawTool::closedPolygon, DrawTool::square, DrawTool::freehand});
}

QString labelPrefix(DrawTool tool)
{
    // Without a default case, a compiler that warns about unhandled enumerators will point out a
    // newly added tool.
    switch (tool) {
    case DrawTool::annotate:
        return QStringLiteral("ANNOT");
    case DrawTool::arrow:
        return QStringLiteral("ARROW");
    case DrawTool::measure:
        return QStringLiteral("LENGTH");
    case DrawTool::angle:
        return QStringLiteral("ANGLE");
    case DrawTool::circleAngle:
        return QStringLiteral("CIRCLEANGLE");
    case DrawTool::perpendicular:
        return QStringLiteral("PERP");
    case DrawTool::openPolygon:
    case DrawTool::closedPolygon:
        return QStringLiteral("POLY");
    case DrawTool::voi:
        return QStringLiteral("VOI");
    // Three tools share this prefix, as both polygons share POLY, so the tool cannot be recovered
    // from a label.
    case DrawTool::roi:
    case DrawTool::square:
    case DrawTool::freehand:
        return QStringLiteral("ROI");
    case DrawTool::cursor:
    case DrawTool::window:
    case DrawTool::zoom:
    case DrawTool::pan:
    case DrawTool::rotate:
    case DrawTool::slices:
        break;
    }
    return {};
}
