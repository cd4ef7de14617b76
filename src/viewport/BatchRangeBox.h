#pragma once

// The export choice (target, slice range, crop) seen in cross-section on a
// preview pane of the export tab, and the drags that edit it there. The box
// is the set of patient points on the inner side of six faces: the first and
// last slice of the range along the target stack's axis, and the four crop
// edges along the target's export camera. Everything is derived from the plan
// at the moment of use; nothing is cached, so a hit test and the drawing that
// follows agree.
//
// View coordinates are the pane's points, origin top left, y downwards.

#include "export/BatchPlan.h"
#include "export/ExportStack.h"
#include "measure/DrawTool.h"
#include "pane/Camera.h"

#include <QPointF>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// One bounding plane: p lies on the inner side when dot(axis, p) − level ≥ 0.
struct BoxFace {
    Vec3 axis;
    float level = 0;

    double distance(Vec3 p) const;
};

struct ViewSegment {
    QPointF start;
    QPointF end;

    QPointF middle() const { return (start + end) / 2; }
};

using ViewPolygon = std::vector<QPointF>;

class BatchRangeBox
{
public:
    using DragHandler = std::function<void(QPointF)>;

    // The pointer tolerance of a face line, in points.
    static constexpr double grabReach = 9;
    // A face whose axis lies this close to the pane's normal is seen flat.
    static constexpr double parallelLimit = 0.99999;

    BatchRangeBox(BatchPlan &plan, ExportStack stack, Camera camera);
    // The box over a pane for the plan's target stack; none without one.
    static std::optional<BatchRangeBox> over(BatchPlan &plan, const Camera &camera);

    const ExportStack &stack() const { return stack_; }
    const Camera &camera() const { return camera_; }

    // Faces 0, 1: first and last slice; 2, 3: left and right crop edge;
    // 4, 5: top and bottom crop edge.
    std::array<BoxFace, 6> faces() const;

    ViewPolygon paneRectangle() const;
    // The pane rectangle clipped by the faces, one after another.
    ViewPolygon clipped(const std::vector<BoxFace> &faces) const;
    // The part of the pane inside the box, and between the range's ends.
    ViewPolygon boxRegion() const;
    ViewPolygon rangeRegion() const;
    // Where a face's plane crosses a polygon of the pane; none when the
    // plane lies flat in the pane or misses the polygon.
    std::optional<ViewSegment> segment(const BoxFace &face, const ViewPolygon &polygon) const;
    // The lines of the six faces, each inside the other five; a one-slice
    // range gives face 0 the first half of its line and face 1 the second.
    std::array<std::optional<ViewSegment>, 6> faceSegments() const;
    // The export frames' lines within the range, thinned to about one line
    // per point of the pane's larger side.
    std::vector<ViewSegment> frameLines() const;
    // The dashed centre lines within the box: mid-range, crop centre across
    // and crop centre down, those that cross the pane.
    std::vector<ViewSegment> centreLines() const;
    // The target's current slice within the range, when there is one.
    std::optional<ViewSegment> currentSlice() const;

    // The drag a press at the point starts, or none: a face line under the
    // pointer, else the range when the press lies inside the box and the
    // tool is not pan. The handler acts on the plan only while its target
    // is the one of the press.
    DragHandler hitTest(DrawTool tool, QPointF point) const;
    // The tolerance of face k for a press at a patient point.
    double tolerance(int face, Vec3 pressed, bool insideBox, DrawTool tool) const;

private:
    double faceDistance(const BoxFace &face, QPointF viewPoint) const;

    QPointer<BatchPlan> plan_;
    ExportStack stack_;
    Camera camera_;
};
