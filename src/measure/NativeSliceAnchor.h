#pragma once

// The native volume slice a mark was drawn on. A mark drawn on a plane
// parallel to a volume axis keeps showing on every parallel view whose centre
// lies in that slice's slab, even beyond the usual in-plane tolerance.

#include "base/Vec3.h"

#include <optional>

struct Volume;

struct NativeSliceAnchor {
    // The slab of the slice as distances from origin along axis: the faces at
    // slice index − 0.5 and + 0.5. lower ≤ upper always holds.
    struct Bounds {
        float lower = 0;
        float upper = 0;
        friend constexpr bool operator==(Bounds, Bounds) = default;
    };

    Vec3 origin; // origin of the volume the mark was drawn on (mm)
    Vec3 axis;   // unit volume axis parallel to the drawing normal
    Bounds bounds;

    // The anchor of a point drawn with a normal on a volume; nothing without a
    // volume, when the normal is not within 0.99999 of a volume axis, when the
    // point's slice lies outside the volume, or when the slab faces would come
    // out reversed (an anchor that could not be read back).
    static std::optional<NativeSliceAnchor> make(const Volume *volume, Vec3 point, Vec3 normal);
    // A stored anchor; nothing when lower > upper.
    static std::optional<NativeSliceAnchor> fromStored(Vec3 origin, Vec3 axis, Bounds bounds);

    // The lower face belongs to the slab, the upper face to the next slice.
    bool contains(Vec3 point) const;

    friend bool operator==(const NativeSliceAnchor &, const NativeSliceAnchor &) = default;
};
