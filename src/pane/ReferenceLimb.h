#pragma once

#include "pane/Pane.h"

#include <QPointF>

#include <utility>
#include <vector>

// One reference line through the cursor on a pane: the line where the target
// pane's plane cuts this pane (the pane itself for its crosshair), its
// direction in view points (x right, y down) and the view points of its grips.
// Grabbing it turns the target pane's plane about the crosshair.
struct ReferenceLimb {
    Pane target = Pane::axial;
    QPointF direction{1, 0};
    std::vector<QPointF> grips;

    ReferenceLimb() = default;
    ReferenceLimb(Pane target, QPointF direction, std::vector<QPointF> grips = {})
        : target(target), direction(direction), grips(std::move(grips))
    {
    }
    // A line as drawn, whatever pane it shows.
    ReferenceLimb(QPointF direction, std::vector<QPointF> grips) : direction(direction), grips(std::move(grips)) {}

    // The perpendicular distance of a view point from this line through the
    // cursor's view point; the distance from the cursor when the direction has
    // no length.
    double distance(QPointF point, QPointF cursor) const;
};
