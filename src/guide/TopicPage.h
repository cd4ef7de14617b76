#pragma once

// The decisions of a topic page that do not need a window: its chapter line,
// whether the export-range figure belongs on it, and where the figure's
// shapes lie.

#include "guide/ManualChapter.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>

// "Chapter 7 · Export"; never marked by a search.
QString chapterLine(int number, const ManualChapter &chapter);

// Chapter 7 is about export, and its first topic explains the export range:
// the figure shows there only, whatever a search hides. The chapter is the
// whole chapter, not the filtered result.
bool showsExportFigure(int number, const ManualChapter &chapter, const ManualTopic &topic);

// The drawing of the export range: a box of slice lines, the third of them the
// current slice in the accent colour.
struct ExportFigureGeometry {
    static constexpr double insetX = 18;
    static constexpr double insetY = 12;
    static constexpr double cornerRadius = 5;
    static constexpr int accentLine = 2; // index into lineYs: the third line

    QRectF area;
    QRectF box;
    std::array<double, 7> lineYs{};

    static ExportFigureGeometry forSize(QSizeF size);
};
