/*
 * Checks the two halves of moving a mark: which point a drag takes as its anchor, and what
 * translated changes when the whole mark shifts.
 */
#include "measure/MeasurementDrag.h"

#include "MeasureFixture.h"

#include <gtest/gtest.h>

using namespace measuretest;

TEST(MeasurementDrag, AnchorIsTheDraggedGripOrTheStartWhileTranslating)
{
    MeasurementDrag drag;
    drag.mark = mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 9, 0}, {{9, 0, 0}, {9, 9, 0}});
    // The number indexes the vertices alone, without a and b, so 1 means (9, 9, 0).
    drag.handle = MeasurementHandle::vertex(1);
    EXPECT_EQ(drag.anchor(), (Vec3{9, 9, 0}));
    drag.handle = MeasurementHandle::end();
    EXPECT_EQ(drag.anchor(), (Vec3{0, 9, 0}));
    // Translating wins over the handle, which is still set to the end.
    drag.translating = true;
    EXPECT_EQ(drag.anchor(), (Vec3{0, 0, 0}));

    MeasurementDrag square;
    square.mark = mark(DrawTool::square, {0, 0, 0}, {4, 6, 0});
    square.handle = MeasurementHandle::verticalCorner();
    // This corner is not stored: it takes x from a and y from b.
    EXPECT_EQ(square.anchor(), (Vec3{0, 6, 0}));
}

TEST(MeasurementDrag, TranslatedMovesEveryPointAndKeepsTheRest)
{
    ImageMeasurement m = mark(DrawTool::openPolygon, {0, 0, 0}, {5, 5, 0}, {{1, 2, 0}, {3, 4, 0}});
    m.sliceAnchor = NativeSliceAnchor{{0, 0, 0}, {0, 0, 1}, {-0.5f, 0.5f}};
    m.note = QStringLiteral("kept");
    m.collapsedStatisticsPanes = {Pane::coronal};

    const ImageMeasurement moved = translated(m, {1, 0, 0});
    // Starting from a full copy makes the comparison catch any other field that changes.
    ImageMeasurement expected = m;
    expected.a = {1, 0, 0};
    expected.b = {6, 5, 0};
    expected.vertices = {{2, 2, 0}, {4, 4, 0}};
    EXPECT_EQ(moved, expected) << "a, b and vertices move; the slice anchor, identity and the rest do not";
}
