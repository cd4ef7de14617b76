#pragma once

// Where the statistics of marks wait and run. The workspace keeps the
// bookkeeping (one task per mark, cancellation, write-back) on the main
// thread; a scheduler only supplies the pause of a live request and the
// voxel walk off the main thread. The application uses the event loop and
// the shared thread pool; tests install one that runs on a clock they drive.

#include "measure/Measurements.h"
#include "measure/Region.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

class QObject;
struct Volume;

// One voxel walk: what Measurements::compute is handed.
struct StatisticsJob {
    std::shared_ptr<Volume> volume;
    Region region;
    bool peakAndMTV = true;
    float threshold = 0; // in the volume's stored unit
    std::stop_token stop;
};

class StatisticsScheduler
{
public:
    virtual ~StatisticsScheduler() = default;

    // Calls `then` on the main thread after `delay`, unless `context` is
    // gone by then.
    virtual void wait(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) = 0;
    // Runs the job off the main thread and hands the result to `done` on the
    // main thread, unless `context` is gone by then.
    virtual void run(StatisticsJob job, QObject *context, std::function<void(Measurements)> done) = 0;

    // The scheduler every workspace uses: the installed one, else the event
    // loop and the shared pool.
    static StatisticsScheduler &current();
    // Null restores the event loop and the shared pool.
    static void install(std::shared_ptr<StatisticsScheduler> scheduler);
};

// A timer on the event loop and the shared thread pool.
class PooledStatisticsScheduler final : public StatisticsScheduler
{
public:
    void wait(std::chrono::milliseconds delay, QObject *context, std::function<void()> then) override;
    void run(StatisticsJob job, QObject *context, std::function<void(Measurements)> done) override;
};
