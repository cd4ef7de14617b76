/*
 * Opens and reads files, links, FIFOs, a folder and a device, all set up with plain POSIX calls in
 * a temporary folder. Opening reports through an int: 0 for success, an errno value, or one of the
 * class's own codes, which reason turns into text. Reading is tested on files that grow or shrink
 * after they were opened, so those tests keep a second, writable descriptor. The reads take
 * explicit offsets and do not depend on that descriptor's position.
 */
#include "platform/RegularFile.h"

#include "platform/FileSystem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(RegularFile, OpensOnlyRegularFilesAndNeverWaitsForAWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = FileSystem::encodedPath(dir.path());
    const int fd = ::open((root + "/file").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "content", 7), 7);
    ::close(fd);
    ASSERT_EQ(::mkfifo((root + "/fifo").constData(), 0600), 0);
    ASSERT_EQ(::symlink((root + "/file").constData(), (root + "/link").constData()), 0);

    struct Case {
        const char *name;
        RegularFile::Links links;
        int error;
    };
    // The same link is accepted or refused by the Links value alone; the FIFO and the folder are
    // refused even when links are followed.
    const Case cases[] = {
        {"file", RegularFile::Links::refuse, 0},
        {"link", RegularFile::Links::follow, 0},
        {"link", RegularFile::Links::refuse, RegularFile::notRegular},
        {"fifo", RegularFile::Links::follow, RegularFile::notRegular},
        {"", RegularFile::Links::follow, RegularFile::notRegular}, // the folder itself
        {"absent", RegularFile::Links::follow, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.name[0] ? dir.filePath(QString::fromLatin1(c.name)) : dir.path();
        // A FIFO opened for reading the ordinary way waits for a writer forever.
        auto opening = std::async(std::launch::async, [&] {
            // Starts as something other than 0, so the successful cases prove that open sets it.
            int error = -2;
            const RegularFile file = RegularFile::open(path, c.links, error);
            return std::pair(file.isOpen(), error);
        });
        // If open hangs, opening the FIFO for writing releases the blocked reader. Without that,
        // the destructor of the future from std::async would wait for the thread forever and the
        // failure would never be reported.
        if (opening.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ::close(::open((root + "/fifo").constData(), O_WRONLY));
            FAIL() << "open waited";
        }
        const auto [open, error] = opening.get();
        EXPECT_EQ(open, c.error == 0);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(RegularFile::reason(RegularFile::notRegular), QStringLiteral("Not a regular file"));
}

TEST(RegularFile, ReadsWhatIsThereAndNoMore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = FileSystem::encodedPath(dir.filePath("file"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    int error = 0;
    const RegularFile file = RegularFile::open(dir.filePath("file"), RegularFile::Links::refuse, error);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 10u);
    char bytes[16] = {};
    // The arguments are buffer, length and offset: four bytes from offset 3 are "3456".
    EXPECT_EQ(file.readAt(bytes, 4, 3), 4);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    EXPECT_EQ(file.readAt(bytes, 16, 8), 2); // short only at the end

    // The file grows after it was opened: the whole is read all the same.
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    // The descriptor stood at 10 after its first write, so "abc" landed at the end and the file
    // holds 13 bytes. From offset 5 that leaves 13 - 5 = 8, more than the size at opening would
    // give.
    const auto rest = file.readRest(5);
    ASSERT_TRUE(rest);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rest->data()), rest->size()), "56789abc");
    // It shrinks: what is left.
    ASSERT_EQ(::ftruncate(fd, 2), 0);
    EXPECT_EQ(file.readAt(bytes, 4, 0), 2);
    // Offset 5 now lies beyond the two bytes left, which gives an empty result.
    EXPECT_EQ(file.readRest(5)->size(), 0u);
    ::close(fd);
}

// A stored file of a known format is read whole only when it is what it
// claims: a regular file within the format's limit. A device behind a link
// (size 0, endless) or a FIFO never costs memory or a wait.
TEST(RegularFile, ReadWholeTakesOnlyARegularFileWithinTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = FileSystem::encodedPath(dir.path());
    const int fd = ::open((root + "/file").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    ASSERT_EQ(::mkfifo((root + "/fifo").constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (root + "/zero").constData()), 0);
    ASSERT_EQ(::symlink((root + "/file").constData(), (root + "/link").constData()), 0);

    struct Case {
        const char *name;
        RegularFile::Links links;
        std::uint64_t limit;
        int error; // 0: read
    };
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. The device and
    // the FIFO get a generous limit, so their refusal is due to their type and not to size.
    const Case cases[] = {
        {"file", RegularFile::Links::refuse, 10, 0},
        {"file", RegularFile::Links::refuse, 9, RegularFile::tooLarge},
        {"link", RegularFile::Links::follow, 10, 0},
        {"link", RegularFile::Links::refuse, 10, RegularFile::notRegular},
        {"zero", RegularFile::Links::follow, 1 << 20, RegularFile::notRegular},
        {"fifo", RegularFile::Links::refuse, 1 << 20, RegularFile::notRegular},
        {"absent", RegularFile::Links::refuse, 10, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int error = -5;
        // The error code is compared only for refusals; a successful read is judged by its bytes.
        const auto bytes = RegularFile::readWhole(dir.filePath(QString::fromLatin1(c.name)), c.links, c.limit, error);
        ASSERT_EQ(bytes.has_value(), c.error == 0);
        if (bytes)
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes->data()), bytes->size()), "0123456789");
        else
            EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(RegularFile::reason(RegularFile::tooLarge), QStringLiteral("The file is too large"));
}

// A file that grows past the limit while it is read stops one byte beyond it.
TEST(RegularFile, ReadRestStopsOneByteBeyondItsLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = FileSystem::encodedPath(dir.filePath("file"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "0123", 4), 4);
    int error = 0;
    const RegularFile file = RegularFile::open(dir.filePath("file"), RegularFile::Links::refuse, error);
    ASSERT_TRUE(file.isOpen());
    // Written after the open, so the file has grown from 4 to 10 bytes and a size remembered from
    // opening would be wrong.
    ASSERT_EQ(::write(fd, "456789", 6), 6);
    ::close(fd);
    // The one byte beyond the limit lets a caller tell a file that is too long (7 bytes returned)
    // from one that fits exactly (6).
    EXPECT_EQ(file.readRest(0, 6)->size(), 7u);
    EXPECT_EQ(file.readRest(0, 100)->size(), 10u);
    // The limit counts from the offset, not from the start of the file: from offset 8 a limit of 1
    // allows 1 + 1 = 2 bytes.
    EXPECT_EQ(file.readRest(8, 1)->size(), 2u);
}

} // namespace
