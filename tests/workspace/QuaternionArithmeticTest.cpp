#include "workspace/QuaternionArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNearRotated(Vec3 actual, Vec3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
    EXPECT_NEAR(actual.z, expected.z, 1e-6);
}

constexpr Vec3 xAxis{1, 0, 0};
constexpr Vec3 yAxis{0, 1, 0};
constexpr Vec3 zAxis{0, 0, 1};

TEST(QuaternionArithmetic, RotationByDegreesUsesTheSinglePrecisionPi)
{
    const Quaternion half = rotation(180, zAxis);
    EXPECT_EQ(half.w, std::cos(3.1415925f / 2));
    EXPECT_EQ(half.z, std::sin(3.1415925f / 2));
    // 3.1415925f is the float just below the float nearest to π.
    EXPECT_EQ(workspacePi, std::nextafter(float(M_PI), 0.0f));
    expectNearRotated(rotate(rotation(90, zAxis), xAxis), yAxis);
    expectNearRotated(rotate(rotation(90, xAxis), yAxis), zAxis);
    expectNearRotated(rotate(rotation(-90, yAxis), zAxis), Vec3{-1, 0, 0});
}

TEST(QuaternionArithmetic, TheRightFactorIsAppliedFirst)
{
    const Quaternion aboutZ = rotation(90, zAxis);
    const Quaternion aboutX = rotation(90, xAxis);
    // x turned about z gives y, which about x gives z.
    expectNearRotated(rotate(aboutX * aboutZ, xAxis), zAxis);
    // In the other order x stays x about x, then becomes y about z.
    expectNearRotated(rotate(aboutZ * aboutX, xAxis), yAxis);
    EXPECT_EQ(Quaternion::identity() * aboutX, aboutX);
    EXPECT_EQ(aboutX * Quaternion::identity(), aboutX);
}

TEST(QuaternionArithmetic, InverseUndoesARotation)
{
    const Quaternion q = rotation(37, Vec3{0, 0.6f, 0.8f});
    const Quaternion undone = inverse(q) * q;
    EXPECT_NEAR(undone.x, 0, 1e-7);
    EXPECT_NEAR(undone.y, 0, 1e-7);
    EXPECT_NEAR(undone.z, 0, 1e-7);
    EXPECT_NEAR(undone.w, 1, 1e-7);
    // Not only the conjugate: a longer quaternion is divided by its squared length.
    const Quaternion doubled{0, 0, 0, 2};
    EXPECT_EQ(inverse(doubled), (Quaternion{0, 0, 0, 0.5f}));
    EXPECT_EQ(inverse(Quaternion{1, 2, 3, 4}), (Quaternion{-1 / 30.0f, -2 / 30.0f, -3 / 30.0f, 4 / 30.0f}));
    // A zero quaternion has no inverse; it counts as no rotation.
    EXPECT_EQ(inverse(Quaternion{0, 0, 0, 0}), Quaternion::identity());
}

TEST(QuaternionArithmetic, NormalisingKeepsTheRotationAndRefusesNoLength)
{
    const Quaternion q = normalized(Quaternion{0, 0, 3, 4});
    EXPECT_FLOAT_EQ(q.z, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);
    // A scaled rotation turns vectors like the unit one once normalised.
    const Quaternion turn = rotation(50, yAxis);
    const Quaternion scaled{turn.x * 7, turn.y * 7, turn.z * 7, turn.w * 7};
    const Quaternion unit = normalized(scaled);
    EXPECT_NEAR(unit.y, turn.y, 1e-6);
    EXPECT_NEAR(unit.w, turn.w, 1e-6);
    expectNearRotated(rotate(unit, xAxis), rotate(turn, xAxis));

    struct Case {
        const char *why;
        Quaternion q;
    };
    const float inf = INFINITY;
    for (const Case &c : {Case{"zero has no direction", {0, 0, 0, 0}},
                          Case{"NaN component", {NAN, 0, 0, 1}},
                          Case{"length overflows", {inf, 0, 0, 1}}})
        EXPECT_EQ(normalized(c.q), Quaternion::identity()) << c.why;
}

} // namespace
