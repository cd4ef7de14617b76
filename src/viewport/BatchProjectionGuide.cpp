/*
 * Takes the four crop corners from an export camera at the range's lower level and projects them
 * through the pane's camera once for each outlined slice. The other outlines reuse those corners,
 * shifted along the stack axis, so one export camera serves them all.
 */
#include "viewport/BatchProjectionGuide.h"

std::optional<BatchProjectionGuide> BatchProjectionGuide::of(const BatchPlan &plan, const Camera &camera)
{
    const auto found = plan.stacks.find(plan.target());
    if (found == plan.stacks.end())
        return std::nullopt;
    const ExportStack &stack = found->second;
    const ExportSliceRange range = plan.range();
    const float l0 = stack.level(range.lower);
    const float l1 = stack.level(range.upper);
    const Camera e = plan.exportCamera(plan.target(), l0, plan.previewSize());
    const QRectF crop = plan.cropFrame();
    const std::array<Vec3, 4> corners{e.point(crop.topLeft()), e.point(crop.topRight()), e.point(crop.bottomRight()),
                                      e.point(crop.bottomLeft())};
    // The shift is relative to l0: with l0 at 10, level 25 moves each corner by 15 axis lengths.
    const auto outlineAt = [&](float level) {
        ViewOutline outline;
        for (std::size_t i = 0; i < corners.size(); ++i)
            outline[i] = camera.project(corners[i] + stack.axis * (level - l0));
        return outline;
    };
    BatchProjectionGuide guide{outlineAt(l0), outlineAt(l1), std::nullopt};
    if (const std::optional<float> level = plan.targetLevel())
        guide.current = outlineAt(*level);
    return guide;
}
