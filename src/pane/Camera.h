#pragma once

#include "base/Vec3.h"

#include <QJsonObject>
#include <QPointF>
#include <QSizeF>

#include <optional>

// The view frame of one pane in patient coordinates (LPS, mm). View points are
// in points with the origin at the top left and y growing downwards.
struct Camera {
    Vec3 right;  // patient direction of increasing view x (unit length)
    Vec3 down;   // patient direction of increasing view y
    Vec3 normal; // plane normal, away from the viewer
    Vec3 center; // patient point at the centre of the view
    float scale = 1; // mm per view point
    QSizeF size;
    float sliceThickness = 0; // mm; 0 is a single plane
    float perspective = 0;    // eye distance in mm in front of the plane; ≤ 0 orthographic

    // The patient point on the camera plane under a view point (ignores perspective).
    Vec3 point(QPointF at) const;
    // The view point of a patient point.
    QPointF project(Vec3 p) const;
    // The loupe camera: the plane point under p as the pane shows it, three
    // times the magnification, a square view of the given side.
    Camera magnifier(Vec3 p, double side) const;

    QJsonObject toJson() const;
    static std::optional<Camera> fromJson(const QJsonObject &object);

    friend bool operator==(const Camera &, const Camera &) = default;
};
