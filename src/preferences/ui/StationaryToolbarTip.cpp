/*
 * Feeds events into a TipTracker and makes the timer, the application-wide event filter and the
 * panel follow the state it reports. Handlers tell the tracker what happened and then call
 * apply(), the one place where a state takes effect. The control's own hover events begin a rest;
 * once the state is no longer idle, the application filter also brings moves, clicks, keys and
 * scrolling elsewhere. The timer takes the same path through showIfDue().
 */
#include "preferences/ui/StationaryToolbarTip.h"

#include "preferences/ui/WorkstationStyle.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

StationaryToolbarTip::StationaryToolbarTip(QWidget *control, const QString &text)
    : StationaryToolbarTip(control, text, {})
{
}

StationaryToolbarTip::StationaryToolbarTip(QWidget *control, const QString &text,
                                           TipTracker::Environment environment)
    : QObject(control), control_(control), text_(text), tracker_(completed(std::move(environment)))
{
    // The default clock reads elapsed(), which has no defined value until the timer is started.
    clock_.start();
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // A coarse timer may be off by 5% of its interval, which is 50 ms in a second.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &StationaryToolbarTip::showIfDue);
    if (control) {
        // Hover events reach the control even without mouse tracking.
        control->setAttribute(Qt::WA_Hover);
        control->installEventFilter(this);
    }
}

StationaryToolbarTip::~StationaryToolbarTip()
{
    // qApp is null when the application object has gone before the control.
    if (filteringApplication_ && qApp)
        qApp->removeEventFilter(this);
    delete panel_;
}

TipTracker::Environment StationaryToolbarTip::completed(TipTracker::Environment environment)
{
    // Gaps are filled one by one, so a caller may replace just the clock. The default eligibility
    // reads the real cursor, not environment.pointer.
    if (!environment.now)
        environment.now = [this] { return clock_.elapsed(); };
    if (!environment.pointer)
        environment.pointer = [] { return QCursor::pos(); };
    if (!environment.eligible)
        environment.eligible = [this] { return isEligible(control_, QCursor::pos()); };
    return environment;
}

bool StationaryToolbarTip::isEligible(const QWidget *control, QPoint pointer)
{
    if (!control || !control->isVisible())
        return false;
    const QWidget *window = control->window();
    if (!window->isActiveWindow() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return false;
    // The visible region is in the control's own coordinates, hence the mapping; it leaves out
    // parts clipped by a parent.
    if (!control->visibleRegion().contains(control->mapFromGlobal(pointer)))
        return false;
    // Another window may cover this one at the pointer even while this one is active.
    return QApplication::topLevelAt(pointer) == window;
}

void StationaryToolbarTip::setText(const QString &text)
{
    // A panel already open keeps the old text, since its label is filled in openPanel().
    text_ = text;
}

void StationaryToolbarTip::setEnabled(bool enabled)
{
    tracker_.setEnabled(enabled);
    apply();
}

QWidget *StationaryToolbarTip::panel() const
{
    return panel_;
}

void StationaryToolbarTip::showIfDue()
{
    tracker_.showIfDue();
    apply();
}

bool StationaryToolbarTip::isInControlWindow(QObject *receiver) const
{
    if (!control_)
        return false;
    const QWidget *window = control_->window();
    // A mouse event passes the application filter first for the native window and then for the
    // widget. Both must count as inside, or a move over the control would end its own tip.
    if (receiver->isWidgetType())
        return static_cast<QWidget *>(receiver)->window() == window;
    if (receiver->isWindowType())
        return receiver == window->windowHandle();
    return false;
}

bool StationaryToolbarTip::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // While the application filter is installed, an event of the control comes through here twice,
    // once for each filter, so handling it must stand repetition.
    if (watched == control_) {
        switch (type) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            tracker_.refresh();
            apply();
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
        case QEvent::Hide:
            tracker_.stop();
            apply();
            break;
        default:
            break;
        }
    }
    // Everything else arrives through the application filter, present only
    // while a tip is pending or shown.
    if (filteringApplication_) {
        switch (type) {
        case QEvent::MouseMove:
            // A move in the control's window may rest again at a new point;
            // one in another window ends the tip.
            if (isInControlWindow(watched))
                tracker_.refresh();
            else
                tracker_.stop();
            apply();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            tracker_.stop();
            apply();
            break;
        case QEvent::WindowDeactivate:
            if (control_ && watched == control_->window()) {
                tracker_.stop();
                apply();
            }
            break;
        default:
            break;
        }
    }
    return false; // events always pass on unchanged
}

// Matches the filter, the timer and the panel to the tracker's state.
void StationaryToolbarTip::apply()
{
    const TipTracker::State state = tracker_.state();
    const bool wantsFilter = state != TipTracker::State::idle;
    // The flag records what was really done: the filter is not installed again on each event, and
    // the destructor knows whether to remove it.
    if (wantsFilter != filteringApplication_ && qApp) {
        if (wantsFilter)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
        filteringApplication_ = wantsFilter;
    }
    if (state == TipTracker::State::pending) {
        const qint64 remaining = tracker_.remainingDelay();
        // Restarted on each pass, because the event may have begun a new rest. With a delay of
        // 1000 ms and 400 already rested, it runs for 600. The cap also keeps a large value within
        // int.
        timer_->start(int(std::min<qint64>(remaining, TipTracker::delayMilliseconds)));
    } else {
        timer_->stop();
    }
    if (state == TipTracker::State::shown) {
        if (!panel_)
            openPanel();
    } else {
        closePanel();
    }
}

void StationaryToolbarTip::openPanel()
{
    if (!control_)
        return;
    auto *panel = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                                           | Qt::WindowTransparentForInput);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    // A window without a parent would take the application's palette instead of the control's.
    panel->setPalette(control_->palette());
    auto *label = new QLabel(text_, panel);
    // The default format guesses, and would treat a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(workstationFont(workstationCaption));
    label->setForegroundRole(QPalette::WindowText);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(7, 4, 7, 4);
    layout->addWidget(label);

    const QRect control(control_->mapToGlobal(QPoint(0, 0)), control_->size());
    const QScreen *screen = control_->screen();
    // Without a screen the control's own rectangle serves as the bounds.
    const QRect visible = screen ? screen->availableGeometry() : control;
    panel->setGeometry(tipPanelFrame(control, label->sizeHint(), visible));
    panel->show();
    panel->raise();
    panel_ = panel;
}

void StationaryToolbarTip::closePanel()
{
    if (panel_)
        panel_->close(); // deleted on close
    // The closed panel is deleted later, through the event loop. Were the pointer kept until then,
    // apply() could take it for an open panel and not build the next one.
    panel_ = nullptr;
}
