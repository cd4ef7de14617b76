/*
 * Checks which grips a mark offers in a view and where they appear on screen. handles picks the
 * grips from the tool, the pane and the mark's distance from the viewed plane, with the slab
 * thickness allowed for. screenPosition then places one grip through the camera. The order of the
 * list matters too, since the cases compare whole lists and one test picks a grip by its index.
 */
#include "measure/MeasurementHandles.h"

#include "MeasureFixture.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace measuretest;
using namespace viewtest;

namespace {

using Handles = std::vector<MeasurementHandle>;

const MeasurementHandle start = MeasurementHandle::start();
const MeasurementHandle end = MeasurementHandle::end();

// The ends are a and b, at 0 and 100 mm. The 49 vertices between them are 2 mm apart, so vertex i
// lies at x = 2 (i + 1).
ImageMeasurement freehandAlongX()
{
    std::vector<Vec3> path;
    for (int x = 2; x <= 98; x += 2)
        path.push_back({float(x), 0, 0});
    return mark(DrawTool::freehand, {0, 0, 0}, {100, 0, 0}, path);
}

} // namespace

TEST(MeasurementHandles, EachToolOffersItsGripsInOrder)
{
    const Camera camera = tableCamera();
    struct Case {
        const char *name;
        ImageMeasurement mark;
        Pane pane;
        // The full slab thickness in mm; a mark is in view up to half of it from the plane, so one
        // 3 mm off still counts at 6.
        float slab;
        Handles expected;
    };
    // A sphere cut away from its centre swaps its end grip for one on the rim of the section,
    // because b is no longer on the viewed plane. The last argument of sectionRadius is the
    // distance from the centre to the cut: 6 mm without a slab, and 6 − 4 / 2 = 4 mm with a slab
    // of 4. On a projection it is 0, so the full radius shows.
    const Case cases[] = {
        {"square on its plane", mark(DrawTool::square, {0, 0, 0}, {10, 10, 0}), Pane::axial, 0,
         {start, MeasurementHandle::horizontalCorner(), end, MeasurementHandle::verticalCorner()}},
        {"square on a projection", mark(DrawTool::square, {0, 0, 0}, {10, 10, 0}), Pane::mip, 0, {}},
        {"length off its plane", mark(DrawTool::measure, {0, 0, 3}, {10, 0, 3}), Pane::axial, 0, {}},
        {"length within half the slab", mark(DrawTool::measure, {0, 0, 3}, {10, 0, 3}), Pane::axial, 6,
         {start, end}},
        {"angle", mark(DrawTool::angle, {0, 0, 0}, {10, 0, 0}, {{5, 5, 0}}), Pane::fused, 0,
         {start, end, MeasurementHandle::vertex(0)}},
        {"perpendicular", mark(DrawTool::perpendicular, {0, 0, 0}, {5, 5, 0}, {{10, 0, 0}}), Pane::axial, 0,
         {start, end, MeasurementHandle::vertex(0), MeasurementHandle::oppositeCaliper()}},
        {"perpendicular without base", mark(DrawTool::perpendicular, {0, 0, 0}, {5, 5, 0}), Pane::axial, 0,
         {start, end}},
        {"closed polygon", mark(DrawTool::closedPolygon, {0, 0, 0}, {0, 9, 0}, {{9, 0, 0}, {9, 9, 0}}),
         Pane::axial, 0, {start, end, MeasurementHandle::vertex(0), MeasurementHandle::vertex(1)}},
        {"sphere on its plane", mark(DrawTool::voi, {0, 0, 0}, {10, 0, 0}), Pane::axial, 0, {start, end}},
        {"sphere 6 mm off the plane", mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6}), Pane::axial, 0,
         {start, MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 6)}},
        {"sphere 6 mm off, 4 mm slab", mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6}), Pane::axial, 4,
         {start, MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 4)}},
        {"sphere on a projection", mark(DrawTool::voi, {0, 0, 0}, {10, 0, 0}), Pane::mip, 0,
         {start, MeasurementHandle::sectionRadius({1, 0, 0}, {0, 0, 1}, 0)}},
        {"annotation shown", mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0}), Pane::axial, 0, {start, end}},
        {"annotation off the plane", mark(DrawTool::annotate, {0, 0, 2}, {30, -20, 2}), Pane::axial, 0, {}},
        {"annotation on a projection", mark(DrawTool::annotate, {0, 0, 0}, {30, -20, 0}), Pane::mip, 0, {}},
        {"arrow shown", mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0}), Pane::axial, 0, {start, end}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(handles(c.mark, camera, c.pane, c.slab), c.expected) << c.name;
}

TEST(MeasurementHandles, FreehandVerticesAreThinnedInViewPoints)
{
    // Points every 2 mm: a grip at least 16 points after the last one kept and
    // 8 points before the end.
    const Handles expected{start,
                           end,
                           MeasurementHandle::vertex(7),
                           MeasurementHandle::vertex(15),
                           MeasurementHandle::vertex(23),
                           MeasurementHandle::vertex(31),
                           MeasurementHandle::vertex(39)};
    // At 1 point per mm the kept vertices lie at x = 16, 32, 48, 64 and 80. The next candidate,
    // vertex 47 at 96, is 4 points from the end and is dropped.
    EXPECT_EQ(handles(freehandAlongX(), tableCamera(), Pane::axial, 0), expected);

    // At 2 mm per point the spacing is 32 mm.
    Camera zoomedOut = tableCamera();
    zoomedOut.scale = 2;
    // Vertices 15 and 31 lie at 32 and 64 mm. The one at 96 mm is now just 2 points from the end,
    // so it goes as well.
    const Handles sparse{start, end, MeasurementHandle::vertex(15), MeasurementHandle::vertex(31)};
    EXPECT_EQ(handles(freehandAlongX(), zoomedOut, Pane::axial, 0), sparse);
}

TEST(MeasurementHandles, GripsSitWhereTheViewDrawsThem)
{
    const Camera camera = tableCamera();
    // The rim grip of a 10 mm sphere cut 6 mm from its centre: 8 mm right.
    const ImageMeasurement sphere = mark(DrawTool::voi, {0, 0, 6}, {10, 0, 6});
    // Index 1 is the rim grip, after the centre. The section's radius is √(10² − 6²) = 8, which
    // gives 100 + 8 = 108.
    expectPoint(screenPosition(sphere, handles(sphere, camera, Pane::axial, 0)[1], camera), {108, 100}, 1e-5);

    // An annotation's end is its label point, not the projection of b.
    ImageMeasurement note = mark(DrawTool::annotate, {0, 0, 0}, {60, -40, 0});
    // The offset from a to b is divided by this scale: (60, −40) / 2 puts the label at (100 + 30,
    // 100 − 20). The start grip stays unscaled.
    note.annotationScale = 2;
    expectPoint(screenPosition(note, end, camera), {130, 80}, 1e-5);
    expectPoint(screenPosition(note, start, camera), {100, 100}, 1e-5);

    // An arrow seen end-on starts at its substitute tail.
    const ImageMeasurement arrow = mark(DrawTool::arrow, {20, 0, 0}, {0, 0, 0});
    // The arrow runs along x, the viewing direction here, so tail and tip project to one point and
    // the drawn tail has to be placed elsewhere. The axial view below shows its true length of 20.
    const Camera sagittal = sagittalCamera(0.5f);
    expectPoint(screenPosition(arrow, start, sagittal), {100, 72}, 1e-5);
    expectPoint(screenPosition(arrow, start, camera), {120, 100}, 1e-5);

    const ImageMeasurement square = mark(DrawTool::square, {0, 0, 0}, {10, 20, 0});
    // The horizontal corner takes x from b and y from a, the vertical corner the reverse. The
    // sides of 10 and 20 differ, so mixing the two up would show.
    expectPoint(screenPosition(square, MeasurementHandle::horizontalCorner(), camera), {110, 100}, 1e-5);
    expectPoint(screenPosition(square, MeasurementHandle::verticalCorner(), camera), {100, 120}, 1e-5);
}
