#pragma once

// The view of the view-geometry tests: an axial camera of 200 × 200 points at
// 1 mm per point centred on the origin, so (x, y, 0) projects to
// (x + 100, y + 100); and a label measurer of 7 points per character, 13 high.

#include "measure/ValueLabel.h"
#include "pane/Camera.h"

#include <QRectF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace viewtest {

inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

inline Camera tableCamera()
{
    Camera camera;
    camera.right = {1, 0, 0};
    camera.down = {0, 1, 0};
    camera.normal = {0, 0, 1};
    camera.center = {0, 0, 0};
    camera.scale = 1;
    camera.size = QSizeF(200, 200);
    camera.perspective = 0;
    return camera;
}

// Looks along x at the origin: right is patient y, down is patient −z.
inline Camera sagittalCamera(float scale = 1)
{
    Camera camera = tableCamera();
    camera.right = {0, 1, 0};
    camera.down = {0, 0, -1};
    camera.normal = {1, 0, 0};
    camera.scale = scale;
    return camera;
}

inline LabelStyle fixedLabels()
{
    StationConfiguration station;
    station.lengthUnit = QStringLiteral("mm");
    return {station, [](const QString &text) { return QSizeF(7.0 * text.size(), 13); }, {}};
}

inline void expectPoint(QPointF actual, QPointF expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
}

inline void expectRect(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << "width";
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << "height";
}

} // namespace viewtest
