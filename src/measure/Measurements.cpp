/*
 * Computes the figures of one mark and converts them between stored and display units. compute
 * picks one of three paths: a line profile, the SUV statistics with their threshold figures, or
 * plain region statistics. Its threshold is compared with stored values, so one given in a display
 * unit goes through storedThreshold first, and the results go through rescaled afterwards.
 */
#include "measure/Measurements.h"

#include "measure/LineProfile.h"
#include "measure/SUVPeak.h"
#include "preferences/StationConfiguration.h"

#include <cmath>

namespace {

bool namesFDG(const QStringList &tracerRows)
{
    static const char *const names[] = {"fdg", "fludeoxyglucose", "fluorodeoxyglucose"};
    for (const QString &row : tracerRows) {
        const QString lower = row.toLower();
        for (const char *name : names)
            if (lower.contains(QLatin1String(name)))
                return true;
    }
    return false;
}

// cm³ of one voxel.
float voxelVolume(const Volume &volume)
{
    // The determinant accounts for axes that are not orthonormal, and its absolute value for
    // left-handed ones. With orthonormal axes, spacing 2 × 2 × 2.5 mm gives 10 mm³, or 0.01 cm³.
    return std::fabs(volume.axes.determinant()) * volume.spacing.x * volume.spacing.y * volume.spacing.z / 1000;
}

Measurements openPolygonMeasurements(const Volume &volume, const Region &region, const std::stop_token &stop)
{
    Measurements result;
    result.profile = lineProfile(volume, region, stop);
    result.distribution = profileStatistics(result.profile);
    if (result.distribution && volume.isEmission())
        result.distribution->maximumPoint = hottestVoxelAlongLine(volume, region);
    return result;
}

Measurements suvMeasurements(const Volume &volume, const Region &region, bool peak, float threshold,
                             const std::stop_token &stop)
{
    // The sphere is built once; the walk evaluates it around every included
    // voxel as a candidate, which gives the SUVpeak of the candidate list
    // without keeping the list.
    const auto sphere = peak ? SUVPeakSphere::make(volume) : std::nullopt;
    const ThresholdStatistics walk =
        thresholdStatistics(volume, region, threshold, sphere ? &*sphere : nullptr, stop);
    if (!walk.statistics)
        return {};
    Measurements result;
    result.distribution = walk.statistics;
    if (region.tool == DrawTool::voi) {
        const float voxel = voxelVolume(volume);
        result.mtv = float(walk.countAtThreshold) * voxel;
        // Sum times voxel volume equals mean times MTV over the voxels at the threshold, so no
        // mean is needed.
        if (volume.unit == u"SUVbw" && namesFDG(volume.tracerRows))
            result.tlg = double(voxel) * walk.sumAtThreshold;
    }
    result.peak = walk.peak;
    return result;
}

} // namespace

Measurements Measurements::compute(const Volume &volume, const Region &region, bool peakAndMTV, float threshold,
                                   std::stop_token stop)
{
    Measurements result;
    // Tested before the unit, so a line on an SUV volume gets a profile and no peak, MTV or TLG.
    if (region.tool == DrawTool::openPolygon)
        result = openPolygonMeasurements(volume, region, stop);
    else if (isKnownSUVNormalization(volume.unit))
        result = suvMeasurements(volume, region, peakAndMTV, threshold, stop);
    else
        result.distribution = regionStatistics(volume, region, stop);
    // A stop that arrived after the last poll still discards the result: the
    // caller asked for nothing or everything.
    if (stop.stop_requested())
        return {};
    return result;
}

Measurements Measurements::rescaled(float factor, float tlgFactor) const
{
    if (factor == 1 && tlgFactor == 1)
        return *this;
    Measurements result = *this;
    for (Vec2 &sample : result.profile)
        sample.y *= factor;
    if (result.distribution) {
        RegionStatistics &d = *result.distribution;
        const double f = factor;
        d.mean *= f;
        d.median *= f;
        // A pure factor without an offset scales the deviation just as it does the mean.
        d.sd *= f;
        d.minimum *= f;
        d.maximum *= f;
        d.sum *= f;
    }
    if (result.peak)
        *result.peak *= factor;
    if (result.tlg)
        *result.tlg *= double(tlgFactor);
    return result;
}

float storedThreshold(float threshold, const Volume::DisplayUnit &unit)
{
    // The reverse of the display scaling: a threshold of 3 at scale 0.75 is 4 in stored units. The
    // checks keep a zero, negative or NaN scale out of the division.
    if (isKnownSUVNormalization(unit.unit) && std::isfinite(unit.scale) && unit.scale > 0)
        return threshold / unit.scale;
    return threshold;
}
