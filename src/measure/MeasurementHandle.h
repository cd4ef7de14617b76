#pragma once

// A grab point of a mark. Equal when the kinds are equal and so are the
// payload fields that kind uses.

#include "base/Vec3.h"

#include <cstdint>

struct MeasurementHandle {
    enum class Kind {
        vertex,           // vertices[index]
        sectionRadius,    // a point on the rim of a sphere's cut circle
        start,            // a
        end,              // b
        horizontalCorner, // second corner of a square
        verticalCorner,   // fourth corner of a square
        oppositeCaliper,  // far end of the perpendicular line
        slideCaliper,     // foot of the perpendicular on the base line
    };

    Kind kind = Kind::start;
    std::int64_t index = 0; // vertex
    Vec3 right;             // sectionRadius: in-plane direction of the handle
    Vec3 normal;            // sectionRadius: the view normal
    float depth = 0;        // sectionRadius: distance of the sphere centre from the view plane, mm

    static constexpr MeasurementHandle vertex(std::int64_t index)
    {
        MeasurementHandle handle = of(Kind::vertex);
        handle.index = index;
        return handle;
    }
    static constexpr MeasurementHandle sectionRadius(Vec3 right, Vec3 normal, float depth)
    {
        MeasurementHandle handle = of(Kind::sectionRadius);
        handle.right = right;
        handle.normal = normal;
        handle.depth = depth;
        return handle;
    }
    static constexpr MeasurementHandle start() { return of(Kind::start); }
    static constexpr MeasurementHandle end() { return of(Kind::end); }
    static constexpr MeasurementHandle horizontalCorner() { return of(Kind::horizontalCorner); }
    static constexpr MeasurementHandle verticalCorner() { return of(Kind::verticalCorner); }
    static constexpr MeasurementHandle oppositeCaliper() { return of(Kind::oppositeCaliper); }
    static constexpr MeasurementHandle slideCaliper() { return of(Kind::slideCaliper); }

    static constexpr MeasurementHandle of(Kind kind)
    {
        MeasurementHandle handle;
        handle.kind = kind;
        return handle;
    }

    friend constexpr bool operator==(const MeasurementHandle &p, const MeasurementHandle &q)
    {
        if (p.kind != q.kind)
            return false;
        if (p.kind == Kind::vertex)
            return p.index == q.index;
        if (p.kind == Kind::sectionRadius)
            return p.right == q.right && p.normal == q.normal && p.depth == q.depth;
        return true;
    }
};
