#pragma once

// The small pictures of the workstation's menus: the icon of each CT window
// preset, a miniature of a pane grid, a bar whose height shows a slab
// thickness and a sample of a colour map. All are 14 × 14 images (at the
// given pixel ratio). The grid and thickness glyphs are templates, drawn in
// black on transparent: menus here do not tint images, so they are tinted
// with `tinted` in the menu's text colour before they are shown.

#include "preferences/Palette.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>

namespace MenuGlyphs {

inline constexpr double side = 14;

// The image name of a CT window preset: one per built-in preset, compared
// exactly; "menu-custom" for every other name (the user's presets).
QString windowAsset(const QString &presetName);

// The cells of a pane grid (rows × columns, or two stacked panes left of a
// tall one) as outlines. Grids of more than 144 panes draw nothing.
QImage gridGlyph(std::int64_t rows, std::int64_t columns, bool splitLeft, qreal devicePixelRatio = 1.0);

// The bar's height for a thickness in whole millimetres: 1, 3, 5, 10 and 20
// mm have their own heights, every other value 1.0.
double thicknessBarHeight(int millimetres);
// A bar 12 wide centred on the glyph's middle line, as high as
// thicknessBarHeight.
QImage thicknessGlyph(int millimetres, qreal devicePixelRatio = 1.0);

// The colour map's gradient stretched into a rounded swatch, outlined in the
// secondary text colour. A colour image, never tinted.
QImage paletteSwatch(Palette palette, qreal devicePixelRatio = 1.0);

// A template image in one colour: its coverage kept, every covered pixel in
// the colour.
QImage tinted(const QImage &templateImage, const QColor &color);

} // namespace MenuGlyphs
