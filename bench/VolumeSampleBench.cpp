// tarnwell-bench sample [SIZE]: trilinear sampling of a SIZE³ float volume
// (default 256) at pseudo-random patient points, as CPU projections and region
// statistics do per pixel. Prints "<stack>\t<million samples per second>\t<checksum>"
// for an evenly spaced stack and one with per-slice depths (one binary search
// per sample).

#include "BenchCommand.h"

#include "volume/Volume.h"

#include <QElapsedTimer>

#include <algorithm>
#include <random>

namespace {

std::shared_ptr<Volume> benchVolume(std::int64_t size, bool uneven)
{
    Volume::Parameters p;
    p.name = QStringLiteral("bench");
    p.modality = QStringLiteral("CT");
    p.size = {size, size, size};
    p.spacing = {0.8f, 0.8f, 1.5f};
    p.voxels.resize(std::size_t(size * size * size));
    for (std::size_t i = 0; i < p.voxels.size(); ++i)
        p.voxels[i] = float(i % 4093) - 1024; // 4093 is prime: values vary along every axis
    if (uneven) {
        // Every third gap twice as wide, rescaled so the last slice is at size − 1.
        std::vector<float> depths{0};
        for (std::int64_t s = 1; s < size; ++s)
            depths.push_back(depths.back() + (s % 3 == 0 ? 2.f : 1.f));
        const float scale = float(size - 1) / depths.back();
        for (float &d : depths)
            d *= scale;
        p.depths = std::move(depths);
    }
    return Volume::create(std::move(p));
}

int runSample(const QStringList &arguments)
{
    const std::int64_t size = arguments.isEmpty() ? 256 : std::clamp<std::int64_t>(arguments[0].toLongLong(), 2, 1024);
    constexpr int count = 10'000'000;
    for (const bool uneven : {false, true}) {
        const auto volume = benchVolume(size, uneven);
        const Vec3 extent = volume->extent();
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(-0.05f, 1.05f);
        std::vector<Vec3> points(1 << 16);
        for (Vec3 &p : points)
            p = {unit(random) * extent.x, unit(random) * extent.y, unit(random) * extent.z};
        QElapsedTimer timer;
        timer.start();
        double checksum = 0;
        for (int i = 0; i < count; ++i)
            checksum += volume->sample(points[std::size_t(i) & (points.size() - 1)]).value_or(0.f);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        printLine(QStringLiteral("%1\t%2\t%3")
                      .arg(uneven ? QStringLiteral("uneven") : QStringLiteral("even"))
                      .arg(double(count) / seconds / 1e6, 0, 'f', 1)
                      .arg(checksum, 0, 'g', 12));
    }
    return 0;
}

} // namespace

TARNWELL_BENCH_COMMAND("sample", "sample [SIZE]", runSample);
