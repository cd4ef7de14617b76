/*
 * Holds the picker's own choices (steppers, open sections, hovered row) and combines them with the
 * `Grid` passed in to answer what is current, accented or applicable. Counts are bounded on every
 * write, so the apply checks need only test the product.
 */
#include "app/LayoutPickerState.h"

#include "base/RawValue.h"

#include <algorithm>

namespace {

int boundedCount(std::int64_t value)
{
    // Clamping in 64 bits comes before the narrowing to int, so an oversized count becomes 12
    // instead of wrapping.
    return int(std::clamp<std::int64_t>(value, LayoutPickerState::minimumCount, LayoutPickerState::maximumCount));
}

} // namespace

const std::array<PaneGridPreset, 4> &LayoutPickerState::quickComparisons()
{
    static constexpr std::array<PaneGridPreset, 4> presets{{{2, 4, false}, {2, 3, false}, {3, 2, false}, {4, 2, false}}};
    return presets;
}

LayoutPickerState::LayoutPickerState(bool comparison, bool customGridOnly, PaneGridPreset current)
    : customGridOnly_(customGridOnly), comparing_(comparison), custom_(comparison)
{
    if (customGridOnly) {
        rows_ = boundedCount(current.rows);
        columns_ = boundedCount(current.columns);
    }
}

void LayoutPickerState::setRows(int rows)
{
    rows_ = boundedCount(rows);
}

void LayoutPickerState::setColumns(int columns)
{
    columns_ = boundedCount(columns);
}

PaneGridPreset LayoutPickerState::customPreset() const
{
    return {rows_, columns_, false};
}

bool LayoutPickerState::canApplyLayout() const
{
    // The steppers alone allow 12 × 12 = 144, so the product needs its own limit: 3 × 4 passes, 4
    // × 4 does not.
    return rows_ * columns_ <= maximumPanes;
}

bool LayoutPickerState::canApplyComparison() const
{
    const int panes = rows_ * columns_;
    return panes <= maximumPanes && panes % 2 == 0;
}

bool LayoutPickerState::isCurrentTile(const PaneGridPreset &tile, const Grid &grid)
{
    // Enlargement is tested first, so the 1×1 tile is current even during a comparison.
    if (grid.enlarged)
        return tile == PaneGridPreset::single();
    return !grid.comparing && tile == grid.preset;
}

bool LayoutPickerState::isCurrentLayout(GridLayout layout, const Grid &grid)
{
    return !grid.comparing && !grid.enlarged && grid.gridLayout == layout && grid.preset == PaneGridPreset::quad();
}

bool LayoutPickerState::comparativeAccented(const Grid &grid) const
{
    return grid.comparing || comparing_;
}

bool LayoutPickerState::layoutRowAccented(GridLayout layout, const Grid &grid) const
{
    // A title given to `enterOption` must equal the layout's raw value to match; with no row
    // hovered, the empty optional equals none.
    return isCurrentLayout(layout, grid) || hoveredOption_ == rawValue(layout);
}

void LayoutPickerState::enterOption(const QString &title)
{
    hoveredOption_ = title;
}

void LayoutPickerState::leaveOption(const QString &title)
{
    if (hoveredOption_ == title)
        hoveredOption_.reset();
}
