#pragma once

// Everything computed for one mark, in the volume's stored unit, and the
// computation itself. Display units (SUL, SUVbsa, an edited tracer dose) are
// applied afterwards with rescaled().

#include "base/Vec2.h"
#include "measure/Region.h"
#include "measure/RegionStatistics.h"
#include "volume/Volume.h"

#include <optional>
#include <stop_token>
#include <vector>

struct Measurements {
    std::vector<Vec2> profile;                   // open polygons: (distance mm, value)
    std::optional<RegionStatistics> distribution;
    std::optional<float> peak;                   // SUVpeak
    std::optional<float> mtv;                    // metabolic tumour volume, cm³
    std::optional<double> tlg;                   // total lesion glycolysis, g

    // The statistics of a region on a volume. Open polygons get a profile and
    // its statistics; other regions the statistics of their voxels and, on a
    // volume stored in an SUV unit, for spheres the MTV (voxels at or above
    // `threshold`, a stored-unit value) and, on SUVbw FDG volumes, the TLG;
    // `peakAndMTV` asks for the SUVpeak. A stopped token (polled per slice,
    // row, candidate and sample) or a region with no voxel gives the empty
    // record, never part of one.
    static Measurements compute(const Volume &volume, const Region &region, bool peakAndMTV, float threshold,
                                std::stop_token stop = {});

    // Values in a display unit: profile values, the distribution's figures and
    // the peak times `factor`, the TLG times `tlgFactor`; count, maximum point
    // and MTV never change. Unchanged when both factors are exactly 1.
    Measurements rescaled(float factor, float tlgFactor) const;

    friend bool operator==(const Measurements &, const Measurements &) = default;
};

// The stored-unit value of an MTV threshold given in a display unit: divided
// by the display scale for an SUV display unit with a finite scale above 0;
// unchanged otherwise.
float storedThreshold(float threshold, const Volume::DisplayUnit &unit);
