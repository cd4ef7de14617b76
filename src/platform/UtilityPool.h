#pragma once

// Background utility work (re-indexing, rebuilding the catalogue) runs on a
// thread of its own at a lower priority than the viewer's. An unprivileged
// thread may lower its priority but never raise it again, so such work is
// kept apart from the shared pool.

class QThreadPool;

// The one-thread pool for utility work, made on first use and never destroyed.
QThreadPool *utilityPool();

// Lowers the calling thread's priority to the utility level; a thread already
// at that level or lower is left as it is.
void lowerThreadPriority();
