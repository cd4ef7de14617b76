#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

// Runs work on a pool and hands its result to `done` on the context's thread.
// The watcher is a child of the context, so a result that arrives after the
// context is gone is dropped. (A QFuture continuation with a context object
// does not survive the context's destruction in Qt 6.4.) Work that throws
// delivers nothing: an exception must never surface in the context's event
// loop, so work catches what it expects and turns it into its result. The
// result is moved to `done`, never copied; the returned future only tells
// when the work has finished.
template <typename Work, typename Done>
QFuture<void> runInBackground(QThreadPool *pool, QObject *context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    static_assert(!std::is_void_v<Result>, "the work hands a result to done");
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         QFuture<Result> future = watcher->future();
                         if (future.resultCount() > 0)
                             done(future.takeResult());
                     });
    QFuture<Result> running = QtConcurrent::run(pool, std::move(work));
    watcher->setFuture(running);
    return QFuture<void>(running);
}
