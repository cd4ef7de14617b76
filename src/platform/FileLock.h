#pragma once

// An exclusive lock between processes, held on a lock file that exists only
// while it is held. The kernel's flock releases it with the process however
// that ends, so a crashed holder never blocks anyone; a lock file left by a
// crash is taken over by the next process. Whoever takes the lock checks that
// the file it locked is still the one at the path (a holder removes the file
// as it lets go), so two processes never both believe they hold it.

#include "platform/FileDescriptor.h"

#include <QString>

#include <chrono>

class FileLock
{
public:
    explicit FileLock(QString path) : path_(std::move(path)) {}
    ~FileLock() { unlock(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Waits up to wait for the lock; false with errno (EWOULDBLOCK when
    // another holder kept it) otherwise.
    bool lock(std::chrono::milliseconds wait);
    void unlock();

private:
    QString path_;
    FileDescriptor fd_;
};
