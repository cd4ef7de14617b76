#pragma once

// SUVpeak: the largest mean value over a sphere of 1 cm³ centred on a voxel of
// a region, counted only where the whole sphere lies inside the volume.

#include "measure/RegionStatistics.h"

#include <optional>
#include <span>
#include <stop_token>

struct Volume;

// Radius of the sphere of 1 cm³ (4/3·π·r³ = 1000 mm³), in mm.
inline constexpr float suvPeakRadius = 6.203505f;

// The largest sphere mean over the candidate voxels, in the volume's stored
// unit. Nothing when no candidate fits, the sphere's kernel would be too large
// for the volume's voxels, or the token was stopped (polled per candidate).
std::optional<float> suvPeak(const Volume &volume, std::span<const VoxelIndex> candidates,
                             std::stop_token stop = {});
