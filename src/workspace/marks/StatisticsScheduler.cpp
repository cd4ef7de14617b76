/*
 * Chooses the scheduler for mark statistics and implements the default one with a Qt timer and the
 * global thread pool.
 */
#include "workspace/marks/StatisticsScheduler.h"

#include "platform/BackgroundTask.h"
#include "workspace/Workspace.h"

#include <QThreadPool>
#include <QTimer>

namespace {

// Returned by reference so that install can replace the pointer.
std::shared_ptr<StatisticsScheduler> &installed()
{
    static std::shared_ptr<StatisticsScheduler> scheduler;
    return scheduler;
}

} // namespace

// The reference is borrowed: use it at once, since a later install may destroy the scheduler
// behind it.
StatisticsScheduler &StatisticsScheduler::current()
{
    static PooledStatisticsScheduler pooled;
    if (const auto &scheduler = installed())
        return *scheduler;
    return pooled;
}

void StatisticsScheduler::install(std::shared_ptr<StatisticsScheduler> scheduler)
{
    installed() = std::move(scheduler);
}

void PooledStatisticsScheduler::wait(std::chrono::milliseconds delay, QObject *context, std::function<void()> then)
{
    QTimer::singleShot(delay, context, std::move(then));
}

void PooledStatisticsScheduler::run(StatisticsJob job, QObject *context, std::function<void(Measurements)> done)
{
    // The closure owns the job, which keeps its volume alive until the walk ends.
    runInBackground(
        QThreadPool::globalInstance(), context, [job = std::move(job)] { return MeasurementSession::computeStatistics(job); },
        std::move(done));
}
