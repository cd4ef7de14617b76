#include "launcher/ui/LauncherPopover.h"

#include "platform/ui/PopoverFrame.h"
#include "preferences/ui/WorkstationStyle.h"

#include <QMouseEvent>
#include <QPainter>

LauncherPopover::LauncherPopover(QWidget &anchor, QWidget *parent) : QFrame(parent, Qt::Popup), anchor_(&anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void LauncherPopover::open()
{
    if (anchor_)
        PopoverFrame::place(*this, *anchor_, PopoverPlacement::Edge::bottom);
    show();
}

void LauncherPopover::mousePressEvent(QMouseEvent *event)
{
    // A press on the tile closes the popover; the press is not handed on to
    // the tile, which would open it again.
    if (!rect().contains(event->position().toPoint()) && anchor_
        && PopoverFrame::globalFrame(*anchor_).contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void LauncherPopover::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(secondaryTextColor(*this), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
