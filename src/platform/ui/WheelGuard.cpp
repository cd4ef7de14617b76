#include "platform/ui/WheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QScrollBar>
#include <QWidget>

namespace {

// Qt gives the wheel's focus before any filter sees the event: a control
// that takes focus from the wheel would count as chosen at its first notch.
void refuseWheelFocus(QWidget &widget)
{
    if (widget.focusPolicy() == Qt::WheelFocus)
        widget.setFocusPolicy(Qt::StrongFocus);
}

} // namespace

WheelGuard::WheelGuard(QWidget &form) : QObject(&form)
{
    setObjectName(QStringLiteral("WheelGuard"));
}

void WheelGuard::install(QWidget &form)
{
    if (form.findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    auto *guard = new WheelGuard(form);
    guard->watch(form);
}

bool WheelGuard::isGuarded(const QWidget &widget)
{
    if (qobject_cast<const QScrollBar *>(&widget))
        return false;
    return qobject_cast<const QComboBox *>(&widget) || qobject_cast<const QAbstractSpinBox *>(&widget)
           || qobject_cast<const QAbstractSlider *>(&widget);
}

void WheelGuard::watch(QWidget &widget)
{
    // Installing again only moves the filter to the front: no widget sees it twice.
    widget.installEventFilter(this);
    if (isGuarded(widget)) {
        refuseWheelFocus(widget);
        if (QWidget *proxy = widget.focusProxy())
            refuseWheelFocus(*proxy);
    }
    for (QObject *child : widget.children())
        if (child->isWidgetType())
            watch(*static_cast<QWidget *>(child));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished: {
        // A child is announced while it is still being made (added) and again
        // once whole (polished): only then does it show what kind it is.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child && child->isWidgetType())
            watch(*static_cast<QWidget *>(child));
        break;
    }
    case QEvent::Wheel: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && isGuarded(*widget) && !widget->hasFocus()) {
            // Ignored, the event goes on to the parents: the column scrolls.
            event->ignore();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
