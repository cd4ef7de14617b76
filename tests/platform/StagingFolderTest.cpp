#include "platform/StagingFolder.h"

#include "platform/ProcessMark.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace staging_folder_test {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("frame");
}

// A staging folder as an export of the process with that mark leaves it.
void plant(const QString &destination, const QString &id, const QString &mark)
{
    const QString folder = destination + QStringLiteral("/.quorrin-") + id;
    ASSERT_TRUE(QDir().mkpath(folder));
    touch(folder + QStringLiteral("/IM00001.dcm"));
    if (!mark.isEmpty())
        touch(folder + QStringLiteral("/.tarnwell-staging-") + mark);
}

class StagingFolders : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString folder(const QString &name) const
    {
        const QString path = root.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir root;
    const QString alive = processMark();
    const QString gone = alive.section(u'.', 0, 0) + u'.' + QString::number(alive.section(u'.', 1).toULongLong() + 1);
};

// A staging folder is marked while it stages and goes with its owner; the
// mark is out before the folder becomes the result.
TEST_F(StagingFolders, AStagingFolderIsMarkedAndGoesUnlessKept)
{
    const QString destination = folder(QStringLiteral("out"));
    {
        StagingFolder staging;
        ASSERT_TRUE(staging.create(destination, QStringLiteral("A-1"), 0700));
        EXPECT_EQ(staging.path(), destination + QStringLiteral("/.quorrin-A-1"));
        EXPECT_EQ(entriesOf(staging.path()), QStringList{QStringLiteral(".tarnwell-staging-") + alive});
        touch(staging.path() + QStringLiteral("/IM00001.dcm"));
    }
    EXPECT_TRUE(entriesOf(destination).isEmpty());
    {
        StagingFolder staging;
        ASSERT_TRUE(staging.create(destination, QStringLiteral("A-2"), 0700));
        staging.unmark();
        ASSERT_TRUE(QDir(destination).rename(QStringLiteral(".quorrin-A-2"), QStringLiteral("Result")));
        staging.keep();
    }
    EXPECT_EQ(entriesOf(destination), QStringList{QStringLiteral("Result")});
    EXPECT_TRUE(entriesOf(destination + QStringLiteral("/Result")).isEmpty());

    StagingFolder missing;
    EXPECT_FALSE(missing.create(root.filePath(QStringLiteral("gone")), QStringLiteral("A-3"), 0700));
    EXPECT_EQ(errno, ENOENT);
}

// Only the staging folders of this program whose writers are gone go, with
// the archive beside one; those of a running export, unmarked ones, a link
// named like one and everything else stay.
TEST_F(StagingFolders, OnlyStaleStagingFoldersOfThisProgramGo)
{
    const QString destination = folder(QStringLiteral("stick"));
    plant(destination, QStringLiteral("DEAD"), gone);
    touch(destination + QStringLiteral("/.quorrin-DEAD.zip"));
    plant(destination, QStringLiteral("LIVE"), alive);
    plant(destination, QStringLiteral("OTHER"), QString());
    plant(destination, QStringLiteral("ODD"), QStringLiteral("not-a-mark"));
    plant(folder(QStringLiteral("elsewhere")), QStringLiteral("TARGET"), gone);
    ASSERT_EQ(::symlink(QFile::encodeName(root.filePath(QStringLiteral("elsewhere/.quorrin-TARGET"))).constData(),
                        QFile::encodeName(destination + QStringLiteral("/.quorrin-LINK")).constData()),
              0);
    touch(destination + QStringLiteral("/Report.pdf"));

    EXPECT_EQ(StagingFolder::removeStale(destination), 1);
    EXPECT_EQ(entriesOf(destination),
              (QStringList{QStringLiteral(".quorrin-LINK"), QStringLiteral(".quorrin-LIVE"), QStringLiteral(".quorrin-ODD"),
                           QStringLiteral(".quorrin-OTHER"), QStringLiteral("Report.pdf")}));
    EXPECT_EQ(entriesOf(root.filePath(QStringLiteral("elsewhere/.quorrin-TARGET"))).size(), 2);
}

// The last folders exports wrote into are remembered, the latest first and
// each once, and swept of stale staging folders at start-up.
TEST_F(StagingFolders, TheLastDestinationsAreRememberedAndSwept)
{
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.ini")));
    QStringList folders;
    for (int i = 0; i < StagingFolder::rememberedCount + 2; ++i)
        folders.prepend(folder(QStringLiteral("d%1").arg(i)));
    for (auto at = folders.crbegin(); at != folders.crend(); ++at)
        StagingFolder::rememberDestination(defaults, *at);
    StagingFolder::rememberDestination(defaults, folders.front());
    EXPECT_EQ(StagingFolder::rememberedDestinations(defaults), folders.mid(0, StagingFolder::rememberedCount));

    plant(folders[0], QStringLiteral("A"), gone);
    plant(folders[3], QStringLiteral("B"), gone);
    plant(folders.back(), QStringLiteral("C"), gone); // forgotten: no longer looked into
    ASSERT_TRUE(QDir(folders[5]).removeRecursively());
    EXPECT_EQ(StagingFolder::removeStaleInRemembered(defaults), 2);
    EXPECT_TRUE(entriesOf(folders[0]).isEmpty());
    EXPECT_TRUE(entriesOf(folders[3]).isEmpty());
    EXPECT_EQ(entriesOf(folders.back()), QStringList{QStringLiteral(".quorrin-C")});
}

} // namespace staging_folder_test
