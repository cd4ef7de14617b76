/*
 * Copies and moves real files, folders, links and a FIFO between two temporary folders, then looks
 * at what arrived. Each test builds its source, calls ItemCopy with a target under `to`, and
 * checks the result by lstat mode, raw bytes and a listing that includes hidden entries. Refusals
 * are compared by their message and a stop by its exception; both are followed by a check that
 * nothing extra stayed behind. The move test needs a second file system and skips itself where
 * there is none.
 */
#include "platform/ItemCopy.h"

#include "base/Cancelled.h"
#include "support/ImportErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using dicomtest::errorOf;

namespace {

class ItemCopyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(from.isValid() && to.isValid()); }

    // Creates parent folders first, so a name like "tree/sub/b.bin" builds its tree on the way.
    // Permissions are set last, after the bytes are written; empty permissions leave the mode the
    // system gave the new file.
    QString source(const QString &name, const QByteArray &bytes, QFile::Permissions permissions = {})
    {
        const QString path = from.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        if (permissions)
            QFile::setPermissions(path, permissions);
        return path;
    }

    // Uses lstat, not stat, so a link reports itself and S_ISLNK can hold. A path that cannot be
    // examined gives 0, which is neither a regular file nor a link, so the type checks fail for
    // it.
    static mode_t modeOf(const QString &path)
    {
        struct stat status {};
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : mode_t(0);
    }
    // An unreadable file and an empty one both give an empty array, so the tests expect contents
    // of at least one byte.
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden and System bring in dot files, FIFOs and dangling links, so a leftover temporary item
    // cannot go unnoticed.
    QStringList leftIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir from;
    QTemporaryDir to;
};

TEST_F(ItemCopyTest, AFolderIsCopiedWithItsFilesBitsAndLinksAsLinks)
{
    // Read and write for the owner plus read for the group is 0400 + 0200 + 0040 = 0640, the mode
    // expected of the copy below.
    source(QStringLiteral("tree/a.txt"), "a", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    source(QStringLiteral("tree/sub/b.bin"), "b", QFile::ReadOwner | QFile::ExeOwner);
    // The link text is stored as given and resolves from the link's own folder, tree/sub, so
    // "../a.txt" means tree/a.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("../a.txt"), from.filePath(QStringLiteral("tree/sub/up"))));
    // Points outside the tree: following it would copy the whole of /etc instead of one link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), from.filePath(QStringLiteral("tree/out"))));

    const QString copy = to.filePath(QStringLiteral("tree"));
    ItemCopy::copy(from.filePath(QStringLiteral("tree")), copy, {});
    EXPECT_EQ(bytesOf(copy + QStringLiteral("/a.txt")), QByteArray("a"));
    EXPECT_EQ(modeOf(copy + QStringLiteral("/a.txt")) & 0777, mode_t(0640));
    EXPECT_EQ(modeOf(copy + QStringLiteral("/sub/b.bin")) & 0777, mode_t(0500));
    EXPECT_TRUE(S_ISLNK(modeOf(copy + QStringLiteral("/sub/up"))));
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("/out")), QStringLiteral("/etc"));
    EXPECT_TRUE(S_ISLNK(modeOf(copy + QStringLiteral("/out"))));
}

TEST_F(ItemCopyTest, AGivenLinkIsFollowedOnlyWhenAsked)
{
    const QString target = source(QStringLiteral("target.pdf"), "pdf");
    const QString link = from.filePath(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(target, link));
    // The same link is copied twice, with and without the rule, so the rule alone accounts for a
    // regular file in one case and a link in the other.
    ItemCopy::Rules follow;
    follow.followRootLink = true;
    ItemCopy::copy(link, to.filePath(QStringLiteral("followed.pdf")), follow);
    ItemCopy::copy(link, to.filePath(QStringLiteral("kept.pdf")), {});
    EXPECT_TRUE(S_ISREG(modeOf(to.filePath(QStringLiteral("followed.pdf")))));
    EXPECT_EQ(bytesOf(to.filePath(QStringLiteral("followed.pdf"))), QByteArray("pdf"));
    EXPECT_TRUE(S_ISLNK(modeOf(to.filePath(QStringLiteral("kept.pdf")))));
}

TEST_F(ItemCopyTest, NothingIsOverwrittenAndASpecialItemIsRefused)
{
    const QString file = source(QStringLiteral("new.txt"), "new");
    const QString existing = to.filePath(QStringLiteral("old.txt"));
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The message names the source, new.txt, although it is the target old.txt that already
    // exists.
    EXPECT_EQ(errorOf([&] { ItemCopy::copy(file, existing, {}); }),
              QStringLiteral("\u201Cnew.txt\u201D could not be copied (File exists)."));
    EXPECT_EQ(bytesOf(existing), QByteArray("old"));

    const QString fifo = from.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(errorOf([&] { ItemCopy::copyIntoPlace(fifo, to.filePath(QStringLiteral("pipe")), {}); }),
              QStringLiteral("\u201Cpipe\u201D could not be copied (Not a regular file)."));
    // Neither refusal may leave anything: the listing holds just the file the test put there
    // itself.
    EXPECT_EQ(leftIn(to.path()), QStringList{QStringLiteral("old.txt")});
}

TEST_F(ItemCopyTest, AStopLeavesNothingInPlace)
{
    source(QStringLiteral("tree/a.txt"), "a");
    // The stop is requested before the copy begins, so the outcome does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    ItemCopy::Rules rules;
    rules.stop = stop.get_token();
    EXPECT_THROW(ItemCopy::copyIntoPlace(from.filePath(QStringLiteral("tree")), to.filePath(QStringLiteral("tree")),
                                         rules),
                 Cancelled);
    EXPECT_TRUE(leftIn(to.path()).isEmpty());
}

TEST_F(ItemCopyTest, AMoveAcrossFileSystemsArrivesWholeAndLeavesNoSource)
{
    // Shared memory is a file system of its own on Linux.
    QTemporaryDir shared(QStringLiteral("/dev/shm/tarnwell-move-XXXXXX"));
    // A rename cannot cross devices, so differing st_dev values prove that the move below has to
    // carry the bytes over. On a single device it would prove nothing, hence the skip.
    struct stat sharedStatus {};
    struct stat targetStatus {};
    if (!shared.isValid() || ::stat(QFile::encodeName(shared.path()).constData(), &sharedStatus) != 0
        || ::stat(QFile::encodeName(to.path()).constData(), &targetStatus) != 0
        || sharedStatus.st_dev == targetStatus.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    const QString moving = shared.filePath(QStringLiteral("output.docx"));
    QFile file(moving);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("filled");
    file.close();
    // Set explicitly so that the expected 0600 does not depend on the umask of the test run.
    ASSERT_TRUE(QFile::setPermissions(moving, QFile::ReadOwner | QFile::WriteOwner));

    ItemCopy::moveIntoPlace(moving, to.filePath(QStringLiteral("Report.docx")), {});
    EXPECT_FALSE(QFileInfo::exists(moving));
    EXPECT_EQ(bytesOf(to.filePath(QStringLiteral("Report.docx"))), QByteArray("filled"));
    EXPECT_EQ(modeOf(to.filePath(QStringLiteral("Report.docx"))) & 0777, mode_t(0600));
    EXPECT_EQ(leftIn(to.path()), QStringList{QStringLiteral("Report.docx")});
}

} // namespace
