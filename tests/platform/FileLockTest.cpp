/*
 * Tests a lock that shows as a file on disk while it is held. Separate lock objects on one path
 * act as rivals, first two in a single thread and then six threads at once; in both cases the path
 * must be gone at the end. The last test starts from a lock file that nobody holds.
 */
#include "platform/FileLock.h"

#include "platform/FileSystem.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

bool exists(const QString &path)
{
    struct stat status {};
    return ::lstat(FileSystem::encodedPath(path).constData(), &status) == 0;
}

TEST(FileLock, OneHolderAtATimeAndNothingLeftBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Studies.json.lock");
    {
        FileLock first(path);
        ASSERT_TRUE(first.lock(0ms));
        EXPECT_TRUE(exists(path));
        FileLock second(path);
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(second.lock(100ms));
        EXPECT_EQ(errno, EWOULDBLOCK);
        // The bound sits 10 ms under the requested 100 ms, which leaves room for rounding in the
        // wait and in the millisecond clock.
        EXPECT_GE(waited.elapsed(), 90);
        first.unlock();
        EXPECT_TRUE(second.lock(0ms));
    }
    EXPECT_FALSE(exists(path));
}

// Many threads, each with its own lock object (as separate processes would
// have), take turns; the count inside never exceeds one.
TEST(FileLock, ExcludesConcurrentHolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Studies.json.lock");
    std::atomic<int> inside = 0;
    std::atomic<int> most = 0;
    std::atomic<int> taken = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                FileLock lock(path);
                // A timeout skips the round without counting it, so even one makes the total fall
                // short of 6 * 50 = 300.
                if (!lock.lock(10s))
                    continue;
                most = std::max(most.load(), ++inside);
                std::this_thread::sleep_for(50us);
                --inside;
                ++taken;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(taken, 300);
    EXPECT_FALSE(exists(path));
}

// A lock file that a killed holder left is free for the next one.
TEST(FileLock, ALeftOverLockFileIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Studies.json.lock");
    // This checks both calls: a failed open gives -1, and closing -1 fails too.
    ASSERT_EQ(::close(::open(FileSystem::encodedPath(path).constData(), O_WRONLY | O_CREAT, 0600)), 0);
    FileLock lock(path);
    EXPECT_TRUE(lock.lock(0ms));
}

} // namespace
