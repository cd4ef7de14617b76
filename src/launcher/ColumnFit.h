#pragma once

// Keeping the worklist's columns inside the visible width: when their sum
// overflows, the other columns give way in proportion to how far each is
// above its minimum width, and a column the user is resizing gives back only
// the remainder; no column goes below its minimum. Also the narrowest table
// that still shows every column at its minimum, which the launcher keeps its
// worklist from going below. Headless; widths in points.

#include <optional>
#include <vector>

namespace ColumnFit {

struct Column {
    double width = 0;
    double minimum = 0;
};

// ceil(Σ minimum widths + chrome + the frame and scroll bar beside the
// visible area (scroll − visible, never negative) + 2).
double minimumTableWidth(const std::vector<Column> &columns, double chrome, double visible, double scroll);

// The columns' widths after one fitting pass against the visible width;
// resized is the index of the column the user resized, if any. Unchanged
// when nothing overflows.
std::vector<double> fit(const std::vector<Column> &columns, double chrome, double visible,
                        std::optional<std::size_t> resized);

} // namespace ColumnFit
