/*
 * Turns a row number and the scan choices into plain text and data; with no choices the menu still
 * holds its final "Load Comparison…" entry.
 */
#include "app/ScanBadgeMenu.h"

QString scanBadgeTitle(int row)
{
    return row == 0 ? QStringLiteral("Current") : QStringLiteral("Prior");
}

std::vector<ScanBadgeEntry> scanBadgeEntries(const std::vector<ScanChoice> &choices)
{
    std::vector<ScanBadgeEntry> entries;
    entries.reserve(choices.size() + 1);
    for (const ScanChoice &choice : choices)
        entries.push_back({choice.label(), choice});
    entries.push_back({QStringLiteral("Load Comparison\u2026"), std::nullopt});
    return entries;
}
