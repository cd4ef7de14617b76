#include "render/RayWorkerPool.h"

#include <QThreadPool>

#include <latch>
#include <mutex>

namespace {

// Made on first use and never destroyed: renders may still be waiting for
// their workers while the process winds down.
QThreadPool *rayPool()
{
    static QThreadPool *pool = new QThreadPool;
    return pool;
}

// Two renders at once share the pool; the pool grows so that neither waits
// for the other's workers to finish before its own start.
void reserveThreads(int count)
{
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    QThreadPool *pool = rayPool();
    const int wanted = pool->activeThreadCount() + count;
    if (pool->maxThreadCount() < wanted)
        pool->setMaxThreadCount(wanted);
}

} // namespace

void runRayWorkers(int n, const std::function<void(int)> &body)
{
    if (n <= 1) {
        body(0);
        return;
    }
    std::latch done(n - 1);
    reserveThreads(n - 1);
    for (int k = 1; k < n; ++k)
        rayPool()->start([&body, &done, k] {
            body(k);
            done.count_down();
        });
    body(0);
    done.wait();
}
