/*
 * Shares a table's overflow among its columns by their slack, the width each has above its
 * minimum. One pass cuts the columns the user did not resize; only what they cannot absorb is then
 * taken from the resized one. If all slack runs out, the table still overflows.
 */
#include "launcher/ColumnFit.h"

#include <algorithm>
#include <cmath>

namespace ColumnFit {

namespace {

double slackOf(const Column &column)
{
    // A column already below its minimum counts as having no slack, so it is neither cut nor
    // widened.
    return std::max(0.0, column.width - column.minimum);
}

} // namespace

double minimumTableWidth(const std::vector<Column> &columns, double chrome, double visible, double scroll)
{
    double sum = 0;
    for (const Column &column : columns)
        sum += column.minimum;
    return std::ceil(sum + chrome + std::max(0.0, scroll - visible) + 2);
}

std::vector<double> fit(const std::vector<Column> &columns, double chrome, double visible,
                        std::optional<std::size_t> resized)
{
    std::vector<double> widths;
    widths.reserve(columns.size());
    double total = 0;
    for (const Column &column : columns) {
        widths.push_back(column.width);
        total += column.width;
    }
    double overflow = std::ceil(total + chrome - visible);
    if (!(overflow > 0))
        return widths;
    // No column has this index when none was resized (or the index is gone).
    const std::size_t widened = resized.value_or(columns.size());

    double slackSum = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (i != widened)
            slackSum += slackOf(columns[i]);
    for (std::size_t i = 0; i < columns.size() && overflow > 0 && slackSum > 0; ++i) {
        if (i == widened)
            continue;
        const double slack = slackOf(columns[i]);
        // Overflow and slack sum both shrink as columns are passed, so rounding up early leaves
        // less for later ones. With slacks 100 and 50 and an overflow of 31, the cuts are 21, then
        // 10.
        const double cut = std::min(std::ceil(overflow * slack / slackSum), slack);
        widths[i] = columns[i].width - cut;
        overflow -= cut;
        slackSum -= slack;
    }
    if (widened < columns.size() && overflow > 0) {
        const double slack = slackOf(columns[widened]);
        if (slack > 0)
            widths[widened] = columns[widened].width - std::min(std::ceil(overflow), slack);
    }
    return widths;
}

} // namespace ColumnFit
