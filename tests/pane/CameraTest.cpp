/*
 * Checks the camera's mapping between view positions and patient space. point() goes from the view
 * to the plane through the centre, project() goes back and applies perspective, and magnifier()
 * builds a square close-up around the place where a patient point appears. The stored form is
 * covered last.
 */
#include "pane/Camera.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// The view centre (200, 150) lies on patient point (10, 20, 30), and one view unit spans 0.5 mm. A
// perspective of 0 means a parallel projection.
Camera axial(float perspective = 0)
{
    return Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}, 0.5f, QSizeF(400, 300), 0, perspective};
}

} // namespace

TEST(Camera, PointMapsViewOffsetsAlongRightAndDown)
{
    const Camera camera = axial();
    EXPECT_EQ(camera.point({200, 150}), (Vec3{10, 20, 30}));
    // (0 - 200) * 0.5 = -100 along right and (0 - 150) * 0.5 = -75 along down, added to the
    // centre.
    EXPECT_EQ(camera.point({0, 0}), (Vec3{-90, -55, 30}));
    EXPECT_EQ(camera.point({300, 160}), (Vec3{60, 25, 30}));

    Camera tilted = camera;
    tilted.right = {0, 1, 0};
    tilted.down = {0, 0, -1};
    EXPECT_EQ(tilted.point({210, 170}), (Vec3{10, 25, 20}));
}

TEST(Camera, ProjectInvertsPointWithoutPerspective)
{
    Camera camera = axial();
    camera.right = Vec3{0.6f, 0.8f, 0};
    camera.down = Vec3{0, 0, -1};
    // 0.6 and 0.8 keep right at unit length, and the cross product keeps the normal perpendicular
    // to the turned plane.
    camera.normal = cross(camera.right, camera.down);
    for (const QPointF view : {QPointF(0, 0), QPointF(123.25, 77.5), QPointF(400, 300), QPointF(-50, 1000)}) {
        const QPointF back = camera.project(camera.point(view));
        EXPECT_NEAR(back.x(), view.x(), 1e-3);
        EXPECT_NEAR(back.y(), view.y(), 1e-3);
    }
}

TEST(Camera, PerspectiveShrinksDistantPointsAndHoldsTheDenominator)
{
    const Camera camera = axial(500);
    // 500 mm behind the plane: f = 500 / 1000.
    const QPointF behind = camera.project({10 + 100, 20, 30 + 500});
    EXPECT_DOUBLE_EQ(behind.x(), 200 + 100 * 0.5 / 0.5);
    // At or beyond the eye the denominator stays 1: f = perspective.
    const QPointF atEye = camera.project({10 + 1, 20, 30 - 500});
    EXPECT_DOUBLE_EQ(atEye.x(), 200 + 1 * 500 / 0.5);
    const QPointF pastEye = camera.project({10 + 1, 20, 30 - 900});
    // The denominator would be 500 - 900 = -400 here. Held at 1, it keeps the point from flipping
    // to the other side of the centre.
    EXPECT_DOUBLE_EQ(pastEye.x(), atEye.x());
}

TEST(Camera, MagnifierCentresOnThePlanePointUnderThePatientPoint)
{
    const Camera camera = axial(500);
    const Vec3 p{10 + 100, 20 - 50, 30 + 500};
    const Camera loupe = camera.magnifier(p, 120);
    EXPECT_EQ(loupe.center, camera.point(camera.project(p)));
    // At depth 500 the offsets (100, -50) shrink by half to (50, -25) on the plane, hence (60, -5,
    // 30).
    EXPECT_EQ(loupe.center, (Vec3{60, -5, 30}));
    EXPECT_FLOAT_EQ(loupe.scale, 0.5f / 3);
    EXPECT_EQ(loupe.size, QSizeF(120, 120));
    EXPECT_EQ(loupe.perspective, 0.0f);
    EXPECT_EQ(loupe.sliceThickness, 0.0f);
    EXPECT_EQ(loupe.right, camera.right);
}

TEST(Camera, StoredFormRoundTripsAndNeedsEveryKey)
{
    Camera camera = axial(250);
    camera.sliceThickness = 3;
    const QJsonObject object = camera.toJson();
    EXPECT_EQ(Camera::fromJson(object), camera);
    // Removing one key at a time shows that no field falls back to a default.
    for (const QString &key : object.keys()) {
        QJsonObject missing = object;
        missing.remove(key);
        EXPECT_FALSE(Camera::fromJson(missing).has_value()) << key.toStdString();
    }
    QJsonObject shortVector = object;
    shortVector.insert("center", QJsonArray{1, 2});
    EXPECT_FALSE(Camera::fromJson(shortVector).has_value());
}
