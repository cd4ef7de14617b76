#pragma once

// A planar nuclear-medicine study for the export tests: one static anterior
// view of 64 × 64 counts and a dynamic acquisition of 64 × 64 frames, each
// frame one second long with a hot spot whose counts rise frame by frame, so
// that any two frames differ. Both are single Part 10 files.

#include "support/DicomBuilder.h"
#include "volume/ReferenceSeries.h"

#include <QString>

#include <string>

namespace dicomtest {

inline constexpr int planarSide = 64;
inline constexpr const char *planarStudyUID = "1.2.826.0.1.3680043.9.7781.1";

// The counts of frame `frame` at (x, y): 5 in the background, 100 + 40 ×
// frame in a disc of radius 8 about (24, 30), and a static ramp along x.
std::uint32_t planarCounts(int x, int y, int frame);

// The static view ("Bone Anterior") and the dynamic acquisition ("Renal
// Dynamic") of `frames` frames; a view name other than "" goes into the
// detector's View Code Sequence ("anterior", "posterior").
Bytes staticPlanarFile(const std::string &view = "");
Bytes dynamicPlanarFile(int frames = 12, const std::string &view = "");

// The series the import makes of one planar file: every frame decoded with
// its counts and its one-slice volume.
ReferenceSeries planarSeriesOf(const Bytes &file);

// Writes static.dcm and dynamic.dcm into folder (which must exist); with
// named views, the static one is the anterior view and the dynamic one the
// posterior.
bool writePlanarNMFiles(const QString &folder, int frames = 12, bool namedViews = false);

} // namespace dicomtest
