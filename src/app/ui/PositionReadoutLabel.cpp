#include "app/ui/PositionReadoutLabel.h"

#include "app/PositionReadout.h"
#include "workspace/Workspace.h"

PositionReadoutLabel::PositionReadoutLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAccessibleName(QStringLiteral("Cursor position"));
    hide();
}

Workspace *PositionReadoutLabel::followed() const
{
    return active_;
}

void PositionReadoutLabel::follow(Workspace &workspace)
{
    shown_ = &workspace;
    bind();
}

void PositionReadoutLabel::bind()
{
    for (const QMetaObject::Connection &connection : connections_)
        disconnect(connection);
    connections_.clear();
    active_ = shown_ ? &shown_->activeWorkspace() : nullptr;
    if (shown_ && shown_ != active_)
        // A change of the active slot is a grid change of the shown workspace.
        connections_.push_back(connect(shown_, &Workspace::gridChanged, this, &PositionReadoutLabel::bind));
    if (active_) {
        connections_.push_back(connect(active_, &Workspace::viewChanged, this, &PositionReadoutLabel::refresh));
        connections_.push_back(connect(active_, &Workspace::imageChanged, this, &PositionReadoutLabel::refresh));
        // The focused pane, and for the shown workspace its active slot.
        connections_.push_back(connect(active_, &Workspace::gridChanged, this, &PositionReadoutLabel::bind));
        // A slot that ends: hidden now, bound again once its owner settled.
        connections_.push_back(connect(active_, &QObject::destroyed, this, [this] {
            hide();
            QMetaObject::invokeMethod(this, &PositionReadoutLabel::bind, Qt::QueuedConnection);
        }));
    }
    refresh();
}

void PositionReadoutLabel::refresh()
{
    const std::optional<QString> text = active_ ? positionReadout(*active_) : std::nullopt;
    if (text)
        setText(*text);
    hasReadout_ = text.has_value();
    setVisible(hasReadout_ && room_);
}

void PositionReadoutLabel::setRoom(bool room)
{
    room_ = room;
    setVisible(hasReadout_ && room_);
}
