#include "platform/WorkFolder.h"

#include "base/ImportError.h"
#include "platform/ProcessMark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace work_folder_test {

// The temporary folder pointed at a folder of the test's own.
class WorkFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    }
    void TearDown() override
    {
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
    }

    QStringList left() const
    {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A folder with a file of patient data, changed ageDays ago.
    void plant(const QString &name, int ageDays = 0)
    {
        const QString folder = temporary.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/patient.dcm"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        if (ageDays > 0) {
            const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - ageDays * 86400, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
        }
    }

    QByteArray saved = qgetenv("TMPDIR");
    QTemporaryDir temporary;
};

// A work folder is private, carries this process's mark and goes with
// everything in it.
TEST_F(WorkFolders, AFolderIsPrivateMarkedAndGoesWithItsOwner)
{
    QString path;
    {
        WorkFolder folder(WorkFolder::Kind::report);
        EXPECT_FALSE(folder.exists());
        path = folder.path();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("tarnwell-report-") + processMark() + u'-'));
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo(folder.newSubfolder()).isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(left().isEmpty());
}

// The sweep takes the import and report folders of processes that are gone
// (and those named before names carried a mark, once a day old); those of a
// running process and every other name stay, a user's own "tarnwell-…"
// folder of any age included.
TEST_F(WorkFolders, TheSweepTakesOnlyTheFoldersOfGoneProcesses)
{
    const QString alive = processMark();
    const QString gone = alive.section(u'.', 0, 0) + u'.' + QString::number(alive.section(u'.', 1).toULongLong() + 1);
    plant(QStringLiteral("tarnwell-import-") + gone + QStringLiteral("-Ab12Cd"));
    plant(QStringLiteral("tarnwell-report-") + gone + QStringLiteral("-Ef34Gh"));
    plant(QStringLiteral("tarnwell-import-Xy56Zw"), 3);
    plant(QStringLiteral("tarnwell-report-") + alive + QStringLiteral("-Ij78Kl"));
    plant(QStringLiteral("tarnwell-import-Mn90Op"));
    plant(QStringLiteral("tarnwell-checkout"), 30);
    plant(QStringLiteral("unrelated"), 30);

    EXPECT_EQ(WorkFolder::removeAbandoned(), 3);
    EXPECT_EQ(left(), (QStringList{QStringLiteral("tarnwell-checkout"), QStringLiteral("tarnwell-import-Mn90Op"),
                                   QStringLiteral("tarnwell-report-") + alive + QStringLiteral("-Ij78Kl"),
                                   QStringLiteral("unrelated")}));
}

// A temporary folder that cannot be used is named itself, not the work
// folder that could not be made in it.
TEST_F(WorkFolders, AFolderThatCannotBeMadeNamesTheTemporaryFolder)
{
    qputenv("TMPDIR", QFile::encodeName(temporary.filePath(QStringLiteral("missing"))));
    WorkFolder folder(WorkFolder::Kind::import);
    try {
        folder.path();
        FAIL() << "made";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QStringLiteral("The temporary folder \u201C%1\u201D cannot be used (No such file or "
                                                "directory).")
                                     .arg(temporary.filePath(QStringLiteral("missing"))));
    }
}

} // namespace work_folder_test
