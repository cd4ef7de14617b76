/*
 * Checks the order of the catalogue, the folding of merged records into the study they name, and
 * the rules for joining two series tables. The helpers build small records and series in memory,
 * which the tests pass to sortRecords, buildWorklist or mergeSeries before they compare whole
 * records or single fields. A record with mergedInto gets no entry of its own; its files,
 * modalities, series and reports go to the unmerged record whose id it names. The tests share no
 * state, so they can run in any order.
 */
#include "catalog/Worklist.h"

#include <gtest/gtest.h>

namespace {

// mergedInto holds the id of the study that takes this record in. Passing {} gives nullopt, a
// record that stands alone, which lets a test go on to set files and modalities.
StudyRecord record(const QString &id, std::optional<QString> mergedInto = std::nullopt,
                   QSet<QString> files = {}, QSet<QString> modalities = {})
{
    StudyRecord r;
    r.id = id;
    r.patient = "Patient of " + id;
    r.mergedInto = mergedInto;
    r.files = files;
    r.modalities = modalities;
    return r;
}

SeriesIndex series(const QString &id, const QString &name, AcquisitionInfo info,
                   std::initializer_list<std::pair<QString, SeriesIndex::Instance>> images)
{
    SeriesIndex s;
    s.id = id;
    s.name = name;
    s.modality = "PT";
    s.info = info;
    for (const auto &[key, instance] : images)
        s.images.insert(key, instance);
    return s;
}

QStringList ids(const std::vector<StudyRecord> &records)
{
    QStringList list;
    for (const auto &r : records)
        list.append(r.id);
    return list;
}

} // namespace

TEST(CatalogueOrder, SortsByCodePointAndKeepsEqualIdsInOrder)
{
    // By code point 1.2.10 comes before 1.2.9, because 1 is less than 9 where they first differ,
    // and 1.2 comes before both as their prefix. The comments tell the three equal ids apart, so a
    // sort that swapped equal records would be noticed.
    std::vector<StudyRecord> records{record("1.2.9"), record("1.2.10"), record("1.2"), record("1.2.10"),
                                     record("1.3"), record("1.2.10")};
    records[1].comment = "first";
    records[3].comment = "second";
    records[5].comment = "third";
    sortRecords(records);
    EXPECT_EQ(ids(records), (QStringList{"1.2", "1.2.10", "1.2.10", "1.2.10", "1.2.9", "1.3"}));
    EXPECT_EQ(records[1].comment, "first");
    EXPECT_EQ(records[2].comment, "second");
    EXPECT_EQ(records[3].comment, "third");
}

TEST(Worklist, CatalogueWithoutMergesIsTheWorklist)
{
    EXPECT_TRUE(buildWorklist({}).empty());
    // Id 2 stands before id 1 and must stay there, since building the worklist does not sort. The
    // stale source records must also come through unchanged, because no record here is merged into
    // another.
    std::vector<StudyRecord> records{record("2", {}, {"/a"}), record("1", {}, {"/b"})};
    records[0].sourceRecords = std::vector<StudyRecord>{record("stale")};
    EXPECT_EQ(buildWorklist(records), records);
}

TEST(Worklist, FoldsSourceRecordsIntoTheirStudy)
{
    std::vector<StudyRecord> records{
        record("A", {}, {"/a1"}, {"CT"}),
        record("B", QString("A"), {"/b1", "/b2"}, {"PT"}),
        record("C"),
        record("D", QString("A"), {"/d1"}, {"CT", "MR"}),
    };
    records[0].statusName = "Read";
    records[1].statusName = "Unread";
    const auto worklist = buildWorklist(records);
    ASSERT_EQ(ids(worklist), (QStringList{"A", "C"}));
    const StudyRecord &entry = worklist[0];
    EXPECT_EQ(entry.files, (QSet<QString>{"/a1", "/b1", "/b2", "/d1"}));
    EXPECT_EQ(entry.modalities, (QSet<QString>{"CT", "PT", "MR"}));
    ASSERT_TRUE(entry.sourceRecords.has_value());
    // The study itself comes first, then its sources in catalogue order, each just as it was
    // stored and without the folded files.
    EXPECT_EQ(*entry.sourceRecords, (std::vector<StudyRecord>{records[0], records[1], records[3]}));
    EXPECT_EQ(entry.statusName, "Read");
    EXPECT_EQ(entry.patient, "Patient of A");
    EXPECT_FALSE(entry.mergedInto.has_value());
    // The stored records themselves do not change.
    EXPECT_FALSE(records[0].sourceRecords.has_value());
}

TEST(Worklist, RecordsMergedIntoMissingOrMergedStudiesReachNoEntry)
{
    // A names B, but B is itself merged into C, so A finds no entry to join and /a appears
    // nowhere. Folding goes one level deep: C gains the file of B and nothing of A. X names an id
    // that is not in the catalogue and is left out as well.
    const std::vector<StudyRecord> records{
        record("A", QString("B"), {"/a"}),
        record("B", QString("C"), {"/b"}),
        record("C", {}, {"/c"}),
        record("X", QString("gone"), {"/x"}),
    };
    const auto worklist = buildWorklist(records);
    ASSERT_EQ(ids(worklist), QStringList{"C"});
    EXPECT_EQ(ids(*worklist[0].sourceRecords), (QStringList{"C", "B"}));
    EXPECT_EQ(worklist[0].files, (QSet<QString>{"/c", "/b"}));
}

TEST(Worklist, SeriesTablesAndReportsOfMergedStudies)
{
    std::vector<StudyRecord> records{record("A"), record("B", QString("A")), record("C")};
    auto worklist = buildWorklist(records);
    ASSERT_TRUE(worklist[0].series.has_value()); // present even when empty
    EXPECT_TRUE(worklist[0].series->isEmpty());
    EXPECT_FALSE(worklist[0].reports.has_value()); // a source without reports adds none
    EXPECT_FALSE(worklist[1].series.has_value());  // no source records: left as stored

    const StudyReport report{QUuid::createUuid(), "r.pdf"};
    const StudyReport own{QUuid::createUuid(), "own.docx"};
    records[1].reports = std::vector<StudyReport>{report};
    worklist = buildWorklist(records);
    EXPECT_EQ(worklist[0].reports, std::vector<StudyReport>{report});
    records[0].reports = std::vector<StudyReport>{own};
    worklist = buildWorklist(records);
    // The study's own reports come before those of its sources.
    EXPECT_EQ(worklist[0].reports, (std::vector<StudyReport>{own, report}));
}

TEST(Worklist, SharedSeriesKeepsTheStudysNamesAndInstances)
{
    std::vector<StudyRecord> records{record("A"), record("B", QString("A"))};
    // Both records hold series 9. The name and instance 2 stay as the study has them, and instance
    // 3 is added from the source. The acquisition comes from the source because the date counts
    // before the minute: 20240301 at 700 is earlier than 20240305 at 600.
    records[0].series = SeriesTable{
        {"9", series("9", "Study name", AcquisitionInfo("20240305", 600, ""),
                     {{"1", {"/study/1", 1, 1}}, {"2", {"/study/2", 2, 1}}})},
    };
    records[1].series = SeriesTable{
        {"9", series("9", "Source name", AcquisitionInfo("20240301", 700, "Early"),
                     {{"2", {"/source/2", 20, 1}}, {"3", {"/source/3", 3, 1}}})},
        {"8", series("8", "Only in source", AcquisitionInfo(), {})},
    };
    const auto worklist = buildWorklist(records);
    const SeriesTable &table = *worklist[0].series;
    ASSERT_EQ(table.keys(), (QStringList{"8", "9"}));
    const SeriesIndex &shared = table.value("9");
    EXPECT_EQ(shared.name, "Study name");
    EXPECT_EQ(shared.images.value("2").file, "/study/2");
    EXPECT_EQ(shared.images.value("3").file, "/source/3");
    EXPECT_EQ(shared.images.size(), 3);
    EXPECT_EQ(shared.info, AcquisitionInfo("20240301", 700, "Early"));
    EXPECT_EQ(table.value("8").name, "Only in source");
}

TEST(SeriesMergeRule, EachCallerDecidesWhichSideWins)
{
    // Both sides share series 9 and its instance "shared", so each variant must choose. The
    // worklist variant keeps the target's name and file, update keeps the name but takes the
    // incoming file, and ingest takes both from the incoming side. Minute 500 beats 600 on the
    // same date in all three, yet the label follows the variant: only ingest ends with "Late".
    const SeriesTable target{
        {"9", series("9", "Target", AcquisitionInfo("20240301", 600, "Early"),
                     {{"shared", {"/target/s", 1, 1}}, {"t", {"/target/t", 2, 1}}})},
        {"7", series("7", "Target only", AcquisitionInfo(), {})},
    };
    const SeriesTable incoming{
        {"9", series("9", "Incoming", AcquisitionInfo("20240301", 500, "Late"),
                     {{"shared", {"/incoming/s", 1, 1}}, {"i", {"/incoming/i", 3, 1}}})},
        {"6", series("6", "Incoming only", AcquisitionInfo(), {})},
    };
    struct Case {
        SeriesMerge variant;
        QString name;
        QString sharedFile;
        QString label;
    };
    const Case cases[] = {
        {SeriesMerge::worklist, "Target", "/target/s", "Early"},
        {SeriesMerge::update, "Target", "/incoming/s", "Early"},
        {SeriesMerge::ingest, "Incoming", "/incoming/s", "Late"},
    };
    for (const auto &c : cases) {
        // mergeSeries changes its first argument, so each case starts from a fresh copy and target
        // stays intact for the comparison of series 7.
        SeriesTable merged = target;
        mergeSeries(merged, incoming, c.variant);
        EXPECT_EQ(merged.keys(), (QStringList{"6", "7", "9"}));
        const SeriesIndex &shared = merged.value("9");
        EXPECT_EQ(shared.name, c.name);
        EXPECT_EQ(shared.images.value("shared").file, c.sharedFile);
        EXPECT_EQ(shared.images.keys(), (QStringList{"i", "shared", "t"}));
        EXPECT_EQ(shared.info.minute, 500); // the earlier acquisition, whichever side
        EXPECT_EQ(shared.info.label, c.label);
        EXPECT_EQ(merged.value("7"), target.value("7"));
        EXPECT_EQ(merged.value("6"), incoming.value("6"));
    }
}
