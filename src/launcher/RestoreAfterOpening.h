#pragma once

// The quiet restore of a window's saved workspace after a study was opened
// from the launcher or reopened at start-up. (The toolbar's "Save Workspace"
// and "Restore Workspace" go through the command dispatch.) Headless.

#include <functional>

class StudyDatabase;
class Workspace;

// After the launcher or the start-up reopening applied a study: restores its
// saved workspace when there is one, puts a failure into the database's error
// (the "Study database" alert) and then shows the workstation. then runs
// last, also when the workspace is gone by then.
void restoreAfterOpening(Workspace &windowWorkspace, StudyDatabase &database, std::function<void()> then = {});
