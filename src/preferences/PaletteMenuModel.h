#pragma once

// What the colour-map menu shows, apart from drawing: the order of its rows
// and where it scrolls to.

#include "preferences/Palette.h"

#include <QString>

#include <set>
#include <vector>

struct PaletteMenuLayout {
    static constexpr int width = 208;
    static constexpr int height = 405;
    static constexpr int rowHeight = 25;
    static constexpr int sidePadding = 8;
    static constexpr int spacing = 10; // between swatch, name and check mark
    static constexpr int swatchWidth = 66;
    static constexpr int swatchHeight = 10;
    // Around the menu inside the selector's pop-up.
    static constexpr int popupPadding = 6;
};

// All 28 colour maps once: those whose raw value is pinned first, then the
// others, each group in case order. Pinned names that are no colour map are
// ignored.
std::vector<Palette> paletteMenuOrder(const std::set<QString> &pinned);

// The scroll position that puts the centre of row `index` at the centre of a
// viewport of the given height, kept within the scroll range.
int centredScrollPosition(int index, int rowCount, int rowHeight, int viewportHeight);
