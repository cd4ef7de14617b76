#pragma once

// How long the main thread went without running its events: a 16 ms timer
// on it, and the largest gap between two of its ticks (or between the start
// and the first tick). Made, started and read on the main thread.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

class MainThreadHeartbeat
{
public:
    MainThreadHeartbeat()
    {
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, [this] { largestGap_ = std::max(largestGap_, beat_.restart()); });
    }

    void start()
    {
        largestGap_ = 0;
        beat_.start();
        timer_.start();
    }

    void stop() { timer_.stop(); }

    // Runs the main thread's events until the timer ticks once more, then
    // stops it: work that blocked the thread and ended without giving the
    // timer another turn counts too.
    void stopAfterNextTick()
    {
        if (!timer_.isActive())
            return;
        QEventLoop loop;
        QObject::connect(&timer_, &QTimer::timeout, &loop, &QEventLoop::quit);
        loop.exec();
        timer_.stop();
    }

    // The largest gap in milliseconds.
    qint64 largestGap() const { return largestGap_; }

private:
    QTimer timer_;
    QElapsedTimer beat_;
    qint64 largestGap_ = 0;
};
