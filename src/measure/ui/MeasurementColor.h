#pragma once

// The colour of a mark: the same everywhere it shows (pane drawing,
// statistics cards, leaders, inspector, burned-in export overlays).

#include <QColor>

struct ImageMeasurement;

// Annotations and arrows are always orange; every other mark cycles through a
// palette of six by its running number, so marks 1, 7, 13 … share a colour.
QColor measurementColor(const ImageMeasurement &mark);
