#pragma once

// A small PET/CT workspace for the tests that draw its panes with OpenGL:
// a 4 × 4 × 8 CT whose slice k holds k × 100 HU under a 800 / 400 window, and
// a PET of the same box at 8 of an emission window of 0 … 10, shown in grey.

#include "pane/Camera.h"
#include "support/gl/GLScenes.h"
#include "workspace/Workspace.h"

#include <memory>

namespace viewporttest {

// Station defaults in a temporary store, before any workspace reads them.
void useDefaultPreferences();

struct WorkspaceScene {
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    std::unique_ptr<Workspace> model;
};
WorkspaceScene petCTScene();

// An axial view of the box's middle through slice 3, width × height pixels
// over 4 mm.
Camera sliceCamera(int width, int height);

// The grey of a CT value under the 800 / 400 window.
constexpr int greyOf(float hu)
{
    return int((hu - 400) / 800 * 255 + 127.5f + 0.5f);
}

} // namespace viewporttest
