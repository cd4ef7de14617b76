/*
 * Picks the patient point that follows the pointer and shifts marks by adding one offset
 * throughout.
 */
#include "measure/MeasurementDrag.h"

Vec3 MeasurementDrag::anchor() const
{
    return translating ? mark.a : mark.handlePosition(handle);
}

ImageMeasurement translated(const ImageMeasurement &mark, Vec3 v)
{
    ImageMeasurement moved = mark;
    moved.a += v;
    moved.b += v;
    for (Vec3 &vertex : moved.vertices)
        vertex += v;
    return moved;
}
