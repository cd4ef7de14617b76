#pragma once

// The last item of the status bar: the cursor readout of the active
// workspace of the shown workspace, hidden while that workspace has no
// volume or shows a reference series. Held weakly; it follows the view, the
// images, the focus and the active slot.

#include <QLabel>
#include <QPointer>

#include <vector>

class Workspace;

class PositionReadoutLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit PositionReadoutLabel(QWidget *parent = nullptr);

    void follow(Workspace &shown);
    Workspace *followed() const;
    // Whether there is a readout to show, and whether the bar has room for it.
    bool hasReadout() const { return hasReadout_; }
    void setRoom(bool room);

private:
    void bind();
    void refresh();

    bool hasReadout_ = false;
    bool room_ = true;

    QPointer<Workspace> shown_;
    QPointer<Workspace> active_;
    std::vector<QMetaObject::Connection> connections_;
};
