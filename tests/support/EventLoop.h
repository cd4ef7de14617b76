#pragma once

// Running the main loop from a test until something happened, for results
// that arrive through queued calls, watchers and timers.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace testloop {

// Processes events until `done` answers true; false when `milliseconds`
// passed first. The default is generous: it only bounds a test that fails,
// and a loaded two-core machine may take seconds to run a pool task.
inline bool spinUntil(const std::function<bool()> &done, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Processes events for `milliseconds`, at least once.
inline void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (timer.elapsed() < milliseconds);
}

} // namespace testloop
