#pragma once

// The theme's fonts and colours as the widgets use them.

#include "preferences/WorkstationTheme.h"

#include <QColor>
#include <QFont>

class QWidget;

// The font at its size in logical pixels (the design's points), in the
// interface family or the font that substitutes for it here.
QFont workstationFont(const WorkstationFont &font);

QColor toColor(const AccentRGB &rgb);
// The colour at the opacity (0 to 1), whatever its own alpha.
QColor atOpacity(QColor color, double opacity);
// The accent colour of the current preferences.
QColor currentAccentColor();
// Text of secondary importance: the widget's text colour, faded.
QColor secondaryTextColor(const QWidget &widget);

// Repaints the widget and everything in it whenever the preferences change (the accent colour
// among them), for as long as the widget lives.
void repaintOnPreferenceChanges(QWidget *widget);
