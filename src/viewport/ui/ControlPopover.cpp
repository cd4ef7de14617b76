/*
 * Reports its dismissal from the hide event, emptying the stored callback before running it, so a
 * hide that arrives during the call finds nothing left to run.
 */
#include "viewport/ui/ControlPopover.h"

#include "platform/ui/PopoverFrame.h"

#include <utility>

ControlPopover::ControlPopover(QWidget *owner, std::function<void()> closed)
    : QFrame(owner, Qt::Popup), closed_(std::move(closed))
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void ControlPopover::place(const QRect &anchor)
{
    PopoverFrame::place(*this, anchor, PopoverPlacement::Edge::trailing);
}

void ControlPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Once: a closed pop-up is deleted and never shown again.
    if (const auto closed = std::exchange(closed_, nullptr))
        closed();
}
