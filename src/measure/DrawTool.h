#pragma once

// The drawing tools. Raw values are the titles shown to the user and the form
// stored in annotation files and saved workspaces; the six navigation tools
// (cursor … slices) never create marks.

#include "base/RawValue.h"

#include <QString>

#include <array>

enum class DrawTool {
    cursor,
    window,
    zoom,
    pan,
    rotate,
    slices,
    annotate,
    arrow,
    measure,
    angle,
    circleAngle,
    perpendicular,
    openPolygon,
    closedPolygon,
    voi,
    roi,
    square,
    freehand,
};

template <>
struct RawValues<DrawTool> {
    static constexpr std::array<std::pair<DrawTool, const char *>, 18> table{{
        {DrawTool::cursor, "Crosshair"},
        {DrawTool::window, "Window / Level"},
        {DrawTool::zoom, "Zoom"},
        {DrawTool::pan, "Pan"},
        {DrawTool::rotate, "Rotate"},
        {DrawTool::slices, "Navigate Slices"},
        {DrawTool::annotate, "Annotate"},
        {DrawTool::arrow, "Arrow"},
        {DrawTool::measure, "Length"},
        {DrawTool::angle, "Angle"},
        {DrawTool::circleAngle, "Circle and Angle"},
        {DrawTool::perpendicular, "Perpendicular Lines"},
        {DrawTool::openPolygon, "Open Polygon"},
        {DrawTool::closedPolygon, "Closed Polygon"},
        {DrawTool::voi, "Sphere"},
        {DrawTool::roi, "Circle"},
        {DrawTool::square, "Square"},
        {DrawTool::freehand, "Freehand"},
    }};
};

// Regions drawn in one plane, in the order menus list them.
inline constexpr std::array<DrawTool, 5> planarRegionTools{
    DrawTool::openPolygon, DrawTool::closedPolygon, DrawTool::roi, DrawTool::square, DrawTool::freehand};

// The planar regions followed by the sphere: the tools whose marks carry statistics.
inline constexpr std::array<DrawTool, 6> regionTools{DrawTool::openPolygon, DrawTool::closedPolygon,
                                                    DrawTool::roi,         DrawTool::square,
                                                    DrawTool::freehand,    DrawTool::voi};

// The tools whose marks carry a label box beside their line.
inline constexpr std::array<DrawTool, 4> lineTools{DrawTool::measure, DrawTool::angle, DrawTool::circleAngle,
                                                  DrawTool::perpendicular};

bool isRegionTool(DrawTool tool);
bool isLineTool(DrawTool tool);
// Tools whose intermediate points are placed click by click. Freehand keeps its
// traced points in the same field but is drawn in one stroke, so it is not one.
bool usesVertices(DrawTool tool);
// Tools whose outline returns to its first point.
bool closesOutline(DrawTool tool);
// The start of a mark's label ("ROI" for ROI3); empty for the navigation tools.
QString labelPrefix(DrawTool tool);
