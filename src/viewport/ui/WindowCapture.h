#pragma once

// The capture of panes in the application's key window, through their
// snapshot anchors.

#include "workspace/ViewportCapture.h"

#include <QImage>

class WindowCapture final : public ViewportCapture
{
public:
    Grab find(Workspace &workspace, Pane pane) override;
    std::optional<QSizeF> paneSize(Workspace &workspace, Pane pane) override;

    // The image as 8-bit RGBA rows, alpha 255: what the window shows over
    // nothing.
    static Bitmap bitmapOf(const QImage &image);
};
