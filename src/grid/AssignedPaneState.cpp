/*
 * Turns a series, the requested frame and three flags into one value the pane's widgets are set
 * from; nothing is remembered between calls. Without frames only the assign button and its padding
 * are decided, and a planar frame returns before the capture decorations. The other functions give
 * the series popover its height and texts.
 */
#include "grid/AssignedPaneState.h"

#include "volume/Volume.h"

#include <algorithm>

AssignedPaneState AssignedPaneState::of(const std::optional<ReferenceSeries> &series, int referenceFrame,
                                        bool textVisible, bool active, bool canRearrangePanes)
{
    AssignedPaneState state;
    state.assignButton = textVisible;
    state.assignTrailingPadding = canRearrangePanes ? 16 + 52 : 16 + 24;
    if (!series || series->frames.empty())
        return state;

    state.frameCount = int(std::min<std::size_t>(series->frames.size(), 1u << 30));
    // A frame out of range lands on the nearest one: with 5 frames, 9 becomes 4, where next is
    // off.
    state.frame = std::clamp(referenceFrame, 0, state.frameCount - 1);
    state.previousEnabled = state.frame > 0;
    state.nextEnabled = state.frame + 1 < state.frameCount;
    if (series->frames[std::size_t(state.frame)].planarVolume) {
        state.content = Content::planar;
        return state;
    }
    state.content = Content::capture;
    state.cornerTexts = textVisible;
    state.frameStepper = textVisible;
    state.selectionBorder = textVisible && active;
    return state;
}

int AssignedPaneState::popoverHeight(std::size_t seriesCount)
{
    // Three series give 154; from nine on, 334 or more is cut to 320.
    return int(std::min<std::size_t>(30 * std::min<std::size_t>(seriesCount, 100) + 64, 320));
}

QString AssignedPaneState::heading(int number)
{
    return QStringLiteral("Series for pane %1").arg(number);
}

QString AssignedPaneState::volumeTitle(const Volume &volume)
{
    return volume.modality + QStringLiteral(" \u00b7 ") + volume.name;
}

QString AssignedPaneState::emptyText()
{
    return QStringLiteral("Load a study to assign a series.");
}
