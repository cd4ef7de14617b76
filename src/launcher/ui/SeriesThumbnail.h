#pragma once

// Making the thumbnail of a series: one frame of its representative file,
// decoded by value mapping and scaled smoothly to at most 128 pixels on its
// longer side, as a 32-bit RGB image. Runs off the main thread; any failure
// (unreadable or foreign file, another Series Instance UID, an undecodable
// frame, a stop) gives no image.

#include "catalog/SeriesIndex.h"
#include "launcher/LauncherThumbnailCache.h"

#include <QImage>

#include <optional>
#include <stop_token>

namespace SeriesThumbnail {

std::optional<QImage> make(const SeriesIndex::Instance &instance, const QString &seriesID, std::stop_token stop = {});

// An image scaled as thumbnails are, into Format_RGB32.
QImage scaled(const QImage &image);

// The cache holds pixel rows; the image shares them, never copies them.
LauncherThumbnail entry(const QImage &image);
QImage image(const LauncherThumbnail &entry);

} // namespace SeriesThumbnail
