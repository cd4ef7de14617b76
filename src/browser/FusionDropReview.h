#pragma once

// A pending fusion decision: an emission series dropped on a slot whose
// anatomy it cannot be linked with waits here for the user's choice. It is
// published by the workspace and never stored.

#include "browser/BrowserSeries.h"
#include "pane/Pane.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Volume;

struct FusionDropReview {
    QUuid id; // new for every review; only the pending one may be confirmed
    BrowserSeries item;
    std::int64_t index = 0;     // the grid slot
    std::optional<Pane> role;   // the pane role the drop target asked for
    std::shared_ptr<Volume> target;   // the anatomy the slot showed at the drop
    std::shared_ptr<Volume> emission; // the dropped emission volume
    // Loaded volumes of the target's modality that the emission can be linked with.
    std::vector<std::shared_ptr<Volume>> choices;
};
