/*
 * Turns the decoded payloads of a drag into an operation and a border on entry, and into one call
 * of the owner's functions on the drop. Both steps look at the pane payload before the series, and
 * an unset function counts as a refusal.
 */
#include "browser/DropDecision.h"

DropDecision DropDecision::enter(bool fromThisProgram, const DropPayloads &payloads, const DropFunctions &functions)
{
    if (!fromThisProgram)
        return {};
    if (payloads.pane && functions.canSwap && functions.canSwap(*payloads.pane))
        return {DragOperation::move, DropBorder::grey};
    if (!payloads.series || !functions.dropMode)
        return {};
    switch (functions.dropMode(*payloads.series)) {
    case SeriesDropMode::unavailable:
        return {};
    case SeriesDropMode::fusion:
        return {DragOperation::copy, DropBorder::accent};
    // A fusion that first needs a choice looks like an assignment here; the accent is kept for a
    // direct fusion.
    case SeriesDropMode::assign:
    case SeriesDropMode::reviewFusion:
        return {DragOperation::copy, DropBorder::grey};
    }
    return {};
}

bool DropDecision::perform(bool fromThisProgram, const DropPayloads &payloads, const DropFunctions &functions)
{
    if (!fromThisProgram)
        return false;
    if (payloads.pane)
        return functions.swap && functions.swap(*payloads.pane);
    if (payloads.series)
        return functions.accept && functions.accept(*payloads.series);
    return false;
}
