/*
 * A transparent overlay that turns mouse input into either a click or a drag. Presses and
 * movements go to state_, which decides when a drag is due and with which payload; mouseMoveEvent
 * then encodes that payload and hands it to WorkstationDrag. While that drag is active, this
 * widget forwards its moves and the release to it instead of to state_.
 */
#include "browser/ui/WorkstationDragSource.h"

#include "browser/ui/WorkstationDrag.h"

#include <QMimeData>
#include <QMouseEvent>

WorkstationDragSource::WorkstationDragSource(QWidget *parent) : QWidget(parent)
{
    // Draws nothing and lets the view beneath show through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void WorkstationDragSource::setConfig(Config config)
{
    // The flags must be read before the next line moves the functions out of config.
    state_.setConfig(DragSourceState::Config{bool(config.click), bool(config.modifiedItem)});
    config_ = std::move(config);
}

void WorkstationDragSource::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        state_.press(event->scenePosition());
    else if (event->button() == Qt::RightButton)
        state_.rightPress(event->scenePosition());
}

void WorkstationDragSource::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    WorkstationDrag &drag = WorkstationDrag::instance();
    if (drag.isFrom(this)) {
        drag.move(event->globalPosition().toPoint());
        return;
    }
    // With both buttons held the left one counts, so only Alt then selects the modified payload.
    const bool rightButton = event->buttons().testFlag(Qt::RightButton) && !event->buttons().testFlag(Qt::LeftButton);
    const bool modified = rightButton || event->modifiers().testFlag(Qt::AltModifier);
    const auto choice = state_.move(event->scenePosition(), modified);
    if (!choice || !config_)
        return;
    const Encoder &encode = *choice == DragSourceState::Payload::modifiedItem ? config_->modifiedItem : config_->item;
    const std::optional<QByteArray> payload = encode ? encode() : std::nullopt;
    if (!payload)
        return; // the press stays pending: the next movement tries again
    state_.dragStarted();
    auto data = std::make_unique<QMimeData>();
    data->setData(config_->type, *payload);
    drag.begin(this, std::move(data), config_->operation, config_->name, event->globalPosition().toPoint());
}

void WorkstationDragSource::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    WorkstationDrag &drag = WorkstationDrag::instance();
    // Tested before the button, so a release that ends a drag is never also taken as a click.
    if (drag.isFrom(this)) {
        drag.release(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::RightButton) {
        state_.rightRelease();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // state_.release comes first in the condition so that state_ learns of the release even when
    // no click is configured.
    if (state_.release(rect().contains(event->position().toPoint())) && config_ && config_->click) {
        // The click may rebuild the owner and delete this overlay.
        const auto click = config_->click;
        // Runs from the local copy, which outlives config_ if the overlay is deleted; no member
        // may be used after this call.
        click();
    }
}
