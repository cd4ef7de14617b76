#pragma once

// SIGTERM and SIGINT as a request to stop rather than a sudden end: long work
// that holds temporary patient files (an import's work folder, copies on
// their way into the store) unwinds through its stop token and removes them,
// then the program ends. No code runs inside a signal handler: the signals
// are blocked in every thread and taken by one waiting thread, which requests
// the stop and calls the given function. A second signal ends the program at
// once, as the signal would have without this.

#include <functional>
#include <stop_token>

namespace TerminationSignals {

// Call once, first thing in main, before any other thread exists (threads
// inherit the blocked signals). onRequest runs on the waiting thread.
void handle(std::function<void()> onRequest = {});

// Stopped once SIGTERM or SIGINT arrived (never before handle() was called).
std::stop_token token();

} // namespace TerminationSignals
