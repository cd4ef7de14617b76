#pragma once

// The decisions of an assigned pane: what its content is, which frame of a
// reference series it shows, which frame steps are possible, which controls
// are drawn, and the texts and height of its series popover.

#include "volume/ReferenceSeries.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct Volume;

struct AssignedPaneState {
    enum class Content {
        planar,   // a frame with a planar NM volume: the planar viewer
        capture,  // another capture: its image
        viewport, // no series, or one without frames: the slot's pane
    };

    Content content = Content::viewport;
    int frame = 0;      // the shown frame, within the series
    int frameCount = 0;
    bool previousEnabled = false;
    bool nextEnabled = false;
    bool assignButton = false;
    bool cornerTexts = false;   // of a capture
    bool frameStepper = false;  // of a capture
    bool selectionBorder = false; // of a capture, the active assignment
    // The assign button's distance from the trailing edge, past the grid's
    // swap handle when there is one.
    int assignTrailingPadding = 40;

    static AssignedPaneState of(const std::optional<ReferenceSeries> &series, int referenceFrame,
                                bool textVisible, bool active, bool canRearrangePanes);

    // The popover: 250 wide, 30 per series plus 64, at most 320.
    static constexpr int popoverWidth = 250;
    static int popoverHeight(std::size_t seriesCount);
    static QString heading(int number);
    static QString volumeTitle(const Volume &volume);
    static QString emptyText();
};
