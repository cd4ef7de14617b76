#pragma once

// Values along an open polygon: the interpolated profile, its statistics and
// the hottest voxel the line crosses.

#include "base/Vec2.h"
#include "base/Vec3.h"
#include "measure/Region.h"
#include "measure/RegionStatistics.h"

#include <optional>
#include <stop_token>
#include <vector>

struct Volume;

// One sample of a profile: x = distance along the line (mm), y = value.
using ProfileSample = Vec2;

// Samples at even steps of about the volume's smallest spacing along the
// region's vertices, each interpolated trilinearly; points outside the volume
// give no sample. Empty when the line has no length, its geometry is not
// finite, it would need more than 10⁸ samples, or the token was stopped
// (polled before sampling and after every sample).
std::vector<ProfileSample> lineProfile(const Volume &volume, const Region &region, std::stop_token stop = {});

// Count, mean, median, population standard deviation, minimum, maximum and sum
// of the profile's values; no maximum point. Nothing for an empty profile.
std::optional<RegionStatistics> profileStatistics(const std::vector<ProfileSample> &profile);

// The centre of the voxel with the largest value among those the region's
// line segments pass through (the smaller linear index on ties); nothing when
// the line crosses no voxel of the volume.
std::optional<Vec3> hottestVoxelAlongLine(const Volume &volume, const Region &region);
