/*
 * Provides one shared pool with a single thread, so its jobs run one at a time, and lets a thread
 * lower its own priority to nice 10.
 */
#include "platform/UtilityPool.h"

#include <QThreadPool>

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

QThreadPool *utilityPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return pool;
}

void lowerThreadPriority()
{
    constexpr int utilityNice = 10;
    const pid_t thread = ::gettid();
    // getpriority() can return -1 as a valid nice value, so only errno tells a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, id_t(thread));
    if (errno == 0 && current < utilityNice)
        ::setpriority(PRIO_PROCESS, id_t(thread), utilityNice);
}
