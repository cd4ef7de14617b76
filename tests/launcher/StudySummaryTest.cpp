/*
 * Tests the plain-text summary of studies: its layout, which studies go into it, and how it is
 * written to disk. Records from described() go straight to summaryText(), or through the fixture's
 * catalogue and the listing's selection where the selected rows matter. The saving test writes
 * such a text to a temporary folder and reads the bytes back.
 */
#include "LauncherFixture.h"

#include "launcher/StudySummary.h"

#include <QDir>
#include <QFile>

using namespace launchertest;

namespace {

class StudySummaryTest : public LauncherFixture
{
protected:
    // The marker text keeps a file that cannot be opened apart from an empty one, which one of the
    // checks expects.
    QByteArray read(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
};

// The modalities are given as NM, CT, while the summary is expected to show "CT / NM". The one
// file path gives a count of 1 and need not exist, since the summary only counts it.
StudyRecord described(const QString &id, const QString &patient, const QString &comment)
{
    StudyRecord record = study(id, patient, QStringLiteral("2024-05-03"));
    record.title = QStringLiteral("PET/CT Whole Body");
    record.patientID = QStringLiteral("P-") + id;
    record.age = QStringLiteral("061Y");
    record.modalities = {QStringLiteral("NM"), QStringLiteral("CT")};
    record.files = {QStringLiteral("/f/") + id + QStringLiteral("/1.dcm")};
    record.comment = comment;
    return record;
}

TEST_F(StudySummaryTest, EightLinesPerStudyJoinedByAnEmptyLine)
{
    const StudyRecord ann = described(QStringLiteral("S1"), QStringLiteral("Doe^Ann"), QString());
    const QString one = StudySummary::summaryText({ann});
    const QStringList lines = one.split(u'\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_FALSE(one.endsWith(u'\n'));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("PET/CT Whole Body"), QStringLiteral("Patient: Doe^Ann"),
                                  QStringLiteral("ID: P-S1"), QStringLiteral("Age: 061Y"),
                                  QStringLiteral("Scan date: 2024-05-03"), QStringLiteral("Modalities: CT / NM"),
                                  QStringLiteral("Indexed files: 1"), QStringLiteral("Comment: ")}));

    // Markup and line breaks in a catalogue text stay as they are.
    const StudyRecord bob = described(QStringLiteral("S2"), QStringLiteral("<b>Bob</b>"), QStringLiteral("seen"));
    const QStringList two = StudySummary::summaryText({ann, bob}).split(u'\n');
    // Two blocks of 8 lines and the empty line between them make 17. Index 8 is the separator, 9
    // the second study's title, 10 its patient and 16 its comment.
    ASSERT_EQ(two.size(), 17);
    EXPECT_EQ(two[8], QString());
    EXPECT_EQ(two[10], QStringLiteral("Patient: <b>Bob</b>"));
    EXPECT_EQ(two[16], QStringLiteral("Comment: seen"));
    EXPECT_EQ(StudySummary::summaryText({}), QString());
}

TEST_F(StudySummaryTest, AStudySelectedThroughTwoOfItsRowsIsSummarisedOnce)
{
    StudyRecord record = described(QStringLiteral("S1"), QStringLiteral("Ann"), QString());
    SeriesIndex series;
    series.id = QStringLiteral("1.2.3");
    series.name = QStringLiteral("CT");
    series.modality = QStringLiteral("CT");
    series.images.insert(QStringLiteral("1.2.3.1"), {QStringLiteral("/f/1"), 1, 1});
    SeriesTable table;
    table.insert(series.id, series);
    record.series = table;
    catalogue({record, described(QStringLiteral("S2"), QStringLiteral("Bob"), QString())});
    // The study is expanded first, so that its series row is in the listing and can be selected
    // too.
    state.listing().toggleExpanded(QStringLiteral("S1"));
    // Both rows belong to S1. Counting the study once per row would give 17 lines instead of 8,
    // and so would including S2, which is not selected.
    state.listing().setSelection({QStringLiteral("S1"), QStringLiteral("S1|series|1.2.3")});
    EXPECT_EQ(StudySummary::summaryText(state.listing().selectedStudies()).split(u'\n').size(), 8);
}

TEST_F(StudySummaryTest, SavingWritesUtf8AndReplacesAndReportsAFolder)
{
    const QString path = folder.filePath(StudySummary::proposedFileName());
    EXPECT_EQ(StudySummary::proposedFileName(), QStringLiteral("Study report.txt"));
    // An empty text is still saved, as a file of no bytes. No value means success; a failure comes
    // back as a sentence.
    EXPECT_EQ(StudySummary::save(QString(), path), std::nullopt);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(read(path), QByteArray());

    const QString text = StudySummary::summaryText({described(QStringLiteral("S1"), QStringLiteral("Müller"), {})});
    EXPECT_EQ(StudySummary::save(text, path), std::nullopt);
    // Saving twice to one path must replace the contents. The read below would find the text
    // doubled if it were appended.
    EXPECT_EQ(StudySummary::save(text, path), std::nullopt);
    EXPECT_EQ(QString::fromUtf8(read(path)), text);
    // In UTF-8 the ü is the two bytes C3 BC. The hexadecimal escape ends at the l only because l
    // is no hex digit; a letter from a to f there would be read as part of the escape.
    EXPECT_TRUE(read(path).contains("Patient: M\xC3\xBCller"));

    const QString directory = folder.filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(directory));
    // The target is an existing directory, so the write cannot succeed. The message names its last
    // path component, not the full path, and the directory must still be there afterwards.
    const std::optional<QString> failure = StudySummary::save(text, directory);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("The file \u201Ca folder\u201D could not be saved"))) << failure->toStdString();
    EXPECT_TRUE(QFileInfo(directory).isDir());
}

} // namespace
