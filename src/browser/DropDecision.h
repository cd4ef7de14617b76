#pragma once

// What a pane's drop target does with a drag: decided once when the drag
// enters (which operation it offers and which border it shows) and carried
// out once on the drop. Drags from outside the program and payloads that do
// not decode are refused without a border.

#include "browser/BrowserSeries.h"
#include "browser/PaneDrag.h"
#include "pane/GridLayout.h"

#include <cstdint>
#include <functional>
#include <optional>

// The operations, with the values the drag sources offer.
enum class DragOperation : std::uint64_t { none = 0, copy = 1, move = 16 };

enum class DropBorder { none, grey, accent };

// The owner's four functions; an empty one refuses.
struct DropFunctions {
    std::function<bool(const BrowserSeries &)> accept;
    std::function<SeriesDropMode(const BrowserSeries &)> dropMode;
    std::function<bool(const PaneDrag &)> canSwap;
    std::function<bool(const PaneDrag &)> swap;
};

// The decoded payloads of a drag; nothing where a format is absent or does not decode.
struct DropPayloads {
    std::optional<PaneDrag> pane;
    std::optional<BrowserSeries> series;
};

struct DropDecision {
    DragOperation allowed = DragOperation::none;
    DropBorder border = DropBorder::none;

    static DropDecision enter(bool fromThisProgram, const DropPayloads &payloads, const DropFunctions &functions);
    // The drop: a pane payload swaps, else a series payload is accepted.
    static bool perform(bool fromThisProgram, const DropPayloads &payloads, const DropFunctions &functions);
};
