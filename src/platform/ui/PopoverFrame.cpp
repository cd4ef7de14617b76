/*
 * Finds the anchor's rectangle and the screen under its centre, then lets PopoverPlacement turn
 * them, the fitted pop-up size and the edge into the pop-up's geometry.
 */
#include "platform/ui/PopoverFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace PopoverFrame {

QRect globalFrame(const QWidget &anchor)
{
    return {anchor.mapToGlobal(QPoint(0, 0)), anchor.size()};
}

void place(QWidget &popup, const QRect &anchor, PopoverPlacement::Edge edge)
{
    // Must come first, because the size read below has to be the fitted one.
    popup.adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, a pop-up-sized area at the anchor's corner stands in.
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), popup.size());
    popup.setGeometry(PopoverPlacement::frame(anchor, popup.size(), available, edge));
}

void place(QWidget &popup, const QWidget &anchor, PopoverPlacement::Edge edge)
{
    place(popup, globalFrame(anchor), edge);
}

} // namespace PopoverFrame
