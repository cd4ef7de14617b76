/*
 * Translates Qt's pointer, wheel and window events into calls on a PaneInputController and shows
 * its answers as the cursor, the event's acceptance and a context menu. Presses go through
 * press(), which counts clicks and remembers the mapped button, so that later moves and the
 * release reach the same gesture. Hiding, reparenting or deactivating the window ends a running
 * gesture and clears that button. The controller works through a shared port, which the destructor
 * may keep alive past the widget to finish a measurement drag.
 */
#include "viewport/ui/ViewportInputView.h"

#include "viewport/WorkspaceInputPort.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

// By default Qt reports the Command key as ControlModifier on macOS, so this one test means
// Command there and Ctrl elsewhere.
PaneInputController::Modifiers modifiersOf(Qt::KeyboardModifiers modifiers)
{
    return {.command = modifiers.testFlag(Qt::ControlModifier), .option = modifiers.testFlag(Qt::AltModifier)};
}

} // namespace

// The controller receives a raw pointer to the port, so port_ must be built before it and
// destroyed after it; the order of the members in the class gives both.
ViewportInputView::ViewportInputView(std::shared_ptr<PaneInputPort> port, QWidget *parent,
                                     PaneInputController::Preferences preferences)
    : QWidget(parent), port_(std::move(port)), controller_(port_.get(), std::move(preferences))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends moves only while a button is down, and the hover cursor would not
    // follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The press would bring Qt's context event on X11; the mouse map decides
    // at the release instead.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

ViewportInputView *ViewportInputView::forWorkspace(Workspace *workspace, QWidget *parent)
{
    return new ViewportInputView(std::make_shared<WorkspaceInputPort>(workspace), parent);
}

ViewportInputView::~ViewportInputView()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    // A pane deleted under a gesture is not hidden first: its mark being
    // drawn must not stay behind, of no size, in the workspace. Ending it
    // tells every view of the workspace, and the pane's neighbours may be
    // half destroyed with it now, so it ends on the next turn of the event
    // loop, unless another gesture has taken its place by then.
    const std::optional<MeasurementDrag> drag = controller_.endInteractionsButTheMark();
    if (!drag)
        return;
    // The port holds its workspace weakly and says when it is gone.
    QTimer::singleShot(0, QCoreApplication::instance(), [port = port_, drag] {
        // The widget is gone when this runs, so the lambda owns a share of the port and a copy of
        // the drag. exists() is asked first, before the drag is read or ended.
        if (port->exists() && port->measurementDrag() == drag)
            port->endMeasurementDrag();
    });
}

void ViewportInputView::setInputs(PaneInputController::Inputs inputs)
{
    // No mouse event comes when the inputs change under a resting pointer, so the hover is worked
    // out again from the global cursor position when update() returns true.
    if (controller_.update(std::move(inputs)) && underMouse()) {
        controller_.hover(mapFromGlobal(QCursor::pos()));
        applyCursor();
    }
}

int ViewportInputView::buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::BackButton:
        return 3;
    case Qt::ForwardButton:
        return 4;
    default:
        return -1;
    }
}

// Counts a run of presses by comparing each with the one before it, not with the first. With an
// interval of 400 ms, presses of one button on one spot at 0, 300 and 600 ms count 1, 2 and 3;
// another button, a longer pause or a move beyond the drag distance starts again at 1.
int ViewportInputView::clickCount(QMouseEvent *event)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStyleHints *hints = QGuiApplication::styleHints();
    const QPointF moved = event->position() - lastPressPoint_;
    // lastPressTime_ is −1 until the first press, which therefore counts 1.
    const bool again = event->button() == lastPressButton_ && lastPressTime_ >= 0 &&
                       now - lastPressTime_ <= hints->mouseDoubleClickInterval() &&
                       std::hypot(moved.x(), moved.y()) <= hints->startDragDistance();
    clicks_ = again ? clicks_ + 1 : 1;
    lastPressTime_ = now;
    lastPressPoint_ = event->position();
    lastPressButton_ = event->button();
    return clicks_;
}

void ViewportInputView::press(QMouseEvent *event)
{
    lastPressStamp_ = event->timestamp();
    const int button = buttonNumber(event->button());
    const int count = clickCount(event);
    if (button == 0) {
        setFocus(Qt::MouseFocusReason);
        controller_.leftPress(event->position(), count, modifiersOf(event->modifiers()));
    } else if (PaneInputController::handlesButton(button)) {
        // A second mapped press takes over the moves from the first, as one active button is
        // remembered at a time.
        activeButton_ = button;
        controller_.buttonPress(button, event->position());
    }
    applyCursor();
    event->accept();
}

void ViewportInputView::mousePressEvent(QMouseEvent *event)
{
    press(event);
}

void ViewportInputView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The count is ours: this event stands for the second press only when
    // that press did not arrive by itself.
    if (event->timestamp() == lastPressStamp_) {
        // Equal stamps mean press() has already counted this press and started its gesture.
        // Running it again would turn a double click into a count of three.
        event->accept();
        return;
    }
    press(event);
}

void ViewportInputView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    // The left button goes first: while it is held together with a mapped button, moves reach the
    // left gesture alone.
    if (event->buttons().testFlag(Qt::LeftButton))
        controller_.leftDrag(p);
    else if (activeButton_ > 0)
        controller_.buttonDrag(activeButton_, p);
    else
        controller_.mouseMoved(p);
    applyCursor();
    event->accept();
}

void ViewportInputView::mouseReleaseEvent(QMouseEvent *event)
{
    const int button = buttonNumber(event->button());
    const QPointF p = event->position();
    if (button == 0) {
        controller_.leftRelease(p);
    } else if (PaneInputController::handlesButton(button)) {
        // Releasing a button that is not the active one leaves the active gesture running: with 2
        // active, a release of 1 keeps the moves going to 2.
        if (button == activeButton_)
            activeButton_ = -1;
        const bool menu = controller_.buttonRelease(button, p);
        applyCursor();
        if (menu)
            showMenu(p);
    }
    applyCursor();
    event->accept();
}

void ViewportInputView::wheelEvent(QWheelEvent *event)
{
    PaneInputController::Wheel wheel;
    // Pixel deltas are passed on as they are and marked precise. Otherwise the angle is turned
    // into wheel notches: Qt gives eighths of a degree and 120 make a notch of 15°, so 240 becomes
    // 2 and a fine wheel's 30 becomes 0.25.
    if (!event->pixelDelta().isNull()) {
        wheel.dx = event->pixelDelta().x();
        wheel.dy = event->pixelDelta().y();
        wheel.precise = true;
    } else {
        wheel.dx = event->angleDelta().x() / 120.0;
        wheel.dy = event->angleDelta().y() / 120.0;
    }
    wheel.inverted = event->inverted();
    // An ignored wheel event travels on to the parent widget, so what the controller does not use
    // can still scroll something behind.
    if (controller_.wheel(wheel))
        event->accept();
    else
        event->ignore();
}

void ViewportInputView::showMenu(QPointF p)
{
    const PaneInputController::Menu model = controller_.menuAt(p);
    // Copy alone opens no menu; it is added beside one of the other two entries.
    if (!model.paste && !model.clearFusion)
        return;
    if (menu_)
        menu_->close();
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed; menu_
    // then becomes null by itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (model.clearFusion)
        connect(menu->addAction(QStringLiteral("Clear Fusion")), &QAction::triggered, this,
                [this] { controller_.clearFusion(); });
    if (model.copy)
        connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, this,
                [this] { controller_.copyPicked(); });
    if (model.paste) {
        QAction *paste = menu->addAction(QStringLiteral("Paste"));
        paste->setEnabled(model.pasteEnabled);
        connect(paste, &QAction::triggered, this, [this] { controller_.pastePicked(); });
    }
    menu_ = menu;
    menu->popup(mapToGlobal(p.toPoint()));
}

void ViewportInputView::applyCursor()
{
    switch (controller_.cursor()) {
    case PaneInputController::Cursor::arrow:
        setCursor(Qt::ArrowCursor);
        break;
    case PaneInputController::Cursor::openHand:
        setCursor(Qt::OpenHandCursor);
        break;
    case PaneInputController::Cursor::closedHand:
        setCursor(Qt::ClosedHandCursor);
        break;
    }
}

void ViewportInputView::watchWindow()
{
    QWidget *top = window();
    if (watchedWindow_ == top)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    // A layer without a parent is its own window and gets no filter on itself.
    if (top && top != this)
        top->installEventFilter(this);
}

void ViewportInputView::hideEvent(QHideEvent *event)
{
    // The release may never reach a hidden widget. The gesture ends here, and a button left active
    // would make later plain moves drag.
    controller_.endInteractions();
    activeButton_ = -1;
    applyCursor();
    QWidget::hideEvent(event);
}

void ViewportInputView::showEvent(QShowEvent *event)
{
    // Moving an ancestor to another window sends this widget no ParentChange of its own, so the
    // window is checked again at every show.
    watchWindow();
    QWidget::showEvent(event);
}

bool ViewportInputView::event(QEvent *event)
{
    // ParentAboutToChange arrives while the layer is still in its old place, so the gesture ends
    // there; at ParentChange window() already names the new window.
    if (event->type() == QEvent::ParentAboutToChange) {
        controller_.endInteractions();
        activeButton_ = -1;
    } else if (event->type() == QEvent::ParentChange) {
        watchWindow();
    }
    return QWidget::event(event);
}

bool ViewportInputView::eventFilter(QObject *watched, QEvent *event)
{
    // The window is only observed: the event goes on to it after the gesture has ended.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowDeactivate) {
        controller_.endInteractions();
        activeButton_ = -1;
        applyCursor();
    }
    return QWidget::eventFilter(watched, event);
}
