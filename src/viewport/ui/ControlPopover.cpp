#include "viewport/ui/ControlPopover.h"

#include "platform/PopoverPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <utility>

ControlPopover::ControlPopover(QWidget *owner, std::function<void()> closed)
    : QFrame(owner, Qt::Popup), closed_(std::move(closed))
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void ControlPopover::place(const QRect &anchor)
{
    adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : anchor;
    setGeometry(PopoverPlacement::frame(anchor, size(), available));
}

void ControlPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Once: a closed pop-up is deleted and never shown again.
    if (const auto closed = std::exchange(closed_, nullptr))
        closed();
}
