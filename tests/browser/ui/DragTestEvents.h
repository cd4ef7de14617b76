#pragma once

// Mouse events sent straight to a widget, with the window and screen
// positions a real event carries, so that a test drives a press, moves and a
// release with exact distances and modifiers.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace dragtest {

inline void send(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
                 Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF scene = local + QPointF(widget->mapTo(widget->window(), QPoint(0, 0)));
    const QPointF global = local + QPointF(widget->mapToGlobal(QPoint(0, 0)));
    QMouseEvent event(type, local, scene, global, button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton)
{
    send(widget, QEvent::MouseButtonPress, local, button, button);
}

inline void move(QWidget *widget, QPointF local, Qt::MouseButton held = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(widget, QEvent::MouseMove, local, Qt::NoButton, held, modifiers);
}

// A move of the grabbing widget to a point over another widget.
inline void moveOver(QWidget *grabbing, QWidget *over, QPointF localInOver, Qt::MouseButton held = Qt::LeftButton)
{
    const QPointF global = localInOver + QPointF(over->mapToGlobal(QPoint(0, 0)));
    move(grabbing, global - QPointF(grabbing->mapToGlobal(QPoint(0, 0))), held);
}

inline void release(QWidget *widget, QPointF local, Qt::MouseButton button = Qt::LeftButton)
{
    send(widget, QEvent::MouseButtonRelease, local, button, Qt::NoButton);
}

inline void releaseOver(QWidget *grabbing, QWidget *over, QPointF localInOver,
                        Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF global = localInOver + QPointF(over->mapToGlobal(QPoint(0, 0)));
    release(grabbing, global - QPointF(grabbing->mapToGlobal(QPoint(0, 0))), button);
}

} // namespace dragtest
