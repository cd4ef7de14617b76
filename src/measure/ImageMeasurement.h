#pragma once

// One mark drawn on an image: a length, angle, annotation, arrow or region.
// All points are patient coordinates (LPS, mm). What a and b mean depends on
// the tool:
//   annotate        a the annotated point, b the end of the leader at the label
//   arrow           a the tail, b the head
//   measure         the two ends
//   angle           the ends of the two arms; the apex is vertices[0]
//   circleAngle     a the apex, b the end of the second arm; vertices[0] ends the first
//   perpendicular   a starts the base line, vertices[0] ends it; b ends the perpendicular
//   openPolygon,
//   closedPolygon,
//   freehand        the first and last points; the points between in vertices
//   voi, roi        the centre and a point on the sphere or circle
//   square          opposite corners of a rectangle aligned with drawingRight

#include "base/Quaternion.h"
#include "base/Vec3.h"
#include "measure/DrawTool.h"
#include "measure/MeasurementHandle.h"
#include "measure/Measurements.h"
#include "measure/NativeSliceAnchor.h"
#include "measure/Region.h"
#include "pane/Camera.h"
#include "pane/Pane.h"
#include "preferences/StationConfiguration.h"

#include <QPointF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct Volume;

struct ImageMeasurement {
    QUuid id = QUuid::createUuid();
    std::int64_t number = 0;       // running number in its workspace; picks the colour
    std::int64_t seriesNumber = 0; // ordinal among marks of the same label prefix, from 1
    DrawTool tool = DrawTool::measure;
    Vec3 normal; // unit normal of the drawing plane
    Vec3 a;
    Vec3 b;
    std::optional<NativeSliceAnchor> sliceAnchor;
    std::optional<float> perpendicularFraction; // foot along the base, 0…1; absent means 0.5
    std::optional<bool> projectionArrow;         // drawn on a projection, shown only there
    QString note;
    std::optional<QUuid> drawingVolumeID;
    std::shared_ptr<Volume> targetVolume; // the volume measured; may be null
    std::optional<Vec3> annotationLabelAxis;
    float annotationScale = 1; // Camera::scale when drawn
    std::vector<Vec3> vertices;
    Vec3 drawingRight;
    Pane sourcePane = Pane::axial;
    Pane sourcePlane = Pane::axial;
    Quaternion sourceRotation;
    std::optional<QUuid> ctSourceID;
    std::optional<QUuid> emissionSourceID;
    std::set<Pane> collapsedStatisticsPanes;
    std::map<Pane, QPointF> statisticsBoxAnchors; // view points
    Measurements stats;

    friend bool operator==(const ImageMeasurement &, const ImageMeasurement &) = default;

    // --- Where the mark lives --------------------------------------------------

    // The point a label or leader attaches to: a for annotations, b for arrows
    // drawn on slices.
    std::optional<Vec3> annotationAnchor() const;
    // The mark measures that volume: its own target, or one of the same study
    // on the same (non-empty) frame of reference.
    bool applies(const Volume &volume) const;
    // Path length (mm), enclosed area (mm²) or sphere volume (mm³) by tool.
    double extent() const;
    // |b − a| in mm.
    float length() const;
    // The region handed to the statistics; none for tools without one or with
    // too few outline points.
    std::optional<Region> region() const;
    // Parallel to the view and within half the thickness (+0.01 mm) of its
    // plane, or drawn on the native slice whose slab holds the view's centre.
    bool isInPlane(const Camera &camera, float thickness) const;
    // None when hidden on the view, else the radius (sphere) or length to draw
    // with. Pass Pane::mip for a projection view, else the pane's role; slab is
    // the view's slab thickness in mm, 0 for none.
    std::optional<float> section(const Camera &camera, Pane pane, float slab) const;
    // A stale vertex index gives a.
    Vec3 handlePosition(const MeasurementHandle &handle) const;

    // --- Outline geometry --------------------------------------------------------

    // The corners of a square; a, the vertices and b for every other tool.
    std::vector<Vec3> outlinePoints() const;
    // The line strips to draw.
    std::vector<std::vector<Vec3>> polylines() const;
    // Sum of the distances between consecutive outline points (not closed).
    float pathLength() const;
    // Area of the outline closed back to a, measured in the drawing plane.
    double area() const;
    // The foot of the perpendicular on the base line.
    Vec3 perpendicularFoot() const;
    // Moves the foot to the base point nearest p, carrying b along.
    void slidePerpendicular(Vec3 p);
    // p constrained to the perpendicular line; p itself without a base.
    Vec3 perpendicularPoint(Vec3 p) const;
    // Degrees between the arms of an angle mark (0…180); none without a vertex
    // or with an arm of at most 0.001 mm.
    std::optional<float> angle() const;
    // Whether a finished drawing is kept.
    bool hasExtent() const;
    // Where region labels and callouts go; none for tools without a region or
    // a degenerate outline.
    std::optional<Vec3> regionCenter() const;

    // --- Texts -------------------------------------------------------------------

    // "ROI3": the tool's prefix and the series number.
    QString label() const;
    // The value shown beside the mark in the station's length unit; "—" when
    // there is nothing to measure.
    QString valueText(const StationConfiguration &station) const;
    // The rows of the mark's statistics card: size first, then values in
    // `unit` (the display unit the measurements were rescaled to).
    std::vector<StatisticRow> statisticsRows(const Measurements &measurements, const QString &unit,
                                             const StationConfiguration &station) const;
};
