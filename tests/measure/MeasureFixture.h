/*
 * Turns short descriptions into the inputs of the measuring code. A VolumeSpec passes through
 * parametersOf, then a builder adds the voxels and hands everything to Volume::create. Marks,
 * regions and station settings are built apart from any volume; a test that needs a mark on a
 * volume sets its targetVolume itself.
 */
#pragma once

// Small volumes and marks for the measurement tests, built in a few lines.

#include "measure/ImageMeasurement.h"
#include "volume/Volume.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace measuretest {

// The defaults describe a PET volume of 9³ voxels of 4 mm, so a test sets just the fields it
// depends on. Specs that leave study and frame alone share both. When depths is filled, it holds
// one coordinate per slice.
struct VolumeSpec {
    std::array<std::int64_t, 3> size{9, 9, 9};
    Vec3 spacing{4, 4, 4};
    Vec3 origin{};
    Mat3 axes = Mat3::identity();
    QString modality = QStringLiteral("PT");
    QString unit = QStringLiteral("SUVbw");
    QStringList tracerRows{QStringLiteral("FDG")};
    std::vector<float> depths;
    QString study = QStringLiteral("1.2.3");
    QString frame = QStringLiteral("1.2.3.4");
};

// Copies everything but the voxels; the caller must add size[0] × size[1] × size[2] of them before
// Volume::create.
inline Volume::Parameters parametersOf(const VolumeSpec &spec)
{
    Volume::Parameters p;
    p.name = spec.modality;
    p.modality = spec.modality;
    p.study = spec.study;
    p.frame = spec.frame;
    p.unit = spec.unit;
    p.size = spec.size;
    p.spacing = spec.spacing;
    p.origin = spec.origin;
    p.axes = spec.axes;
    p.tracerRows = spec.tracerRows;
    p.depths = spec.depths;
    return p;
}

// Voxel values from a function of the integer index.
inline std::shared_ptr<Volume> makeVolume(const VolumeSpec &spec,
                                          const std::function<float(std::int64_t, std::int64_t, std::int64_t)> &value)
{
    Volume::Parameters p = parametersOf(spec);
    p.voxels.reserve(std::size_t(spec.size[0] * spec.size[1] * spec.size[2]));
    // x runs fastest and z slowest, so voxel (1, 2, 3) of a 9³ volume lands at 1 + 9 × (2 + 9 × 3)
    // = 262. Swapping the loops would transpose the volume.
    for (std::int64_t z = 0; z < spec.size[2]; ++z)
        for (std::int64_t y = 0; y < spec.size[1]; ++y)
            for (std::int64_t x = 0; x < spec.size[0]; ++x)
                p.voxels.push_back(value(x, y, z));
    return Volume::create(std::move(p));
}

inline std::shared_ptr<Volume> uniformVolume(const VolumeSpec &spec, float value)
{
    Volume::Parameters p = parametersOf(spec);
    p.voxels.assign(std::size_t(spec.size[0] * spec.size[1] * spec.size[2]), value);
    return Volume::create(std::move(p));
}

// The hand-computed fixture: 9³ voxels of 4 mm, all 1 except the block of
// indices 3…5 on every axis, which holds `block` (`background` elsewhere).
inline std::shared_ptr<Volume> blockVolume(VolumeSpec spec = {}, float background = 1, float block = 10)
{
    return makeVolume(spec, [=](std::int64_t x, std::int64_t y, std::int64_t z) {
        // Both bounds count, which gives 3 voxels per axis and 27 in the block.
        const auto inBlock = [](std::int64_t i) { return i >= 3 && i <= 5; };
        return inBlock(x) && inBlock(y) && inBlock(z) ? block : background;
    });
}

// The default normal and drawingRight describe an axial drawing, so a square's sides run along x
// and y. Fields not set here, such as the series number and the note, keep their defaults.
inline ImageMeasurement mark(DrawTool tool, Vec3 a, Vec3 b, std::vector<Vec3> vertices = {},
                             Vec3 normal = {0, 0, 1})
{
    ImageMeasurement m;
    m.tool = tool;
    m.a = a;
    m.b = b;
    m.vertices = std::move(vertices);
    m.normal = normal;
    m.drawingRight = {1, 0, 0};
    return m;
}

inline Region sphere(Vec3 center, float radius)
{
    return Region{center, {0, 0, 1}, radius, DrawTool::voi, {}};
}

// The normal sets the plane the circle lies in; the default is axial.
inline Region circle(Vec3 center, float radius, Vec3 normal = {0, 0, 1})
{
    return Region{center, normal, radius, DrawTool::roi, {}};
}

inline StationConfiguration stationWithLengthUnit(const QString &unit)
{
    StationConfiguration station;
    station.lengthUnit = unit;
    return station;
}

} // namespace measuretest
