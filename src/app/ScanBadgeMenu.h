#pragma once

// What the scan badge of a comparison row says and offers: its title, and
// its menu of the scans the row can show, then the entry that opens a
// further study folder.

#include "browser/ScanChoice.h"

#include <QString>

#include <optional>
#include <vector>

struct ScanBadgeEntry {
    // The text as shown, plain (not yet escaped for a menu).
    QString title;
    // The scan the entry loads into the row; none for "Load Comparison…".
    std::optional<ScanChoice> choice;
};

// "Current" for row 0, "Prior" for any other row.
QString scanBadgeTitle(int row);
// One entry per choice, in order, then "Load Comparison…".
std::vector<ScanBadgeEntry> scanBadgeEntries(const std::vector<ScanChoice> &choices);
