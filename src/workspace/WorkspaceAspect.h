#pragma once

// What a view of a workspace redraws after a write of one of its published
// properties; the workspace has one signal for each.
enum class WorkspaceAspect { image, view, grid, overlay, session };
