#include "measure/ValueLabel.h"

#include "MeasureFixture.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace measuretest;
using namespace viewtest;

TEST(LabelPlacement, BeyondTheEndAlongTheMark)
{
    expectRect(labelPlacement({100, 100}, {200, 100}, {40, 14}, {800, 600}), {209, 93, 40, 14});
    // Upwards: the label's bottom edge 9 points above the end.
    expectRect(labelPlacement({100, 300}, {100, 200}, {40, 14}, {800, 600}), {80, 177, 40, 14});
    // Diagonal: the centre lies beyond the end by the reach to the label's
    // edge along the mark (7 / sin 45° here) plus 9.
    const double along = (7 * std::sqrt(2.0) + 9) / std::sqrt(2.0);
    expectRect(labelPlacement({100, 100}, {200, 200}, {40, 14}, {800, 600}),
               {200 + along - 20, 200 + along - 7, 40, 14}, 1e-9);
}

TEST(LabelPlacement, PushedOntoItsLineByTheEdgeItMovesAside)
{
    // Beyond the end would be x 799, held at 760: on the line, so it moves to
    // the nearer of the two sides, below first on a tie.
    expectRect(labelPlacement({700, 300}, {790, 300}, {40, 14}, {800, 600}), {760, 309, 40, 14});
    // Leftwards at the left edge: the first side is above.
    expectRect(labelPlacement({100, 300}, {10, 300}, {40, 14}, {800, 600}), {0, 277, 40, 14});
    // Downwards at the bottom edge: the sides are left and right, left first.
    expectRect(labelPlacement({400, 500}, {400, 595}, {40, 14}, {800, 600}), {351, 586, 40, 14});
}

TEST(LabelPlacement, ViewTooSmallStartsAtTheCorner)
{
    // Every candidate is held at the origin and covers the line: the primary stays.
    expectRect(labelPlacement({0, 5}, {30, 5}, {40, 14}, {30, 10}), {0, 0, 40, 14});
}

TEST(LabelPlacement, CoincidentPointsPlaceToTheRightAndNaNStaysNaN)
{
    expectRect(labelPlacement({100, 100}, {100, 100}, {40, 14}, {800, 600}), {109, 93, 40, 14});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QRectF r = labelPlacement({nan, 100}, {100, 100}, {40, 14}, {800, 600});
    EXPECT_FALSE(std::isfinite(r.x()) && std::isfinite(r.y()));
}

TEST(ValueLabel, BoxIsTheTextRoundedUpWithAMargin)
{
    EXPECT_EQ(labelBoxSize({49, 13}), QSizeF(53, 15));
    EXPECT_EQ(labelBoxSize({48.2, 12.01}), QSizeF(53, 15));
    EXPECT_EQ(labelBoxSize({0, 0}), QSizeF(4, 2));

    const auto label = labelFrame(mark(DrawTool::measure, {-80, 0, 0}, {-55, 0, 0}), tableCamera(), fixedLabels());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, QStringLiteral("25.0 mm"));
    EXPECT_EQ(label->frame.size(), QSizeF(53, 15));
}

TEST(ValueLabel, OnlyAnnotationsAndLineMarksHaveOne)
{
    const Camera camera = tableCamera();
    const DrawTool without[] = {DrawTool::roi,          DrawTool::voi,    DrawTool::openPolygon,
                                DrawTool::closedPolygon, DrawTool::square, DrawTool::freehand,
                                DrawTool::arrow,         DrawTool::cursor};
    for (const DrawTool tool : without)
        EXPECT_FALSE(labelFrame(mark(tool, {0, 0, 0}, {20, 10, 0}, {{10, 20, 0}}), camera, fixedLabels()))
            << rawValue(tool).toStdString();
    const DrawTool with[] = {DrawTool::annotate, DrawTool::measure, DrawTool::angle, DrawTool::circleAngle,
                             DrawTool::perpendicular};
    for (const DrawTool tool : with)
        EXPECT_TRUE(labelFrame(mark(tool, {0, 0, 0}, {20, 10, 0}, {{10, 20, 0}}), camera, fixedLabels()))
            << rawValue(tool).toStdString();
}

TEST(ValueLabel, LineMarksStartFromTheirCentreExceptLengths)
{
    const Camera camera = tableCamera();
    // An angle from (60, 100) over the apex (100, 100) to (100, 60): the
    // outline's bound, of 1 × 1 squares, runs from (60, 60) to (101, 101).
    const ImageMeasurement angle = mark(DrawTool::angle, {-40, 0, 0}, {0, -40, 0}, {{0, 0, 0}});
    const auto label = labelFrame(angle, camera, fixedLabels());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, QStringLiteral("90.0\u00B0"));
    const QSizeF box(7 * 5 + 4, 15);
    expectRect(label->frame, labelPlacement({80.5, 80.5}, {100, 60}, box, camera.size));
    EXPECT_NE(label->frame, labelPlacement({60, 100}, {100, 60}, box, camera.size));

    // A length starts from a.
    const auto length = labelFrame(mark(DrawTool::measure, {-40, 0, 0}, {0, -40, 0}), camera, fixedLabels());
    ASSERT_TRUE(length);
    expectRect(length->frame, labelPlacement({60, 100}, {100, 60}, {53, 15}, camera.size));
}

TEST(ValueLabel, LineMarkOutsideTheViewHasNone)
{
    const Camera camera = tableCamera();
    // At x 201.5 the outline's bound grown by 3 still meets the view; at
    // x 203.5 it no longer does.
    EXPECT_TRUE(labelFrame(mark(DrawTool::measure, {101.5f, 0, 0}, {101.5f, 50, 0}), camera, fixedLabels()));
    EXPECT_FALSE(labelFrame(mark(DrawTool::measure, {103.5f, 0, 0}, {103.5f, 50, 0}), camera, fixedLabels()));
    EXPECT_FALSE(labelFrame(mark(DrawTool::measure, {-100, -150, 0}, {100, -150, 0}), camera, fixedLabels()));
}

TEST(ValueLabel, AnnotationTextStandsAboveTheLeaderOnTheElbowSide)
{
    const Camera camera = tableCamera();
    const auto frameOf = [&](Vec3 offset, std::optional<Vec3> axis = std::nullopt) {
        ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, offset);
        note.note = QStringLiteral("Lesion"); // 46 × 15
        note.annotationLabelAxis = axis;
        const auto label = labelFrame(note, camera, fixedLabels());
        return label ? label->frame : QRectF();
    };
    expectRect(frameOf({30, -20, 0}), {84, 62, 46, 15});
    // Label point on the left: the text runs to its right.
    expectRect(frameOf({-30, -20, 0}), {70, 62, 46, 15});
    // The label axis, when set, decides the side.
    expectRect(frameOf({30, -20, 0}, Vec3{-1, 0, 0}), {130, 62, 46, 15});
    // Label point at y 10: no room above, so 3 points below.
    expectRect(frameOf({30, -90, 0}), {84, 13, 46, 15});
    // Near the right edge the text is held inside the view.
    expectRect(frameOf({70, 60, 0}, Vec3{-1, 0, 0}), {154, 142, 46, 15});
}

// The window column of a pane 200 points wide at its leading edge.
const QRectF windowColumn(0, 9, 61, 182);

TEST(LabelPlacement, ALabelKeepsOffThePanesControls)
{
    // Leftwards towards the column: beyond the end would lie on it; the
    // nearest place clear of the line and the column is above the end.
    const std::vector<QRectF> controls{windowColumn};
    const QRectF free = labelPlacement({150, 100}, {80, 100}, {40, 14}, {200, 200});
    EXPECT_TRUE(free.intersects(windowColumn)) << "without the column it stands on it";
    const QRectF clear = labelPlacement({150, 100}, {80, 100}, {40, 14}, {200, 200}, controls);
    EXPECT_FALSE(clear.intersects(windowColumn));
    expectRect(clear, {60 + 1 + 1, 77, 40, 14}, 1.5);
    // A label clear of the column is where it was.
    expectRect(labelPlacement({100, 100}, {150, 100}, {40, 14}, {200, 200}, controls),
               labelPlacement({100, 100}, {150, 100}, {40, 14}, {200, 200}));
    // No place clears both: as without the column.
    const std::vector<QRectF> everywhere{QRectF(0, 0, 200, 200)};
    expectRect(labelPlacement({150, 100}, {80, 100}, {40, 14}, {200, 200}, everywhere), free);
}

TEST(ValueLabel, AnnotationsKeepBesideTheControlsAndLongNotesShorten)
{
    const Camera camera = tableCamera(); // 200 × 200 points, 1 mm a point
    LabelStyle style = fixedLabels();    // 7 points a character, 13 high
    style.keepClear = {windowColumn};
    ImageMeasurement note = mark(DrawTool::annotate, {-40, 0, 0}, {-70, -10, 0});
    note.note = QStringLiteral("Lesion"); // 46 × 15
    const auto beside = labelFrame(note, camera, style);
    ASSERT_TRUE(beside);
    EXPECT_FALSE(beside->frame.intersects(windowColumn));
    EXPECT_DOUBLE_EQ(beside->frame.left(), 63) << "2 points right of the column";
    ASSERT_TRUE(labelFrame(note, camera, fixedLabels()));
    EXPECT_TRUE(labelFrame(note, camera, fixedLabels())->frame.intersects(windowColumn));

    // A note wider than the view is shortened to it, ellipsis and all.
    note = mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0});
    note.note = QString(40, QLatin1Char('x')); // 280 points
    const auto shortened = labelFrame(note, camera, fixedLabels());
    ASSERT_TRUE(shortened);
    EXPECT_TRUE(shortened->text.endsWith(QChar(0x2026)));
    EXPECT_EQ(shortened->text.size(), 27) << "26 characters and the ellipsis: 189 points";
    EXPECT_LE(shortened->frame.width(), camera.size.width());
    EXPECT_GE(shortened->frame.left(), 0);
    EXPECT_LE(shortened->frame.right(), camera.size.width());
    // A note that fits is left whole.
    note.note = QString(20, QLatin1Char('x'));
    EXPECT_EQ(labelFrame(note, camera, fixedLabels())->text, note.note);
}

TEST(ValueLabel, DamagedMarksHaveNone)
{
    const Camera camera = tableCamera();
    EXPECT_FALSE(labelFrame(mark(DrawTool::measure, {notANumber, 0, 0}, {10, 0, 0}), camera, fixedLabels()));
    EXPECT_FALSE(labelFrame(mark(DrawTool::angle, {0, 0, 0}, {10, 0, 0}, {{notANumber, 0, 0}}), camera,
                            fixedLabels()));
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0});
    note.annotationScale = 0;
    EXPECT_FALSE(labelFrame(note, camera, fixedLabels()));
    Camera flat = camera;
    flat.scale = 0;
    EXPECT_FALSE(labelFrame(mark(DrawTool::measure, {0, 0, 0}, {10, 0, 0}), flat, fixedLabels()));
}

TEST(ValueLabel, ClickPlacesTheLabelTowardTheMiddle)
{
    EXPECT_DOUBLE_EQ(defaultLabelReach(), 89.25258926976866);
    EXPECT_EQ(defaultLabelRise, 16);
    const double rise = 16 / std::sqrt(2.0);
    const double across = 89.25258926976866 + rise;
    expectPoint(defaultLabelPoint({100, 100}, {800, 600}), {100 + across, 100 + rise});
    expectPoint(defaultLabelPoint({700, 100}, {800, 600}), {700 - across, 100 + rise});
    // Within the rise of the bottom edge the label goes up.
    expectPoint(defaultLabelPoint({100, 584}, {800, 600}), {100 + across, 584 - rise});
    expectPoint(defaultLabelPoint({100, 583.9}, {800, 600}), {100 + across, 583.9 + rise});
}
