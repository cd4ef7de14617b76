#pragma once

// A saved workspace with every kind of value set away from its default: a
// window in a 2 × 4 comparison with assigned slots 0 and 7, an oblique tab
// and an export tab with its plan. The coder's tests and the fuzzer's seeds
// start from it.

#include "workspace/SavedWorkspace.h"

namespace savedworkspacesample {

savedworkspace::ViewState fullView();
BatchPlan::Saved fullPlan();
// A pane with defaults that the workspace can hold, focused on a pane.
savedworkspace::SavedPane leaf(Pane focused);
savedworkspace::Session fullSession();

} // namespace savedworkspacesample
