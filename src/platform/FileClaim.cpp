/*
 * Counts, path by path, the living claims that hold a file, in one process-wide table behind a
 * mutex. hold enters a path once per claim; the destructor takes the claim's paths out again and,
 * unless keep was called, hands the files it made that no other claim holds to the discard
 * function. That function, like the one given to removeUnclaimed, runs with the mutex locked, so
 * no hold can slip in between the check and the removal.
 */
#include "platform/FileClaim.h"

#include "platform/FileSystem.h"

#include <QHash>

#include <mutex>

#include <unistd.h>

namespace {

// Every file held by a living claim, with the number of claims that hold it.
struct Register {
    std::mutex mutex;
    QHash<QString, int> holders;
};

Register &claims()
{
    static Register shared;
    return shared;
}

} // namespace

FileClaim::FileClaim(Discard discard) : discard_(std::move(discard)) {}

FileClaim::~FileClaim()
{
    {
        Register &shared = claims();
        const std::lock_guard lock(shared.mutex);
        for (const QString &path : std::as_const(held_)) {
            const auto found = shared.holders.find(path);
            // The entry goes at zero, since isClaimed tests for presence and not for the count.
            if (found != shared.holders.end() && --*found == 0)
                shared.holders.erase(found);
        }
        // Another claim that found one of these files meanwhile holds it
        // now, and it stays.
        QSet<QString> unclaimed;
        if (!kept_)
            for (const QString &path : std::as_const(made_))
                if (!shared.holders.contains(path))
                    unclaimed.insert(path);
        if (!unclaimed.isEmpty() && discard_)
            discard_(unclaimed);
    }
    if (!marker_.isEmpty())
        ::unlink(FileSystem::encodedPath(marker_).constData());
}

void FileClaim::hold(const QString &path, bool made)
{
    // Comes before the early return, so a path first held as found and later as made still counts
    // as made.
    if (made)
        made_.insert(path);
    if (held_.contains(path))
        return;
    held_.insert(path);
    Register &shared = claims();
    const std::lock_guard lock(shared.mutex);
    ++shared.holders[path];
}

bool FileClaim::isClaimed(const QString &path)
{
    Register &shared = claims();
    const std::lock_guard lock(shared.mutex);
    return shared.holders.contains(path);
}

void FileClaim::removeUnclaimed(const QSet<QString> &paths, const Discard &remove)
{
    Register &shared = claims();
    const std::lock_guard lock(shared.mutex);
    QSet<QString> unclaimed;
    for (const QString &path : paths)
        if (!shared.holders.contains(path))
            unclaimed.insert(path);
    if (!unclaimed.isEmpty())
        remove(unclaimed);
}
