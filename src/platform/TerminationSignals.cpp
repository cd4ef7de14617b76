/*
 * Turns SIGTERM and SIGINT into a stop request. handle() blocks both, then starts a detached
 * thread that takes them with sigwait(): the first stops the source behind token(), the second
 * ends the process.
 */
#include "platform/TerminationSignals.h"

#include <csignal>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace TerminationSignals {
namespace {

std::stop_source &source()
{
    static std::stop_source stop;
    return stop;
}

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void handle(std::function<void()> onRequest)
{
    const sigset_t set = terminationSet();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    (void)source(); // made before the waiting thread can reach it
    std::thread([set, onRequest = std::move(onRequest)] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        // Stopped before the callback runs, so onRequest already finds token() stopped.
        source().request_stop();
        if (onRequest)
            onRequest();
        // The second one ends the program as an unhandled signal would.
        if (sigwait(&set, &signal) != 0)
            return;
        ::signal(signal, SIG_DFL);
        // This thread inherited the block; while it lasts, raise() would only leave the signal
        // pending. _exit() is the fallback, with 143 for SIGTERM (15).
        const sigset_t again = terminationSet();
        pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }).detach();
}

std::stop_token token()
{
    return source().get_token();
}

} // namespace TerminationSignals
