// Two programs editing one study of one database at once: each keeps the
// field it changed. The edits run in child processes
// (tests/support/tools/concurrent_editor), one changing the study's comment,
// the other its status or its patient's name, each saving every edit before
// the next.

#include "catalog/StudyRecord.h"
#include "catalog/Worklist.h"
#include "export/StudyExport.h"
#include "support/ChildrenTogether.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"
#include "support/TestApplication.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QRegularExpression>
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

// The two editors of the kinds, each making count edits of the study in the
// catalogue of dir; both start together, so that each write of one meets the
// other's on disk. The catalogue as they left it.
std::vector<StudyRecord> editTogether(const QTemporaryDir &dir, const QString &id, const QString &first,
                                      const QString &second, int count)
{
    const QString catalogue = dir.filePath("db/Studies.json");
    const auto outcomes = childtest::runTogether(
        QStringLiteral(CONCURRENT_EDITOR),
        {{first, catalogue, dir.filePath(QStringLiteral("defaults-0.ini")), id, QString::number(count)},
         {second, catalogue, dir.filePath(QStringLiteral("defaults-1.ini")), id, QString::number(count)}});
    for (const childtest::ChildOutcome &outcome : outcomes)
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    return StudyRecord::decodeCatalogue(testfiles::fileBytes(catalogue));
}

// A catalogue of the study and one other, written where the editors find it.
bool writeCatalogue(const QTemporaryDir &dir, const StudyRecord &study)
{
    return QDir().mkpath(dir.filePath("db"))
        && testfiles::writeFileBytes(dir.filePath("db/Studies.json"),
                                     StudyRecord::encodeCatalogue({editedStudy(QStringLiteral("1.2.826.0.1.76")), study}));
}

TEST(ConcurrentEdits, TheLastCommentAndTheLastStatusOfTwoProgramsBothSurvive)
{
    dicomtest::ensureCoreApplication();
    constexpr int edits = 40;
    const QString id = QStringLiteral("1.2.826.0.1.77");
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid() && writeCatalogue(dir, editedStudy(id)));
        const std::vector<StudyRecord> records =
            editTogether(dir, id, QStringLiteral("comment"), QStringLiteral("status"), edits);
        ASSERT_EQ(records.size(), 2u);
        const StudyRecord &edited = records[0].id == id ? records[0] : records[1];
        EXPECT_EQ(edited.comment, QStringLiteral("comment %1").arg(edits));
        EXPECT_EQ(edited.statusName, QStringLiteral("status %1").arg(edits));
        EXPECT_EQ(edited.statusRGB, (std::vector<double>{0.5, 0.5, 0.5}));
    }
}

// One CT image of the study, named "Doe^Jane" in its header.
QString writeImage(const QString &folder, const QString &studyUID)
{
    using namespace dicomtest;
    DatasetBuilder dataset;
    dataset.text(0x00080018, "UI", studyUID.toStdString() + ".1.1")
        .text(0x00080060, "CS", "CT")
        .text(0x00100010, "PN", "Doe^Jane")
        .text(0x00100020, "LO", "PID")
        .text(0x0020000D, "UI", studyUID.toStdString())
        .text(0x0020000E, "UI", studyUID.toStdString() + ".1")
        .us(0x00280002, {1})
        .text(0x00280004, "CS", "MONOCHROME2")
        .us(0x00280010, {2})
        .us(0x00280011, {2})
        .us(0x00280100, {16})
        .us(0x00280101, {16})
        .nativePixels(packSamples({1, 2, 3, 4}, 2));
    const QString path = folder + QStringLiteral("/IM1");
    return writeFileAt(path, buildFile(dataset, TransferSyntax::explicitLE)) ? path : QString();
}

// dcmdump's value of a tag, as printed between the brackets.
QString dumpedValue(const QString &dump, const QString &tag)
{
    const QRegularExpression line(QStringLiteral("\\(%1\\) \\w\\w \\[([^\\]]*)\\]").arg(tag));
    const QRegularExpressionMatch match = line.match(dump);
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(ConcurrentEdits, PatientNameCorrectionsAndCommentsOfTwoProgramsBothSurviveIntoTheExport)
{
    dicomtest::ensureCoreApplication();
    constexpr int edits = 40;
    const QString id = QStringLiteral("1.2.826.0.1.78");
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        StudyRecord study = editedStudy(id);
        study.folder = dir.filePath("scans");
        const QString image = writeImage(study.folder, id);
        ASSERT_FALSE(image.isEmpty());
        study.files = {image};
        SeriesIndex series;
        series.id = id + QStringLiteral(".1");
        series.modality = QStringLiteral("CT");
        series.images.insert(id + QStringLiteral(".1.1"), {image, 1, 1});
        study.series = SeriesTable();
        study.series->insert(series.id, series);
        ASSERT_TRUE(writeCatalogue(dir, study));

        const std::vector<StudyRecord> records =
            editTogether(dir, id, QStringLiteral("comment"), QStringLiteral("header"), edits);
        ASSERT_EQ(records.size(), 2u);
        const StudyRecord &edited = records[0].id == id ? records[0] : records[1];
        const QString lastName = QStringLiteral("P-%1").arg(edits);
        const QString lastComment = QStringLiteral("comment %1").arg(edits);
        // What the worklist and the Edit sheet show, and what every data set
        // read with the corrections carries, are one name.
        EXPECT_EQ(edited.patient, lastName);
        ASSERT_TRUE(edited.metadataOverride);
        EXPECT_EQ(edited.metadataOverride->patient, lastName);
        EXPECT_EQ(edited.comment, lastComment);
        if (edited.metadataOverride->comment)
            EXPECT_EQ(*edited.metadataOverride->comment, lastComment);

        const std::vector<StudyRecord> worklist = buildWorklist(records);
        const auto entry = std::find_if(worklist.begin(), worklist.end(),
                                        [&](const StudyRecord &record) { return record.id == id; });
        ASSERT_NE(entry, worklist.end());
        QTemporaryDir destination;
        const QString exported = DatabaseFiles::exportStudies({*entry}, destination.path(), {}, {}, false);
        const dicomtest::ToolResult dump =
            dicomtest::runTool(QStringLiteral("dcmdump"), {exported + QStringLiteral("/Study 1/Image 1.dcm")});
        ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        EXPECT_EQ(dumpedValue(dump.output, QStringLiteral("0010,0010")), lastName);
    }
}

} // namespace
