#pragma once

// Puts a pop-up window beside the widget it belongs to, on that widget's
// screen, as PopoverPlacement decides.

#include "platform/PopoverPlacement.h"

#include <QRect>

class QWidget;

namespace PopoverFrame {

// The anchor's frame in screen coordinates.
QRect globalFrame(const QWidget &anchor);

// Sizes the pop-up to its content and places it beside the anchor's frame
// (screen coordinates) inside the available area of the screen under it.
void place(QWidget &popup, const QRect &anchor, PopoverPlacement::Edge edge);
void place(QWidget &popup, const QWidget &anchor, PopoverPlacement::Edge edge);

} // namespace PopoverFrame
