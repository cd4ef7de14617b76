/*
 * Watches the wheel and mouse events of the whole application while it is visible and lets input_
 * decide which to consume. The widget takes no mouse events itself: showing it installs it as a
 * filter on qApp, hiding or destroying it removes the filter. For each relevant event
 * eventFilter() collects the window, focus and preference state, converts the position to its own
 * points, and acts on the outcome.
 */
#include "viewport/ui/ExportPanSurface.h"

#include "preferences/StationPreferences.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

namespace exportpansurface {

bool isTextField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

ExportPanInput::Kind kindOf(const QEvent &event)
{
    using Kind = ExportPanInput::Kind;
    switch (event.type()) {
    case QEvent::Wheel:
        return Kind::wheel;
    // Qt sends a double click in place of the second press, so it has to count as a press too.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto &mouse = static_cast<const QMouseEvent &>(event);
        if (mouse.button() == Qt::LeftButton)
            return Kind::leftPress;
        return mouse.button() == Qt::MiddleButton ? Kind::middlePress : Kind::other;
    }
    case QEvent::MouseMove:
        // A move is not caused by a button, so the held buttons are tested here, whereas press and
        // release name the one that changed.
        return static_cast<const QMouseEvent &>(event).buttons() & Qt::MiddleButton ? Kind::middleMove : Kind::other;
    case QEvent::MouseButtonRelease:
        return static_cast<const QMouseEvent &>(event).button() == Qt::MiddleButton ? Kind::middleRelease
                                                                                    : Kind::other;
    default:
        return Kind::other;
    }
}

} // namespace exportpansurface

ExportPanSurface::ExportPanSurface(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

ExportPanSurface::~ExportPanSurface()
{
    stopFiltering();
}

void ExportPanSurface::startFiltering()
{
    if (filtering_ || !qApp)
        return;
    qApp->installEventFilter(this);
    filtering_ = true;
}

void ExportPanSurface::stopFiltering()
{
    // Comes before the early return, so a drag in progress is forgotten even if no filter is
    // installed.
    input_.reset();
    if (!filtering_)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    filtering_ = false;
}

void ExportPanSurface::showEvent(QShowEvent *)
{
    startFiltering();
}

void ExportPanSurface::hideEvent(QHideEvent *)
{
    stopFiltering();
}

void ExportPanSurface::changeEvent(QEvent *event)
{
    // Moved into another window: a drag of the old one ends there.
    if (event->type() == QEvent::ParentChange)
        input_.reset();
    QWidget::changeEvent(event);
}

bool ExportPanSurface::inOwnWindow(QObject *watched) const
{
    const QWidget *own = window();
    // An application filter sees an event at the native window as well as at the widgets in it, so
    // both kinds of receiver are matched.
    if (auto *widget = qobject_cast<QWidget *>(watched))
        return widget->window() == own;
    if (auto *handle = qobject_cast<QWindow *>(watched))
        return handle == own->windowHandle();
    return false;
}

bool ExportPanSurface::eventFilter(QObject *watched, QEvent *event)
{
    const ExportPanInput::Kind kind = exportpansurface::kindOf(*event);
    // Leaves early because this runs for every event the application delivers to its objects on
    // this thread.
    if (kind == ExportPanInput::Kind::other || !isVisible())
        return false;
    ExportPanInput::Setting setting;
    setting.sameWindow = inOwnWindow(watched);
    setting.activeWindow = QApplication::activeWindow() == window();
    setting.modalUp = QApplication::activeModalWidget() != nullptr;
    QWidget *focused = QApplication::focusWidget();
    setting.textFieldFocused = focused && exportpansurface::isTextField(focused);
    if (kind == ExportPanInput::Kind::wheel)
        setting.natural = StationPreferences::current().natural;

    ExportPanInput::Event input;
    input.kind = kind;
    // Valid because the kinds that get this far come from mouse and wheel events only, and both
    // derive from QSinglePointEvent. A new kind in kindOf() must keep to that.
    const auto *pointer = static_cast<const QSinglePointEvent *>(event);
    // The event's local position belongs to the watched object, so the global one is mapped: with
    // this widget's corner at (100, 50), a global (130, 90) becomes (30, 40).
    input.position = mapFromGlobal(pointer->globalPosition());
    input.inside = QRectF(rect()).contains(input.position);
    if (kind == ExportPanInput::Kind::wheel) {
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        input.pixelDelta = wheel->pixelDelta().y();
        input.angleDelta = wheel->angleDelta().y();
        input.inverted = wheel->inverted();
    }
    const ExportPanInput::Outcome outcome = input_.handle(input, setting);
    if (outcome.clearTextFocus && focused)
        focused->clearFocus();
    // True stops the event here, before its receiver gets it.
    return outcome.consumed;
}
