#pragma once

// The statistics card placement written as plainly as its rules read: every
// candidate tried in order against every obstacle, nothing skipped. Tests
// hold StatisticsCard::placement to it case for case, and the benchmark
// measures against it.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>

namespace dicomtest {

// Same contract as StatisticsCard::placement.
std::optional<QRectF> referenceCardPlacement(std::span<const QRectF> obstacles, std::optional<QPointF> anchor,
                                             bool fallback, QPointF markCenter, double markRadius, QSizeF cardSize,
                                             QSizeF paneSize);

} // namespace dicomtest
