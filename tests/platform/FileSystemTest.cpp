#include "platform/FileSystem.h"

#include "base/ImportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileSystemTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray encoded(const QString &name) const { return FileSystem::encodedPath(path(name)); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool exists(const QString &name) const
    {
        struct stat status {};
        return ::lstat(encoded(name).constData(), &status) == 0;
    }
};

TEST_F(FileSystemTest, RenameRefusesAnExistingFileOrEmptyFolderAndLeavesBothAsTheyWere)
{
    ASSERT_TRUE(dir.isValid());
    write("source", "new");
    write("file", "old");
    ASSERT_TRUE(QDir(dir.path()).mkdir("empty"));

    for (const char *target : {"file", "empty"}) {
        errno = 0;
        EXPECT_FALSE(FileSystem::renameWithoutReplacing(encoded("source"), encoded(target))) << target;
        EXPECT_EQ(errno, EEXIST) << target;
    }
    EXPECT_EQ(read("source"), "new");
    EXPECT_EQ(read("file"), "old");
    EXPECT_TRUE(QFileInfo(path("empty")).isDir());
}

TEST_F(FileSystemTest, RenameMovesFilesAndFoldersToAFreeName)
{
    ASSERT_TRUE(dir.isValid());
    write("source", "bytes");
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder/inner"));

    EXPECT_TRUE(FileSystem::renameWithoutReplacing(encoded("source"), encoded("moved")));
    EXPECT_TRUE(FileSystem::renameWithoutReplacing(encoded("folder"), encoded("renamed")));
    EXPECT_FALSE(exists("source"));
    EXPECT_EQ(read("moved"), "bytes");
    EXPECT_FALSE(exists("folder"));
    EXPECT_TRUE(QFileInfo(path("renamed/inner")).isDir());
}

// The path taken on file systems that refuse RENAME_NOREPLACE.
TEST_F(FileSystemTest, LinkFallbackMovesAFileButNeverReplacesOne)
{
    ASSERT_TRUE(dir.isValid());
    write("source", "new");
    write("taken", "old");

    errno = 0;
    EXPECT_FALSE(FileSystem::linkWithoutReplacing(encoded("source"), encoded("taken")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read("taken"), "old");
    EXPECT_EQ(read("source"), "new");

    EXPECT_TRUE(FileSystem::linkWithoutReplacing(encoded("source"), encoded("free")));
    EXPECT_EQ(read("free"), "new");
    EXPECT_FALSE(exists("source"));
}

TEST_F(FileSystemTest, MoveWithoutReplacingReportsTheNameTheFolderAndTheReason)
{
    ASSERT_TRUE(dir.isValid());
    write("Report.pdf", "a");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Reports"));
    write("Reports/Report.pdf", "b");

    QString message;
    try {
        FileSystem::moveWithoutReplacing(path("Report.pdf"), path("Reports/Report.pdf"));
    } catch (const ImportError &error) {
        message = error.message;
    }
    EXPECT_EQ(message, QStringLiteral("\u201CReport.pdf\u201D could not be moved to \u201C%1\u201D (%2).")
                           .arg(path("Reports"), QString::fromLocal8Bit(std::strerror(EEXIST))));
    EXPECT_EQ(read("Reports/Report.pdf"), "b");
}

TEST_F(FileSystemTest, WriteAllWritesEveryByteOrReportsTheFailure)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes(3 << 20, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    const int fd = ::open(encoded("out").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileSystem::writeAll(fd, bytes.constData(), std::size_t(bytes.size())));
    ::close(fd);
    EXPECT_EQ(read("out"), bytes);

    const int readOnly = ::open(encoded("out").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    errno = 0;
    EXPECT_FALSE(FileSystem::writeAll(readOnly, "x", 1));
    EXPECT_EQ(errno, EBADF);
    ::close(readOnly);
}

TEST_F(FileSystemTest, WriteAtomicallyReplacesTheWholeFileOrThrowsWithItsName)
{
    ASSERT_TRUE(dir.isValid());
    write("Studies.json", "old and longer");
    FileSystem::writeAtomically(path("Studies.json"), "new");
    EXPECT_EQ(read("Studies.json"), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Studies.json"});

    QString message;
    try {
        FileSystem::writeAtomically(path("missing/Albums.json"), "x");
    } catch (const ImportError &error) {
        message = error.message;
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("The file \u201CAlbums.json\u201D could not be saved (")))
        << message.toStdString();
}

TEST_F(FileSystemTest, DiscardItemRemovesLinksButNeverTheirTargets)
{
    ASSERT_TRUE(dir.isValid());
    write("kept", "keep me");
    ASSERT_TRUE(QDir(dir.path()).mkpath("staging/deep"));
    write("staging/deep/file", "x");
    ASSERT_EQ(::symlink(encoded("kept").constData(), encoded("staging/deep/link").constData()), 0);
    ASSERT_EQ(::symlink(encoded("kept").constData(), encoded("alone").constData()), 0);

    FileSystem::discardItem(path("staging"));
    FileSystem::discardItem(path("alone"));
    FileSystem::discardItem(path("never there"));
    FileSystem::discardItem(QString());
    EXPECT_FALSE(exists("staging"));
    EXPECT_FALSE(exists("alone"));
    EXPECT_EQ(read("kept"), "keep me");
}

} // namespace
