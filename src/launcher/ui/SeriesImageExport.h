#pragma once

// Every frame of every indexed image of one series as numbered PNG or JPEG
// files ("Image 00001.png", …) in a new folder "Series Images <8 characters>"
// inside the chosen folder. The files are written into a hidden staging
// folder ".quorrin-<UUID>" first and the folder is renamed (never replacing)
// only when all went well, so the destination ends with one complete new
// folder or nothing new at all. Runs wholly on the calling thread; the
// launcher runs it off the main thread.

#include "catalog/SeriesIndex.h"
#include "platform/ui/ImageEncoding.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <stop_token>

namespace SeriesImageExport {

// Frames written so far of the series' frame count.
using Progress = std::function<void(std::int64_t written, std::int64_t total)>;

// Returns the new folder's path. Throws ImportError: "No source images are
// indexed for this series." (nothing created), the file system's error,
// the reader's or decoder's message, "A source file no longer matches the
// selected series.", "Could not create the image export.", "Could not write
// the image export.", and "Export cancelled." after a stop.
QString exportSeriesImages(const SeriesIndex &series, const QString &destination, bool png,
                           std::stop_token stop = {}, const Progress &progress = {});

// Whether a data set's frames are decoded with their slice geometry: CT,
// MR, PT and NM with an Image Position (Patient) or per-frame groups.
bool decodesWithGeometry(const Dataset &dataset);

} // namespace SeriesImageExport
