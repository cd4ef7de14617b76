#include "export/BatchPlan.h"

BatchPlan::BatchPlan()
{
    format.onDidSet([this](BatchFormat) {
        if (preferences)
            preferences->format = format();
    });
    overlays.onDidSet([this](bool) {
        if (preferences)
            preferences->overlays = overlays();
    });
}

BatchPlan::~BatchPlan() = default;

BatchPlan::Saved BatchPlan::snapshot() const
{
    return Saved{target,  format(),     overlays(),       thickness,     startAngle(),  rotationStep,
                 slices,  ranges,       stacks,           corners,       projectionCorners,
                 center,  projectionCenter, bases,        previewSizes,  flips(),       pan(),
                 roll(),  zoom(),       crops,            restoredWidth, namePattern,   sourceName,
                 modalityName};
}

void BatchPlan::restore(const Saved &saved)
{
    target = saved.target;
    format.set(saved.format);
    overlays.set(saved.overlays);
    thickness = saved.thickness;
    startAngle.set(saved.startAngle);
    rotationStep = saved.rotationStep;
    slices = saved.slices;
    ranges = saved.ranges;
    stacks = saved.stacks;
    corners = saved.corners;
    projectionCorners = saved.projectionCorners;
    center = saved.center;
    projectionCenter = saved.projectionCenter;
    bases = saved.bases;
    previewSizes = saved.previewSizes;
    flips.set(saved.flips);
    pan.set(saved.pan);
    roll.set(saved.roll);
    zoom.set(saved.zoom);
    crops = saved.crops;
    restoredWidth = saved.restoredWidth;
    namePattern = saved.namePattern;
    sourceName = saved.sourceName;
    modalityName = saved.modalityName;
    if (preferences) {
        preferences->thickness = thickness;
        preferences->namePattern = namePattern;
    }
}
