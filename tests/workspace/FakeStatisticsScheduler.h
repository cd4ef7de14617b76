#pragma once

// A statistics scheduler for tests: waits run on a clock the test advances,
// walks wait in a queue until the test finishes them (with the real
// computation). Installed for the lifetime of the object.

#include "workspace/marks/StatisticsScheduler.h"
#include "workspace/Workspace.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace workspacetest {

class FakeStatisticsScheduler final : public StatisticsScheduler
{
public:
    struct Walk {
        StatisticsJob job;
        QPointer<QObject> context;
        std::function<void(Measurements)> done;
    };

    // Every walk handed over, in order, also those finished since.
    std::vector<StatisticsJob> started;
    std::deque<Walk> running;
    std::size_t mostRunning = 0;

    void wait(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) override
    {
        timers_.push_back({now_ + delay, context, std::move(then)});
    }

    void run(StatisticsJob job, QObject *context, std::function<void(Measurements)> done) override
    {
        started.push_back(job);
        running.push_back({std::move(job), context, std::move(done)});
        mostRunning = std::max(mostRunning, running.size());
    }

    // Moves the clock on, firing the waits that come due, in time order.
    void advance(std::chrono::milliseconds step)
    {
        now_ += step;
        for (;;) {
            auto due = std::min_element(timers_.begin(), timers_.end(),
                                        [](const Timer &p, const Timer &q) { return p.due < q.due; });
            if (due == timers_.end() || due->due > now_)
                return;
            Timer timer = std::move(*due);
            timers_.erase(due);
            if (timer.context)
                timer.then();
        }
    }

    std::size_t waiting() const { return timers_.size(); }

    // Finishes the oldest walk; its result reaches the workspace unless the
    // workspace is gone.
    bool finishNext()
    {
        if (running.empty())
            return false;
        Walk walk = std::move(running.front());
        running.pop_front();
        Measurements result = MeasurementSession::computeStatistics(walk.job);
        if (walk.context)
            walk.done(std::move(result));
        return true;
    }

    void finishAll()
    {
        while (finishNext()) {
        }
    }

    // Lets every wait and walk run out, including restarts they cause.
    void settle()
    {
        for (int round = 0; round < 100 && (!timers_.empty() || !running.empty()); ++round) {
            advance(std::chrono::milliseconds(1000));
            finishAll();
        }
    }

private:
    struct Timer {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Timer> timers_;
};

// Installs a fake scheduler for a test's lifetime.
struct InstalledScheduler {
    std::shared_ptr<FakeStatisticsScheduler> fake = std::make_shared<FakeStatisticsScheduler>();
    InstalledScheduler() { StatisticsScheduler::install(fake); }
    ~InstalledScheduler() { StatisticsScheduler::install(nullptr); }
    InstalledScheduler(const InstalledScheduler &) = delete;
    InstalledScheduler &operator=(const InstalledScheduler &) = delete;
    FakeStatisticsScheduler *operator->() const { return fake.get(); }
};

} // namespace workspacetest
