#pragma once

// The capture of panes in the application's key window, through their
// snapshot anchors.

#include "workspace/ViewportCapture.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class WindowCapture final : public ViewportCapture
{
public:
    // Without an owner, the panes of whichever window is active. With one,
    // the panes of the owner's window: the window whose commands use this
    // capture, which is the key window when its command runs. It stays the
    // one searched while a modal dialog of the command is up or has just
    // closed, when no window is active until the window system gives the
    // focus back.
    explicit WindowCapture(QWidget *owner = nullptr);

    Grab find(Workspace &workspace, Pane pane) override;
    std::optional<QSizeF> paneSize(Workspace &workspace, Pane pane) override;

    // The image as 8-bit RGBA rows, alpha 255: what the window shows over
    // nothing.
    static Bitmap bitmapOf(const QImage &image);

private:
    // The window searched; null when there is none.
    QWidget *window() const;

    bool owned_ = false;
    QPointer<QWidget> owner_;
};
