#pragma once

#include <functional>

// Runs body(0) … body(n − 1) at once and returns when all have returned: the
// first on the calling thread, the others on the ray caster's own thread pool,
// so that a render started from a task of the shared pool never waits for a
// thread of that pool. The body must not throw.
void runRayWorkers(int n, const std::function<void(int)> &body);
