/*
 * Works out the row order and the scroll offset of the colour-map menu from the arguments alone.
 */
#include "preferences/PaletteMenuModel.h"

#include <algorithm>

std::vector<Palette> paletteMenuOrder(const std::set<QString> &pinned)
{
    std::vector<Palette> first;
    std::vector<Palette> rest;
    for (Palette palette : allCases<Palette>())
        (pinned.count(rawValue(palette)) ? first : rest).push_back(palette);
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

int centredScrollPosition(int index, int rowCount, int rowHeight, int viewportHeight)
{
    const int maximum = std::max(0, rowCount * rowHeight - viewportHeight);
    // With 28 rows of 25 in a viewport of 405, row 14 gives 350 + 12 - 202 = 160; row 27 gives
    // 485, cut to 295.
    const int wanted = index * rowHeight + rowHeight / 2 - viewportHeight / 2;
    return std::min(std::max(wanted, 0), maximum);
}
