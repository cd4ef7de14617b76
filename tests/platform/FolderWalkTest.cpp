/*
 * Tests a folder walk that hands each entry to a callback, and failures to a second one. The
 * fixture builds trees from raw byte names and turns a walk into a list of short strings, so that
 * order, depth and kind can be compared at once. Further tests call the walk directly to look at
 * kinds read without full status, at a missing root, and at the optional third callback that runs
 * when a folder is left.
 */
#include "platform/FolderWalk.h"

#include "platform/FileSystem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FolderWalkTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QByteArray root() const { return FileSystem::encodedPath(dir.path()); }

    // The name is given as bytes, not text, so that a test can create names that are not valid
    // UTF-8.
    void makeFile(const QByteArray &relative) const
    {
        ASSERT_EQ(::close(::open((root() + '/' + relative).constData(), O_WRONLY | O_CREAT, 0600)), 0);
    }
    void makeFolder(const QByteArray &relative) const { ASSERT_EQ(::mkdir((root() + '/' + relative).constData(), 0700), 0); }

    // "<depth> <path below the root>[/ for folders][@ for links]" in walk order.
    QStringList walked(const FolderWalk::Rules &rules, const QString &from, QStringList *errors = nullptr) const
    {
        // Cutting off the root's length leaves an empty path for the root itself. For the root
        // /t/tree, the folder /t/tree/b at depth 1 becomes "1 /b/", and the root becomes "0 /".
        QStringList seen;
        const qsizetype prefix = from.size();
        FolderWalk::walk(
            from, rules,
            [&](const FolderWalk::Entry &entry) {
                QString line = QString::number(entry.depth) + u' ' + entry.path.mid(prefix);
                if (entry.isFolder())
                    line += u'/';
                if (entry.isLink())
                    line += u'@';
                seen.append(line);
                // The callback asks to enter whatever it is given, links included, so a link that
                // stays closed is the walk's own doing.
                return FolderWalk::Step::enter;
            },
            [&](const QString &path, int error) {
                // Each failure is recorded as the path below the root and the errno value, if the
                // caller wants them.
                if (errors)
                    errors->append(path.mid(prefix) + u' ' + QString::number(error));
            });
        return seen;
    }
};

TEST_F(FolderWalkTest, WalksDepthFirstInByteOrderWithoutFollowingLinksBelowTheRoot)
{
    ASSERT_TRUE(dir.isValid());
    makeFolder("tree");
    makeFolder("tree/b");
    makeFile("tree/b/inner");
    makeFile("tree/a");
    makeFile("tree/.hidden");
    makeFile("tree/c\xFC");
    makeFolder("elsewhere");
    makeFile("elsewhere/secret");
    ASSERT_EQ(::symlink((root() + "/elsewhere").constData(), (root() + "/tree/link").constData()), 0);

    const QString tree = dir.filePath("tree");
    // The name that is not UTF-8 keeps its byte as an escape.
    const QString latin1 = QStringLiteral("1 /c") + QChar(char16_t(0xDCFC));
    // Siblings come in the order of their bytes: the dot (2E) before the letters, and b before the
    // name with c. The content of b follows b directly, ahead of its next sibling. The file behind
    // the link does not appear.
    EXPECT_EQ(walked(FolderWalk::Rules(), tree),
              (QStringList{"0 /", "1 /.hidden", "1 /a", "1 /b/", "2 /b/inner", latin1, "1 /link@"}));

    FolderWalk::Rules visible;
    visible.hiddenEntries = false;
    EXPECT_EQ(walked(visible, tree), (QStringList{"0 /", "1 /a", "1 /b/", "2 /b/inner", latin1, "1 /link@"}));

    // A root that is a link stands for its target, unless the rules say no.
    ASSERT_EQ(::symlink((root() + "/tree").constData(), (root() + "/chosen").constData()), 0);
    // The size matches the six entries of the list above, so the linked root gave the whole tree.
    EXPECT_EQ(walked(visible, dir.filePath("chosen")).size(), 6);
    FolderWalk::Rules literal;
    literal.followRootLink = false;
    // The root is reported as a link at depth 0 and nothing below it is visited.
    EXPECT_EQ(walked(literal, dir.filePath("chosen")), QStringList{"0 @"});

    // A name prefix holds below the root at every depth, never for the root.
    FolderWalk::Rules prefixed;
    prefixed.namePrefix = "b";
    // The root is listed although "tree" does not start with b, while "inner" is dropped inside a
    // folder that does match.
    EXPECT_EQ(walked(prefixed, tree), (QStringList{"0 /", "1 /b/"}));
    makeFile("tree/b/bb");
    EXPECT_EQ(walked(prefixed, tree), (QStringList{"0 /", "1 /b/", "2 /b/bb"}));
}

// Without full status reads, each entry still has its kind: a file, a
// folder, a link (never followed) and anything else (here a FIFO, whose
// kind is read) are told apart as with them.
TEST_F(FolderWalkTest, TypeOnlyWalkTellsEveryKindOfEntryApart)
{
    ASSERT_TRUE(dir.isValid());
    makeFolder("tree");
    makeFolder("tree/folder");
    makeFile("tree/folder/inner");
    makeFile("tree/file");
    ASSERT_EQ(::mkfifo((root() + "/tree/fifo").constData(), 0600), 0);
    ASSERT_EQ(::symlink((root() + "/tree/folder").constData(), (root() + "/tree/link").constData()), 0);

    const auto kinds = [&](const FolderWalk::Rules &rules) {
        QStringList seen;
        const QString tree = dir.filePath("tree");
        FolderWalk::walk(
            tree, rules,
            [&](const FolderWalk::Entry &entry) {
                // The FIFO is recognised from the mode bits in the status, so a walk without full
                // status must still fill in the file type there.
                const char *kind = entry.isRegularFile() ? "file"
                                   : entry.isFolder()    ? "folder"
                                   : entry.isLink()      ? "link"
                                   : S_ISFIFO(entry.status.st_mode) ? "fifo"
                                                                    : "other";
                seen.append(entry.path.mid(tree.size()) + u' ' + QLatin1String(kind));
                return FolderWalk::Step::enter;
            },
            [](const QString &, int) {});
        return seen;
    };
    FolderWalk::Rules typeOnly;
    typeOnly.fullStatus = false;
    // The first string starts with a space because the root's own path is cut to nothing.
    const QStringList expected{" folder", "/fifo fifo", "/file file", "/folder folder", "/folder/inner file", "/link link"};
    EXPECT_EQ(kinds(FolderWalk::Rules()), expected);
    EXPECT_EQ(kinds(typeOnly), expected);
}

TEST_F(FolderWalkTest, ReportsFailuresAndGoesOn)
{
    ASSERT_TRUE(dir.isValid());
    makeFolder("deep");
    // The loop makes five nested folders below "deep", so the last one lies at depth 6.
    QByteArray path = "deep";
    for (int level = 0; level < 5; ++level) {
        path += "/d";
        makeFolder(path);
    }
    makeFolder("locked");
    makeFile("z");
    // Without any permission bits the folder can be seen by its parent, but an ordinary user
    // cannot open it.
    ASSERT_EQ(::chmod((root() + "/locked").constData(), 0), 0);

    FolderWalk::Rules shallow;
    // With a limit of 3, /deep/d/d at depth 3 is still read. Its child at depth 4 is refused with
    // ELOOP, and so the folder at depth 5 is never seen.
    shallow.deepestFolder = 3;
    QStringList errors;
    const QStringList seen = walked(shallow, dir.path(), &errors);
    ::chmod((root() + "/locked").constData(), 0700);

    EXPECT_TRUE(seen.contains("1 /z")); // the walk went on after both failures
    EXPECT_TRUE(seen.contains("3 /deep/d/d/"));
    EXPECT_FALSE(seen.contains("5 /deep/d/d/d/d/"));
    EXPECT_TRUE(errors.contains(QStringLiteral("/deep/d/d/d %1").arg(ELOOP))) << errors.join(u',').toStdString();
    if (::geteuid() != 0) { // root reads any folder
        EXPECT_TRUE(errors.contains(QStringLiteral("/locked %1").arg(EACCES))) << errors.join(u',').toStdString();
    }

    QStringList rootErrors;
    // A root that cannot be read makes the walk return false, and the error is reported exactly
    // once.
    EXPECT_FALSE(FolderWalk::walk(
        dir.filePath("absent"), FolderWalk::Rules(), [](const FolderWalk::Entry &) { return FolderWalk::Step::enter; },
        [&](const QString &, int error) { rootErrors.append(QString::number(error)); }));
    EXPECT_EQ(rootErrors, QStringList{QString::number(ENOENT)});
}

TEST_F(FolderWalkTest, LeavesEveryFolderAfterItsEntriesAndCanStop)
{
    ASSERT_TRUE(dir.isValid());
    makeFolder("a");
    makeFile("a/x");
    makeFolder("b");
    makeFile("b/y");
    QStringList events;
    const qsizetype prefix = dir.path().size();
    const bool finished = FolderWalk::walk(
        dir.path(), FolderWalk::Rules(),
        [&](const FolderWalk::Entry &entry) {
            events.append(QStringLiteral("enter ") + entry.path.mid(prefix));
            // Stopping at y ends the walk in the middle of folder b.
            return entry.path.endsWith(QStringLiteral("/y")) ? FolderWalk::Step::stop : FolderWalk::Step::enter;
        },
        [](const QString &, int) {},
        [&](const FolderWalk::Entry &folder) { events.append(QStringLiteral("leave ") + folder.path.mid(prefix)); });
    EXPECT_FALSE(finished);
    // Folder a is left before b is entered, and files have no leave event. After the stop neither
    // b nor the root is left, so a caller cannot count on every enter being paired.
    EXPECT_EQ(events, (QStringList{"enter ", "enter /a", "enter /a/x", "leave /a", "enter /b", "enter /b/y"}));
}

} // namespace
