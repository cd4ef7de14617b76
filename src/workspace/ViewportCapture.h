#pragma once

// How the workspace takes the pixels of a pane as the screen shows it: the
// window's capture in the application (viewport/ui/WindowCapture.h), a
// scripted one in tests.

#include "dicom/Bitmap.h"
#include "pane/Pane.h"

#include <QSizeF>

#include <functional>
#include <optional>

class Workspace;

class ViewportCapture
{
public:
    // Takes the image of the pane found; throws ImportError with the message
    // to show when it cannot.
    using Grab = std::function<Bitmap()>;

    virtual ~ViewportCapture() = default;

    // The pane of the workspace as the key window shows it: the grab of its
    // pixels, or an empty function when the window has no visible pane of
    // that workspace and kind.
    virtual Grab find(Workspace &workspace, Pane pane) = 0;
    // The size in points of that pane as the key window shows it now; none
    // when it is not visible there (or the capture cannot tell).
    virtual std::optional<QSizeF> paneSize(Workspace &, Pane) { return std::nullopt; }
};
