#pragma once

// The face of a selected item in the inspector's small controls (a strength
// segment, a row of the mark list): a rounded rectangle filled with the
// accent colour at a low opacity.

#include "preferences/ui/WorkstationStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

inline void paintAccentFace(QPainter &painter, const QRectF &face, qreal cornerRadius, double opacity)
{
    QPainterPath path;
    path.addRoundedRect(face, cornerRadius, cornerRadius);
    painter.fillPath(path, atOpacity(currentAccentColor(), opacity));
}
