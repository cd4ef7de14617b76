#include "platform/FileLock.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool FileLock::lock(std::chrono::milliseconds wait)
{
    if (fd_.get() >= 0)
        return true;
    const QByteArray path = FileSystem::encodedPath(path_);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        FileDescriptor file(::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return false;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            // The holder before us may have removed the file as it let go:
            // then we locked a file nobody else will ever see.
            struct stat locked {}, current {};
            if (::fstat(file.get(), &locked) == 0 && ::lstat(path.constData(), &current) == 0
                && locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
                fd_ = std::move(file);
                return true;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void FileLock::unlock()
{
    if (fd_.get() < 0)
        return;
    // Removed while still held, so that whoever locks it next can tell it went.
    ::unlink(FileSystem::encodedPath(path_).constData());
    fd_ = FileDescriptor();
}
