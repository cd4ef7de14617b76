/*
 * Combines an icon face with an optional options button and reports clicks, long presses and
 * context menus as signals that carry the command. For a command with choices, an event filter on
 * the face feeds the press to longPress_ and runs a single-shot timer beside it; when the timer
 * elapses while the press still counts, the choices are requested. The two must be started and
 * ended together, which the filter and setAvailable() both do.
 */
#include "app/ui/CommandButton.h"

#include "app/ui/CommandIcon.h"
#include "preferences/ui/StationaryToolbarTip.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>

CommandButton::CommandButton(WorkCommand command, QWidget *parent) : QWidget(parent), command_(command)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    icon_ = new CommandIcon(iconName(command), this);
    icon_->setAccessibleName(rawValue(command));
    row->addWidget(icon_);
    connect(icon_, &QAbstractButton::clicked, this, [this] { Q_EMIT triggered(command_); });
    tip_ = new StationaryToolbarTip(icon_, help(command));

    // Without choices the options button and the timer stay null. The filter is installed only
    // past this point, so eventFilter() can use the timer without a check.
    if (!hasChoices())
        return;
    options_ = new CommandOptionsButton(rawValue(command), this);
    row->addWidget(options_);
    connect(options_, &QAbstractButton::clicked, this, [this] { Q_EMIT choicesRequested(command_); });
    longPressTimer_ = new QTimer(this);
    longPressTimer_->setSingleShot(true);
    longPressTimer_->setInterval(LongPress::durationMilliseconds);
    connect(longPressTimer_, &QTimer::timeout, this, &CommandButton::longPressElapsed);
    icon_->installEventFilter(this);
    icon_->setContextMenuPolicy(Qt::DefaultContextMenu);
}

bool CommandButton::hasChoices() const
{
    return !toolChoices(command_).empty();
}

void CommandButton::setSelected(bool selected)
{
    icon_->setSelected(selected);
}

void CommandButton::setAvailable(bool available)
{
    icon_->setEnabled(available);
    if (options_)
        options_->setEnabled(available);
    // A press under way is dropped, so that its timer can't open the choices of a command that has
    // just become unavailable.
    if (!available) {
        longPress_.release();
        if (longPressTimer_)
            longPressTimer_->stop();
    }
}

void CommandButton::setAccessibleValue(const QString &value)
{
    icon_->setAccessibleValue(value);
}

bool CommandButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != icon_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && icon_->isEnabled()) {
            longPress_.press(mouse->position());
            longPressTimer_->start();
        }
        // The event still goes on to the face, which needs it for its ordinary click.
        break;
    }
    case QEvent::MouseMove:
        longPress_.move(static_cast<QMouseEvent *>(event)->position());
        // A move may disarm the press; the timer then has nothing left to wait for.
        if (!longPress_.isArmed())
            longPressTimer_->stop();
        break;
    case QEvent::MouseButtonRelease:
    // A face hidden during a press may never see the release, so hiding ends the press as well.
    case QEvent::Hide:
        longPress_.release();
        longPressTimer_->stop();
        break;
    case QEvent::ContextMenu:
        if (icon_->isEnabled()) {
            Q_EMIT contextMenuRequested(command_, static_cast<QContextMenuEvent *>(event)->globalPos());
            // Handled here, so the event goes no further.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CommandButton::longPressElapsed()
{
    if (!longPress_.fire())
        return;
    // The choices open while the button is still held; its release then
    // leaves the tool alone, as a click with the choices open does.
    icon_->setDown(false);
    Q_EMIT choicesRequested(command_);
}
