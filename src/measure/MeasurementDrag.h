#pragma once

// A drag in progress on a mark, and moving a mark as a whole.

#include "base/Vec3.h"
#include "measure/ImageMeasurement.h"
#include "measure/MeasurementHandle.h"
#include "pane/Pane.h"

#include <QUuid>

#include <set>

// Held by the workspace while the pointer is down. A new mark is dragged by
// its end with a zero grab offset and no group; a grabbed mark has `editing`
// set.
struct MeasurementDrag {
    ImageMeasurement mark;    // the mark as currently dragged
    Pane pane = Pane::axial;  // where the drag started
    MeasurementHandle handle; // the grip being moved
    Vec3 grabOffset;          // mm, added to the pointer's patient position
    bool translating = false; // the whole mark follows the pointer
    bool editing = false;     // the mark existed before the drag
    std::set<QUuid> groupIDs; // marks moved together with this one
    bool collecting = false;  // still collecting vertices click by click

    // The patient point that follows the pointer: a while translating, else
    // the dragged grip.
    Vec3 anchor() const;

    friend bool operator==(const MeasurementDrag &, const MeasurementDrag &) = default;
};

// A copy of the mark moved by v (mm): a, b and every vertex. The native-slice
// anchor and everything else stay as they were.
ImageMeasurement translated(const ImageMeasurement &mark, Vec3 v);
