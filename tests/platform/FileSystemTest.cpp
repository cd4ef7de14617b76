/*
 * Tests the file operations against a real temporary folder: moves that must not replace,
 * whole-buffer and atomic writes, removal, and the conversion between path text and raw bytes.
 * Most tests set up files through the fixture, make one call, then look at both the result and
 * what is left in the folder. Failures arrive in two ways, as false with errno set or as an
 * ImportError whose message is compared. The last test reads the program's own sources instead of
 * calling into it.
 */
#include "platform/FileSystem.h"

#include "base/ImportError.h"

#include "TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names given to the helpers are relative to a temporary folder that each test gets afresh and
// that is removed with the fixture.
class FileSystemTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray encoded(const QString &name) const { return FileSystem::encodedPath(path(name)); }

    // It returns void because the ASSERT macros need that. A failed ASSERT leaves this helper but
    // not the calling test, which goes on with the failure recorded.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        // The marker text keeps an absent file apart from an empty one, which reads as no bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool exists(const QString &name) const
    {
        // lstat looks at the link itself, so a dangling link still counts as existing.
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

    // A plain rename would overwrite the file and fail with EISDIR on the folder. Here both
    // targets have to give EEXIST, so a caller can treat a taken name as one case.
    for (const char *target : {"file", "empty"}) {
        // Successful calls do not reset errno, so without this the EEXIST of the first round could
        // satisfy the check in the second.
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
    // A hard link alone would leave the bytes under both names; the move is complete only when the
    // old name is gone.
    EXPECT_FALSE(exists("source"));
}

TEST_F(FileSystemTest, MoveWithoutReplacingReportsTheNameTheFolderAndTheReason)
{
    ASSERT_TRUE(dir.isValid());
    write("Report.pdf", "a");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Reports"));
    write("Reports/Report.pdf", "b");

    // The text stays empty if nothing is thrown, so the comparison below also fails when the move
    // wrongly succeeds.
    QString message;
    try {
        FileSystem::moveWithoutReplacing(path("Report.pdf"), path("Reports/Report.pdf"));
    } catch (const ImportError &error) {
        message = error.message;
    }
    // The message gives the bare file name and the destination folder, not the full destination
    // path, followed by the system's text for EEXIST.
    EXPECT_EQ(message, QStringLiteral("\u201CReport.pdf\u201D could not be moved to \u201C%1\u201D (%2).")
                           .arg(path("Reports"), QString::fromLocal8Bit(std::strerror(EEXIST))));
    EXPECT_EQ(read("Reports/Report.pdf"), "b");
}

TEST_F(FileSystemTest, WriteAllWritesEveryByteOrReportsTheFailure)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes(3 << 20, '\0');
    // The pattern repeats every 251 bytes, which does not divide the usual block sizes. Losing a
    // 4096-byte block, for example, shifts what follows by 4096 % 251 = 80 places, so a lost or
    // repeated block shows up in the comparison.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 % 251);
    const int fd = ::open(encoded("out").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileSystem::writeAll(fd, bytes.constData(), std::size_t(bytes.size())));
    ::close(fd);
    EXPECT_EQ(read("out"), bytes);

    // A descriptor opened for reading makes the write fail at once with EBADF, with no need for a
    // full disk.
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
    // The old text is the longer one on purpose: writing in place without truncating would leave
    // "new and longer".
    write("Studies.json", "old and longer");
    FileSystem::writeAtomically(path("Studies.json"), "new");
    EXPECT_EQ(read("Studies.json"), "new");
    // Hidden files are listed as well, so a temporary file with a leading dot cannot go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Studies.json"});

    QString message;
    try {
        // The parent folder does not exist, so the write cannot start. Only the last part of the
        // path may appear in the message, and the system's reason after the bracket is left
        // unchecked.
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
    // One link lies deep inside a tree and the other is the item itself, because a recursive
    // removal could follow either. Both point at the same file, whose content is checked at the
    // end.
    ASSERT_EQ(::symlink(encoded("kept").constData(), encoded("staging/deep/link").constData()), 0);
    ASSERT_EQ(::symlink(encoded("kept").constData(), encoded("alone").constData()), 0);

    FileSystem::discardItem(path("staging"));
    FileSystem::discardItem(path("alone"));
    // An absent path and a null one must simply return; an exception here would fail the test.
    FileSystem::discardItem(path("never there"));
    FileSystem::discardItem(QString());
    EXPECT_FALSE(exists("staging"));
    EXPECT_FALSE(exists("alone"));
    EXPECT_EQ(read("kept"), "keep me");
}


// Every byte string is a possible file name; the text of a path must give
// the same bytes back, whether or not they are UTF-8.
TEST(FileSystemPaths, EveryByteSurvivesTheTripThroughText)
{
    std::vector<QByteArray> names;
    // Zero ends a path and the slash separates its parts, so neither can be in a name. That leaves
    // 254 names, each with the byte between two ordinary letters.
    for (int byte = 1; byte < 256; ++byte)
        if (byte != '/')
            names.push_back(QByteArray("a") + char(byte) + "b");
    // The last sample spells U+DCFC, the character that stands for a stray byte FC in path text.
    // If it were decoded to that character, it would come back as one byte instead of three.
    const char *samples[] = {
        "M\xFCller.dcm",       // Latin-1
        "caf\xC3\xA9",          // UTF-8
        "\xF0\x9F\x98\x80",     // outside the basic plane
        "\xC0\xAF",             // overlong "/"
        "\xED\xA0\x80",         // an encoded surrogate
        "\xE2\x82",             // a cut sequence
        "\xF4\x90\x80\x80",     // beyond U+10FFFF
        "\xED\xB3\xBC",         // the encoded form of an escape itself
    };
    for (const char *sample : samples)
        names.emplace_back(sample);
    for (const QByteArray &name : names) {
        // The names are shown in hex because many of them are not printable text.
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_EQ(FileSystem::encodedPath(FileSystem::decodedPath(name)), name);
    }
    // Valid UTF-8 must become ordinary text; escapes are for the bytes that do not decode.
    EXPECT_EQ(FileSystem::decodedPath("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    // The display name shows U+FFFD for the stray byte. That loses which byte it was, so this text
    // cannot be turned back into the path.
    EXPECT_EQ(FileSystem::displayName(FileSystem::decodedPath("/data/M\xFCller.dcm")), QString::fromUtf8("M\xEF\xBF\xBDller.dcm"));
}

TEST_F(FileSystemTest, FilesWithNamesThatAreNotUtf8CanBeNamedAgain)
{
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = FileSystem::encodedPath(dir.path());
    // The names are created and checked as raw bytes through system calls, so a mistake in the
    // text conversion cannot hide by being made on both sides.
    const QByteArray raw = folder + "/M\xFCller";
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    ASSERT_EQ(::close(::open((raw + "/f\xE4l.dcm").constData(), O_WRONLY | O_CREAT, 0600)), 0);
    const QString text = FileSystem::decodedPath(raw);
    EXPECT_TRUE(FileSystem::makeFolders(text + QStringLiteral("/deeper/still")));
    FileSystem::writeAtomically(text + QStringLiteral("/Studies.json"), "[]");
    struct stat status {};
    // These calls find the items only if the text turned back into the byte FC; a replacement
    // character would have made a second folder beside this one.
    EXPECT_EQ(::stat((raw + "/deeper/still").constData(), &status), 0);
    EXPECT_EQ(::stat((raw + "/Studies.json").constData(), &status), 0);
    // Qt's own removal loses the name of f\xE4l.dcm and would leave it.
    FileSystem::discardItem(text);
    EXPECT_NE(::lstat(raw.constData(), &status), 0);
}

// Studies.json as a symbolic link: a save replaces the link with the new
// file and never writes where it points, dangling or not.
TEST_F(FileSystemTest, WriteAtomicallyReplacesALinkNeverItsTarget)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("db"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("elsewhere"));
    write("elsewhere/other.json", "other catalogue");
    // The two links cover both ways to go wrong: following the dangling one would create a file
    // elsewhere, and following the other would overwrite one.
    ASSERT_EQ(::symlink(encoded("elsewhere/missing.json").constData(), encoded("db/Studies.json").constData()), 0);
    ASSERT_EQ(::symlink(encoded("elsewhere/other.json").constData(), encoded("db/Albums.json").constData()), 0);

    FileSystem::writeAtomically(path("db/Studies.json"), "new catalogue");
    FileSystem::writeAtomically(path("db/Albums.json"), "new albums");

    EXPECT_FALSE(exists("elsewhere/missing.json"));
    EXPECT_EQ(read("elsewhere/other.json"), "other catalogue");
    struct stat status {};
    // lstat does not follow links, so a regular file here proves that the link itself was
    // replaced. Reading the content alone would not tell the two apart.
    ASSERT_EQ(::lstat(encoded("db/Studies.json").constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(read("db/Studies.json"), "new catalogue");
    EXPECT_EQ(read("db/Albums.json"), "new albums");
}

// A write that the system refuses (here a file-size limit, as a full disk
// would) reports the system's own text.
TEST_F(FileSystemTest, WriteAtomicallyReportsTheSystemsReason)
{
    ASSERT_TRUE(dir.isValid());
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write fails with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Only the soft limit is lowered. The hard limit keeps its value, so the process may raise the
    // soft one again without privileges.
    rlimit small = previous;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        // 100000 bytes cannot fit under the limit of 4096. The exception is caught here so that
        // the limit and the signal handler, which hold for the whole process, are put back before
        // later tests run.
        FileSystem::writeAtomically(path("Studies.json"), QByteArray(100000, 'x'));
    } catch (const ImportError &error) {
        message = error.message;
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, QStringLiteral("The file \u201CStudies.json\u201D could not be saved (%1).")
                           .arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
    // The list must be empty: neither a cut-off Studies.json nor a temporary file may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// What stands in the file's place and is not a file (a folder, a FIFO that
// a reader would wait on) is left as it is, and nothing is written.
TEST_F(FileSystemTest, WriteAtomicallyRefusesWhatIsNotARegularFile)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder/inside"));
    ASSERT_EQ(::mkfifo(encoded("fifo").constData(), 0600), 0);
    for (const char *name : {"folder", "fifo"}) {
        SCOPED_TRACE(name);
        QString message;
        try {
            FileSystem::writeAtomically(path(name), "new");
        } catch (const ImportError &error) {
            message = error.message;
        }
        // The reason here is a fixed phrase, not text from the system.
        EXPECT_EQ(message, QStringLiteral("The file \u201C%1\u201D could not be saved (Not a regular file).")
                               .arg(QLatin1String(name)));
    }
    struct stat status {};
    ASSERT_EQ(::lstat(encoded("fifo").constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_TRUE(QFileInfo(path("folder/inside")).isDir());
    // QDir counts a FIFO as a system entry and would omit it without that flag. The exact list
    // also shows that no temporary file was left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"fifo", "folder"}));
}

// A full disk may take the bytes into the cache and refuse them only when
// they are flushed: the write fails with the system's words, and the old file
// stays byte for byte with no temporary file beside it. Only the files the
// injection names fail.
TEST_F(FileSystemTest, AFailedFlushKeepsTheOldFileAndSaysWhy)
{
    ASSERT_TRUE(dir.isValid());
    const QByteArray old("the saved content, longer than the new one");
    write("Workspace.plist", old);
    {
        // The failure lasts as long as this object lives. It applies to names ending in .plist, so
        // Studies.json is written normally below while it is still active.
        const FileSystem::InjectedWriteFailure full(ENOSPC, QStringLiteral(".plist"));
        QString message;
        try {
            FileSystem::writeAtomically(path("Workspace.plist"), "new");
        } catch (const ImportError &error) {
            message = error.message;
        }
        EXPECT_EQ(message, QStringLiteral("The file \u201CWorkspace.plist\u201D could not be saved (%1).")
                               .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        FileSystem::writeAtomically(path("Studies.json"), "other files are written");
    }
    EXPECT_EQ(read("Workspace.plist"), old);
    EXPECT_EQ(read("Studies.json"), "other files are written");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Studies.json", "Workspace.plist"}));
    FileSystem::writeAtomically(path("Workspace.plist"), "new");
    EXPECT_EQ(read("Workspace.plist"), "new") << "the injection ends with its scope";
}

// Every file the program writes goes through writeAtomically: Qt's QSaveFile
// reports success for a write whose flush met a full disk, and follows
// symbolic links.
TEST(FileWriters, NoSourceUsesQSaveFile)
{
    QStringList users;
    // The folder is fixed at compile time, so the source tree must still be in that place when the
    // test runs.
    QDirIterator walk(QStringLiteral(TARNWELL_TEST_DIR "/../src"), {"*.cpp", "*.h"}, QDir::Files,
                      QDirIterator::Subdirectories);
    int sources = 0;
    while (walk.hasNext()) {
        const QString file = walk.next();
        ++sources;
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << file.toStdString();
        // This is a plain text search, so even a mention in a comment counts as a use.
        if (source.readAll().contains("QSaveFile"))
            users.append(file);
    }
    // A wrong path would give an empty walk and an empty list of users, which would look like
    // success; the count rules that out.
    EXPECT_GT(sources, 100) << "the sources were not found";
    EXPECT_TRUE(users.isEmpty()) << users.join(u'\n').toStdString();
}

} // namespace
