/*
 * Builds a pane's corner texts in two steps: paneCornerState reads the model and workspace into a
 * plain PaneCornerState, and cornerTexts turns that state into texts without going back to the
 * model. The volume decides everything: without one the first step stops early and the second
 * returns none.
 */
#include "viewport/PaneCornerTexts.h"

#include "viewport/PaneFacts.h"
#include "viewport/PaneModel.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

std::optional<CornerTexts> cornerTexts(const PaneCornerState &state)
{
    if (!state.volume)
        return std::nullopt;
    CornerTexts texts;
    texts.metadata = state.volume->clinicalMetadata(state.location);
    if (state.showsFusion && state.emission)
        texts.secondSeries = state.emission->clinicalMetadata(state.location).series;
    // An emission pane gets no MAR line, since the correction is drawn in place of the anatomy;
    // paneCornerState leaves marStrength empty for that role as well.
    if (state.role != Pane::emission && state.marStrength)
        texts.processing = QStringLiteral("MAR \u00b7 ") + rawValue(*state.marStrength);
    if (!state.showsProjection) {
        // The planar frame wins over the slice position, so a planar series is numbered by its
        // frames even when a camera normal is at hand.
        if (state.planarFrame)
            texts.image = state.planarFrame;
        else if (state.normal)
            texts.image = state.volume->slicePosition(state.location, *state.normal);
    }
    return texts;
}

PaneCornerState paneCornerState(PaneModel &model, Pane pane, const PaneFacts &facts,
                                const std::optional<Camera> &fixedCamera, const std::optional<Camera> &camera)
{
    Workspace &workspace = model.workspace();
    PaneCornerState state;
    state.role = facts.role;
    state.showsFusion = facts.showsFusion;
    state.showsProjection = facts.showsProjection;
    state.volume = workspace.volume(pane);
    if (!state.volume)
        return state;
    state.emission = workspace.nuclear();
    state.location = fixedCamera ? fixedCamera->center : model.sliceLocation(pane);
    if (facts.role != Pane::emission) {
        if (const auto mar = workspace.marDisplay())
            state.marStrength = mar->strength;
    }
    if (!facts.showsProjection) {
        state.planarFrame = model.planarFramePosition();
        if (camera)
            state.normal = camera->normal;
    }
    return state;
}
