#pragma once

// The surface behind a preview pane of the export tab that turns the wheel
// and middle-button drags over the pane into the pane's scroll and pan
// reactions (ExportPanInput). It sees the events before any widget does,
// through an event filter on the application, installed only while the
// surface is shown in a window and removed when it leaves it or goes. The
// surface itself takes no pointer events and paints nothing.

#include "viewport/ExportPanInput.h"

#include <QWidget>

class ExportPanSurface final : public QWidget
{
    Q_OBJECT

public:
    explicit ExportPanSurface(QWidget *parent = nullptr);
    ~ExportPanSurface() override;

    void setScroll(std::function<void(float)> scroll) { input_.scroll = std::move(scroll); }
    void setPan(std::function<void(double, double)> pan) { input_.pan = std::move(pan); }
    bool filtering() const { return filtering_; }
    bool dragging() const { return input_.dragging(); }

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startFiltering();
    void stopFiltering();
    // Whether the event was sent to this surface's window or a widget in it.
    bool inOwnWindow(QObject *watched) const;

    ExportPanInput input_;
    bool filtering_ = false;
};
