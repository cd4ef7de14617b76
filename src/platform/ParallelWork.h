#pragma once

// Work over the items 0 … count-1, shared by helper tasks on a thread pool and
// the thread that joins it. The joining thread takes items too, so work
// started from a pool thread while every other thread is busy still finishes:
// nothing waits for a helper that cannot start. (QtConcurrent's blocking calls
// queue all their work on the pool and wait for it, which deadlocks as soon as
// every thread of the pool waits like that, for instance two loads on a
// two-core machine.) A helper that starts after the items are gone returns at
// once, without touching the work.

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>

class QThreadPool;

class ParallelWork
{
public:
    // Starts up to helpers tasks on the pool (none without a pool); work runs
    // on them and on the thread that joins.
    ParallelWork(QThreadPool *pool, std::size_t count, std::function<void(std::size_t)> work,
                 std::size_t helpers);
    // Hands out no further item and waits for those being worked on, so work
    // never outlives this object.
    ~ParallelWork();
    ParallelWork(const ParallelWork &) = delete;
    ParallelWork &operator=(const ParallelWork &) = delete;

    // Works on the items left on this thread, then waits for those the
    // helpers took. Rethrows the first exception thrown by work; items not
    // begun by then are skipped.
    void join();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// work(i) for every i below count, on the pool's threads and the calling one;
// returns once all are done, rethrowing the first exception of work.
void parallelFor(QThreadPool *pool, std::size_t count, const std::function<void(std::size_t)> &work);

// work(element) for every element of a random-access sequence, likewise.
template <typename Sequence, typename Work>
void parallelForEach(QThreadPool *pool, Sequence &sequence, Work work)
{
    parallelFor(pool, std::size(sequence), [&sequence, &work](std::size_t i) { work(sequence[i]); });
}
