// Two programs editing one study of one database at once: each keeps the
// field it changed. The edits run in child processes
// (tests/support/tools/concurrent_editor), one changing the study's comment,
// the other its status, each saving every edit before the next.

#include "catalog/StudyRecord.h"
#include "support/ChildrenTogether.h"
#include "support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

StudyRecord editedStudy(const QString &id)
{
    StudyRecord record;
    record.id = id;
    record.patient = QStringLiteral("Doe Jane");
    record.folder = QStringLiteral("/scans/") + id;
    record.files = {QStringLiteral("/scans/") + id + QStringLiteral("/a.dcm")};
    record.importedAt = 700000000;
    return record;
}

TEST(ConcurrentEdits, TheLastCommentAndTheLastStatusOfTwoProgramsBothSurvive)
{
    dicomtest::ensureCoreApplication();
    constexpr int edits = 40;
    const QString id = QStringLiteral("1.2.826.0.1.77");
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("db")));
        const QString catalogue = dir.filePath("db/Studies.json");
        {
            QFile file(catalogue);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(StudyRecord::encodeCatalogue({editedStudy(QStringLiteral("1.2.826.0.1.76")), editedStudy(id)}));
        }

        // Both start together: each write of one meets the other's on disk.
        const auto outcomes = childtest::runTogether(
            QStringLiteral(CONCURRENT_EDITOR),
            {{QStringLiteral("comment"), catalogue, dir.filePath(QStringLiteral("defaults-0.ini")), id,
              QString::number(edits)},
             {QStringLiteral("status"), catalogue, dir.filePath(QStringLiteral("defaults-1.ini")), id,
              QString::number(edits)}});
        for (const childtest::ChildOutcome &outcome : outcomes)
            EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();

        QFile file(catalogue);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<StudyRecord> records = StudyRecord::decodeCatalogue(file.readAll());
        ASSERT_EQ(records.size(), 2u);
        const StudyRecord &edited = records[0].id == id ? records[0] : records[1];
        EXPECT_EQ(edited.comment, QStringLiteral("comment %1").arg(edits));
        EXPECT_EQ(edited.statusName, QStringLiteral("status %1").arg(edits));
        EXPECT_EQ(edited.statusRGB, (std::vector<double>{0.5, 0.5, 0.5}));
    }
}

} // namespace
