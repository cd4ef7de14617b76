/*
 * Checks that work handed to a thread pool runs off the calling thread and that its result comes
 * back on the context object's thread through the event loop. Nothing may be delivered when the
 * context has been destroyed or the work has thrown.
 */
#include "platform/BackgroundTask.h"

#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace {

void processEventsFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Gives up after 30 s and then evaluates the condition once more, so the return value tells
// success from a timeout.
template <typename Condition>
bool processEventsUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(RunInBackground, MovesTheResultToTheContextThread)
{
    dicomtest::ensureCoreApplication();
    QObject context;
    QThread *workThread = nullptr;
    QThread *doneThread = nullptr;
    std::unique_ptr<int> delivered; // move-only: a copy would not compile
    runInBackground(
        QThreadPool::globalInstance(), &context,
        [&workThread] {
            workThread = QThread::currentThread();
            return std::make_unique<int>(42);
        },
        [&](std::unique_ptr<int> result) {
            doneThread = QThread::currentThread();
            delivered = std::move(result);
        });
    ASSERT_TRUE(processEventsUntil([&] { return delivered != nullptr; }));
    EXPECT_EQ(*delivered, 42);
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_NE(workThread, QThread::currentThread());
}

TEST(RunInBackground, DeliversNothingOnceTheContextIsGoneOrWhenTheWorkThrew)
{
    dicomtest::ensureCoreApplication();
    bool late = false;
    auto gone = std::make_unique<QObject>();
    QFuture<void> dropped = runInBackground(
        QThreadPool::globalInstance(), gone.get(), [] { return 1; }, [&late](int) { late = true; });
    // This thread has not processed events since the start, so a result that is already finished
    // still cannot have been delivered before the context goes.
    gone.reset();
    dropped.waitForFinished();

    QObject context;
    bool thrown = false;
    QFuture<void> failed = runInBackground(
        QThreadPool::globalInstance(), &context,
        []() -> int { throw std::runtime_error("unreadable"); }, [&thrown](int) { thrown = true; });
    try {
        failed.waitForFinished();
    } catch (const std::exception &) {
        // waiting may rethrow; the context's event loop must not
    }
    // Both checks expect silence, which means something only after the event loop has had time to
    // deliver.
    processEventsFor(100);
    EXPECT_FALSE(late);
    EXPECT_FALSE(thrown);
}

} // namespace
