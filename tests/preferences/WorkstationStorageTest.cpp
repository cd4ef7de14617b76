/*
 * Checks which folder is chosen as the root for the workstation's data: an existing item called
 * Quorrin Viewer wins over Tarnwell, and Tarnwell is the answer when there is no such item. A
 * table lays out temporary folders for rootIn, while root() is checked against the real data home.
 */
#include "preferences/WorkstationStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(WorkstationStorage, PrefersAnExistingQuorrinViewerItem)
{
    struct Case {
        const char *name;
        bool quorrinFolder;
        // A plain file of that name counts as well: the choice goes by the name being there, not
        // by its being a folder.
        bool quorrinFile;
        bool tarnwell;
        const char *root;
    };
    const Case cases[] = {
        {"neither", false, false, false, "Tarnwell"},
        {"only Tarnwell", false, false, true, "Tarnwell"},
        {"both", true, false, true, "Quorrin Viewer"},
        {"a file of that name", false, true, false, "Quorrin Viewer"},
    };
    for (const Case &c : cases) {
        QTemporaryDir support;
        const QDir dir(support.path());
        if (c.quorrinFolder)
            dir.mkdir(QStringLiteral("Quorrin Viewer"));
        if (c.quorrinFile) {
            QFile file(dir.filePath(QStringLiteral("Quorrin Viewer")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.tarnwell)
            dir.mkdir(QStringLiteral("Tarnwell"));
        // In the "neither" case this list is empty and must stay empty, although the path returned
        // names Tarnwell.
        const QStringList before = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        EXPECT_EQ(WorkstationStorage::rootIn(support.path()), dir.filePath(QString::fromUtf8(c.root))) << c.name;
        // Nothing is created by asking.
        EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before) << c.name;
    }
}

TEST(WorkstationStorage, RootLiesInTheDataHomeAndStaysTheSame)
{
    const QString root = WorkstationStorage::root();
    // QFileInfo::absolutePath drops the last component, so this compares the parent of the root
    // with the support folder itself.
    EXPECT_EQ(QFileInfo(root).absolutePath(), QDir(WorkstationStorage::applicationSupportFolder()).absolutePath());
    EXPECT_EQ(WorkstationStorage::root(), root);
}

} // namespace
