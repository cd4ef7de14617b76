#pragma once

// Where the pane grid puts its cells. The preset's own rule gives fractional
// frames; widget geometry holds whole pixels, so the cell edges (not the
// sizes) are rounded: with a whole-pixel gap every divider then stays exactly
// that wide and the cells still cover the bounds.

#include "preferences/PaneGridPreset.h"

#include <QRect>
#include <QSize>

#include <optional>

namespace GridPlacement {

// The size a grid takes: what it is offered, 10 where nothing is offered.
QSize sizeThatFits(std::optional<int> width, std::optional<int> height);

// The rectangle of cell `index` inside bounds (origin included); never of
// negative size.
QRect cellRect(const PaneGridPreset &preset, int index, const QRect &bounds, int gap);

} // namespace GridPlacement
