// Crash consistency of the catalogue: a child process saves two large
// catalogues in turn and is killed with SIGKILL at random moments. Whatever the
// moment, Studies.json must be one of the two catalogues, complete, and a
// database opened afterwards must load exactly that, ignoring any temporary
// file the killed save left behind.

#include "database/StudyDatabase.h"
#include "platform/UserDefaults.h"
#include "support/TestApplication.h"
#include "support/CatalogueSaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include <sys/types.h>
#include <signal.h>

namespace {


// Large enough that a save takes a while, so that kills land inside writes.
std::vector<StudyRecord> largeCatalogue(const QString &tag, int studies)
{
    std::vector<StudyRecord> records;
    records.reserve(std::size_t(studies));
    for (int i = 0; i < studies; ++i) {
        StudyRecord record;
        record.id = QStringLiteral("1.2.826.0.1.3680043.%1.%2").arg(tag).arg(i);
        record.patient = QStringLiteral("Patient %1 %2").arg(tag).arg(i);
        record.patientID = QStringLiteral("ID-%1").arg(i);
        record.age = QStringLiteral("%1Y").arg(20 + i % 60, 3, 10, QLatin1Char('0'));
        record.date = QStringLiteral("2024-%1-%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        record.title = QStringLiteral("PET/CT whole body %1").arg(tag);
        record.folder = QStringLiteral("/media/archive/%1/study-%2").arg(tag).arg(i);
        record.modalities = {QStringLiteral("CT"), QStringLiteral("PT")};
        for (int f = 0; f < 12; ++f)
            record.files.insert(record.folder + QStringLiteral("/series-%1/IM%2.dcm").arg(f % 3).arg(f, 5, 10, QLatin1Char('0')));
        record.comment = QStringLiteral("Saved as catalogue %1").arg(tag);
        record.importedAt = 700000000.25 + i;
        records.push_back(std::move(record));
    }
    return records;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CatalogueCrash, KilledSavesLeaveTheOldOrTheNewCatalogueWhole)
{
    dicomtest::ensureCoreApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString database = folder.filePath(QStringLiteral("db"));
    const QString inputs = folder.filePath(QStringLiteral("inputs"));
    ASSERT_TRUE(QDir().mkpath(database) && QDir().mkpath(inputs));
    const QString catalogue = database + QStringLiteral("/Studies.json");
    const QString defaultsFile = inputs + QStringLiteral("/defaults.ini");

    const QByteArray first = StudyRecord::encodeCatalogue(largeCatalogue(QStringLiteral("A"), 1000));
    const QByteArray second = StudyRecord::encodeCatalogue(largeCatalogue(QStringLiteral("B"), 900));
    ASSERT_NE(first, second);
    ASSERT_TRUE(writeFile(inputs + QStringLiteral("/first.json"), first));
    ASSERT_TRUE(writeFile(inputs + QStringLiteral("/second.json"), second));
    ASSERT_TRUE(writeFile(catalogue, first));

    // The child saves the second catalogue first; kills are spread over a few
    // save durations so that some land before, inside and after each write.
    QElapsedTimer saveTimer;
    {
        UserDefaults defaults(defaultsFile);
        StudyDatabase timing(folder.filePath(QStringLiteral("timing/Studies.json")), defaults);
        saveTimer.start();
        ASSERT_TRUE(saveAndWait(timing, StudyRecord::decodeCatalogue(second)));
    }
    const int saveMilliseconds = std::max<int>(5, int(saveTimer.elapsed()));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "random seed " << seed << ", one save takes " << saveMilliseconds << " ms");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 3 * saveMilliseconds);

    int sawSecond = 0;
    constexpr int kills = 50;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(testing::Message() << "kill " << round + 1);
        QProcess child;
        child.start(QStringLiteral(CATALOGUE_WRITER),
                    {catalogue, inputs + QStringLiteral("/first.json"), inputs + QStringLiteral("/second.json"),
                     defaultsFile});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForReadyRead(60000)) << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.readLine().trimmed(), "ready") << child.readAllStandardError().toStdString();
        QThread::msleep(std::uint64_t(delay(random)));
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        const QByteArray stored = readFile(catalogue);
        ASSERT_TRUE(stored == first || stored == second)
            << "Studies.json holds " << stored.size() << " bytes of neither catalogue";
        sawSecond += stored == second;

        // Only the catalogue itself may be trusted: whatever a killed save
        // left next to it must be one of its own temporary files, and a new
        // database must load exactly the catalogue file.
        const QStringList names = QDir(database).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            EXPECT_TRUE(name == QStringLiteral("Studies.json") || name.startsWith(QStringLiteral("Studies.json.")))
                << name.toStdString();
        UserDefaults defaults(defaultsFile);
        StudyDatabase reopened(catalogue, defaults);
        ASSERT_FALSE(reopened.error().has_value()) << reopened.error()->toStdString();
        EXPECT_EQ(StudyRecord::encodeCatalogue(reopened.records()), stored);
    }
    // Without a kill after a finished save the test would prove nothing.
    EXPECT_GT(sawSecond, 0);

    // A later save over whatever was left behind still replaces the catalogue.
    UserDefaults defaults(defaultsFile);
    StudyDatabase database2(catalogue, defaults);
    ASSERT_TRUE(saveAndWait(database2, StudyRecord::decodeCatalogue(first)));
    EXPECT_EQ(readFile(catalogue), first);
}
