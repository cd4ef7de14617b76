/*
 * Hands out the indices 0 to count - 1 through one atomic counter to pool threads and to the
 * thread that calls join(). Each pool job shares ownership of the state, so one that starts after
 * the owner is gone finds no item left and touches nothing destroyed. The first exception recorded
 * ends the handing out and is rethrown by join().
 */
#include "platform/ParallelWork.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

struct ParallelWork::Shared {
    std::function<void(std::size_t)> work;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable settled;
    std::size_t busy = 0; // threads inside take(), under the mutex
    std::exception_ptr failure;

    // Takes items until none is left. Counted as busy before the first item
    // is taken, so whoever stops the work and then waits for nobody to be
    // busy knows that no item is being worked on any more.
    void take()
    {
        {
            const std::lock_guard lock(mutex);
            ++busy;
        }
        std::exception_ptr caught;
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                caught = std::current_exception();
                // Stops further items from being handed out; those other threads already hold
                // still run to their end.
                next.store(count);
                break;
            }
        }
        const std::lock_guard lock(mutex);
        if (caught && !failure)
            failure = caught;
        if (--busy == 0)
            settled.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(mutex);
        settled.wait(lock, [this] { return busy == 0; });
    }
};

ParallelWork::ParallelWork(QThreadPool *pool, std::size_t count, std::function<void(std::size_t)> work,
                           std::size_t helpers)
    : shared_(std::make_shared<Shared>())
{
    shared_->work = std::move(work);
    shared_->count = count;
    if (!pool)
        return;
    helpers = std::min(helpers, count);
    for (std::size_t k = 0; k < helpers; ++k)
        pool->start([shared = shared_] { shared->take(); });
}

ParallelWork::~ParallelWork()
{
    // Without a join(), items not yet taken are dropped and only those in progress are waited for.
    shared_->next.store(shared_->count);
    shared_->waitUntilIdle();
}

void ParallelWork::join()
{
    // The caller works too, so all items get done even if the pool has no free thread.
    shared_->take();
    shared_->waitUntilIdle();
    std::exception_ptr failure;
    {
        const std::lock_guard lock(shared_->mutex);
        failure = std::exchange(shared_->failure, nullptr);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void parallelFor(QThreadPool *pool, std::size_t count, const std::function<void(std::size_t)> &work)
{
    if (count == 0)
        return;
    if (!pool || count == 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    // The caller takes a share, so one helper fewer than items is enough: 10 items on 4 threads
    // give min(9, 4) = 4 helpers.
    const std::size_t helpers = std::min(count - 1, std::size_t(std::max(pool->maxThreadCount(), 1)));
    ParallelWork parallel(pool, count, work, helpers);
    parallel.join();
}
