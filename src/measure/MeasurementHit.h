#pragma once

// What a pointer position on a view hits on one mark. The workspace tests
// every visible mark of a pane and chooses among their hits.

#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHandle.h"
#include "measure/ValueLabel.h"
#include "pane/Camera.h"
#include "pane/Pane.h"

#include <QPointF>

#include <optional>
#include <span>
#include <vector>

struct MeasurementHit {
    // Raw values are stored integers: exactly 0 … 3.
    enum class Part { handle = 0, label = 1, outline = 2, interior = 3 };

    ImageMeasurement mark;
    Part part = Part::outline;
    double distance = 0;                     // view points
    std::optional<MeasurementHandle> handle; // handle hits and the perpendicular's slide grip

    static constexpr int rawValue(Part part) { return int(part); }
    static constexpr std::optional<Part> fromRawValue(int raw)
    {
        if (raw < 0 || raw > 3)
            return std::nullopt;
        return Part(raw);
    }
};

// Radii in view points within which a pointer hits a grip, an outline or a
// circle's rim, and a perpendicular's line (which grabs its slide grip).
inline constexpr double handleHitRadius = 6;
inline constexpr double outlineHitRadius = 6;
inline constexpr double slideHitRadius = 5;

// The hit of `at` on the mark, tried in this order: the nearest grip within
// 6 points (the first of equally near ones), the value label when
// showsLabels, then by tool the line, rim or outline within 6 points or the
// inside of a circle, sphere section or closed outline. None when the mark
// is hidden on the view (pane and slab as for ImageMeasurement::section) and
// for damaged marks, whose NaN view points are never near anything.
std::optional<MeasurementHit> hitTest(const ImageMeasurement &mark, QPointF at, const Camera &camera, Pane pane,
                                      float slab, bool showsLabels, const LabelStyle &labels);

// Distance from p to every segment of a view-space strip, in order; empty for
// fewer than two points.
std::vector<double> segmentDistances(std::span<const QPointF> strip, QPointF p);
