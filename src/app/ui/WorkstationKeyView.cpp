/*
 * Turns key presses in the surrounding window into workspace commands, and gives the window's
 * menus the state and actions they need. Show, hide and parent events lead to followWindow() or
 * leaveWindow(), which attach this view to the top-level window's native handle and its menus, or
 * detach it. While attached, eventFilter() hands each key press on that handle to handleKey(),
 * which describes the situation, asks WorkstationKeys for a decision and runs it. update()
 * supplies the workspace and callbacks that all of this reads.
 */
#include "app/ui/WorkstationKeyView.h"

#include "app/ui/WorkstationMenus.h"
#include "pane/CTWindowLibrary.h"
#include "workspace/Workspace.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

WorkstationKeyView::WorkstationKeyView(QWidget *parent) : QWidget(parent)
{
    // Present in the window, never drawn, never in the way of the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keys arrive through the filter on the native window, so this view needs no focus and leaves
    // it with the pane or field that has it.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    setAccessibleName(QStringLiteral("Workstation keys"));
}

WorkstationKeyView::~WorkstationKeyView()
{
    leaveWindow();
}

void WorkstationKeyView::update(Binding binding)
{
    workspace_ = binding.shown;
    windowWorkspace_ = binding.windowWorkspace;
    ctWindows_ = binding.ctWindows;
    closeStudy_ = std::move(binding.closeStudy);
    isProvided_ = std::move(binding.isProvided);
    fileState_ = std::move(binding.fileState);
    // Emitted last, so that listeners already read the new binding, and on every update, even if
    // the file state is the same.
    Q_EMIT fileStateChanged();
}

Workspace *WorkstationKeyView::model() const
{
    return workspace_;
}

Workspace *WorkstationKeyView::windowWorkspace() const
{
    return windowWorkspace_;
}

CTWindowLibrary *WorkstationKeyView::ctWindows() const
{
    return ctWindows_;
}

bool WorkstationKeyView::isProvided(WorkCommand command) const
{
    // Without a predicate every command counts as provided.
    return !isProvided_ || isProvided_(command);
}

StudyFileState WorkstationKeyView::fileState() const
{
    return fileState_ && workspace_ ? fileState_() : StudyFileState{};
}

bool WorkstationKeyView::perform(const QString &title)
{
    if (!workspace_ || !hostWindow_ || sheetOpen(hostWindow_))
        return false;
    // Held weakly: the action may close the study and delete this view.
    WorkstationKeys::perform(title, *workspace_, windowWorkspace_, closeAction());
    return true;
}

std::function<void()> WorkstationKeyView::closeAction()
{
    // Held weakly: the action may close the study and delete this view.
    const QPointer<WorkstationKeyView> self(this);
    // The callback is looked up when the action runs, so a later update() takes effect; if the
    // view or the callback is gone, nothing happens.
    return [self] {
        if (self && self->closeStudy_)
            self->closeStudy_();
    };
}

bool WorkstationKeyView::sheetOpen(const QWidget *window)
{
    if (!window)
        return false;
    // The search covers nested children too, but only visible window-modal dialogs count; a
    // modeless one blocks neither keys nor commands.
    for (const QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

WorkstationKeyView::TextField WorkstationKeyView::textField(QWidget *widget)
{
    TextField field;
    // Focus may sit on an inner part of a field, so the walk goes up through the parents to the
    // first match, testing the window itself last. A combo box that is not editable does not
    // match, and the walk goes on above it.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *line = qobject_cast<QLineEdit *>(w)) {
            field.line = line;
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            field.line = spin->findChild<QLineEdit *>();
        } else if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) {
            field.line = combo->lineEdit();
        } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
            field.rich = rich;
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            field.plain = plain;
        }
        if (field || w->isWindow())
            break;
    }
    return field;
}

bool WorkstationKeyView::event(QEvent *event)
{
    // The screen enters a window when it is shown in it, and leaves it when
    // it is hidden by its parent (the launcher takes its place) or deleted.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        followWindow();
        break;
    case QEvent::Hide:
        // Minimising arrives as a spontaneous hide and keeps the attachment. So does hiding the
        // whole window, since the view still counts as visible relative to it.
        if (!event->spontaneous() && !isVisibleTo(window()))
            leaveWindow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void WorkstationKeyView::followWindow()
{
    QWidget *top = window();
    QWindow *handle = top && top != this ? top->windowHandle() : nullptr;
    // Several events can report the same window; returning here avoids a second filter and
    // registration.
    if (handle == monitored_ && top == hostWindow_)
        return;
    leaveWindow();
    // The old window is already left, so the view stays detached until a later event finds a
    // native handle and a visible view.
    if (!handle || !isVisibleTo(top))
        return;
    monitored_ = handle;
    hostWindow_ = top;
    handle->installEventFilter(this);
    if (WorkstationMenus *menus = WorkstationMenus::of(top))
        menus->registerHost(this);
}

void WorkstationKeyView::leaveWindow()
{
    if (monitored_)
        monitored_->removeEventFilter(this);
    if (hostWindow_)
        if (WorkstationMenus *menus = WorkstationMenus::of(hostWindow_))
            menus->unregisterHost(this);
    // Clearing both makes a repeated call do nothing, so followWindow() and the destructor call
    // this without checking.
    monitored_ = nullptr;
    hostWindow_ = nullptr;
}

bool WorkstationKeyView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == monitored_)
        return handleKey(static_cast<QKeyEvent &>(*event));
    return QWidget::eventFilter(watched, event);
}

bool WorkstationKeyView::handleKey(QKeyEvent &event)
{
    WorkstationKeys::KeyScene scene;
    // False once the window has a different native handle; the three tests below then stay false
    // too.
    scene.ownWindow = monitored_ && hostWindow_ && hostWindow_->windowHandle() == monitored_;
    scene.windowActive = scene.ownWindow && monitored_->isActive();
    scene.sheetOpen = scene.ownWindow && sheetOpen(hostWindow_);
    scene.textFocus = scene.ownWindow && bool(textField(hostWindow_->focusWidget()));
    WorkstationKeys::readModel(scene, workspace_);
    const WorkstationKeys::KeyInput input{event.key(), event.modifiers(), event.isAutoRepeat()};
    const WorkstationKeys::KeyAction action = WorkstationKeys::decide(input, scene);
    if (action == WorkstationKeys::KeyAction::pass)
        return false;
    const bool consumed = WorkstationKeys::run(action, *workspace_);
    if (consumed)
        event.accept();
    // True keeps the press from the widgets; if the command declines it, the focused widget still
    // receives it.
    return consumed;
}
