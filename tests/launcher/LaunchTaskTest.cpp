/*
 * Follows a launch from the chosen rows to the opened workstation, or to the message that explains
 * why the launcher stays. The fixture replaces the reading of studies with a loader that answers
 * from a map by study id, one turn of the event loop later, and records the ids asked for. A test
 * catalogues its records, launches, spins until the status is no longer busy, and then checks the
 * message, the database's visibility and the volumes. The two tests at the end call the ordering
 * functions directly, without a fixture.
 */
#include "LauncherFixture.h"

#include "import/StudyImport.h"
#include "launcher/LaunchTask.h"
#include "launcher/LauncherLaunching.h"
#include "support/EventLoop.h"
#include "support/PetCtStudy.h"
#include "volume/Volume.h"

#include <QTimer>

#include <map>

using namespace launchertest;

namespace {

// The PET/CT study of the test support, read once for the whole run.
const StudyImport &petCt()
{
    static const StudyImport loaded = [] {
        // Static like the import itself, so that the files stay on disk while later tests still
        // use records that name them.
        static QTemporaryDir folder;
        EXPECT_TRUE(dicomtest::writePetCtStudy(folder.path()));
        return StudyImport::load(folder.path());
    }();
    return loaded;
}

class Launching : public LauncherFixture
{
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        // Needed by the search for a saved workspace, which a launch makes. Without it a launch
        // still opens the study but leaves an error on the database.
        model.marks().patientNotes->annotationFiles.databaseFolder = [this] { return folder.path(); };
        state.launching().studyLoader = [this](const StudyRecord &record, QObject *context,
                                   std::function<void(StudyImport)> done) {
            // Noted at the request and not at the answer, so the list shows the order of loading
            // and would reveal a load that should not have begun.
            requested.append(record.id);
            const auto found = imports.find(record.id);
            // An id without an entry gives an empty import, the same as a study with nothing to
            // show.
            StudyImport import = found == imports.end() ? StudyImport() : found->second;
            // The answer waits for the event loop, so launch() returns while the status is still
            // busy. The context object cancels the timer if it is destroyed first, and the import
            // is captured by value, so later changes to the map do not reach it.
            QTimer::singleShot(0, context, [done = std::move(done), import] { done(import); });
        };
    }

    // A catalogued copy of the PET/CT study under another id and date.
    StudyRecord petCtStudy(const QString &id, const QString &date)
    {
        const StudyImport &source = petCt();
        EXPECT_EQ(source.catalog.size(), 1u);
        StudyRecord record = source.catalog.begin()->second;
        record.id = id;
        record.date = date;
        imports[id] = source;
        return record;
    }

    bool launchEnded()
    {
        return testloop::spinUntil([this] { return !state.status().busy(); });
    }

    // What the loader returns, by study id. Tests replace entries between launches to change the
    // outcome of the next one.
    std::map<QString, StudyImport> imports;
    QStringList requested;
};

TEST_F(Launching, OneStudyRowOpensTheWorkstation)
{
    catalogue({petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-01-01"))});
    state.launching().launch({state.listing().rowList().front()}, std::nullopt);
    EXPECT_TRUE(state.status().busy());
    // A second request while one runs is ignored.
    state.launching().launch({state.listing().rowList().front()}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    // One entry for two calls: the second launch never got as far as the loader.
    EXPECT_EQ(requested, QStringList{QStringLiteral("S1")});
    EXPECT_FALSE(state.status().message());
    EXPECT_FALSE(model.studies().databaseVisible());
    EXPECT_FALSE(model.volumes().empty());
    EXPECT_FALSE(database.error()) << database.error().value_or(QString()).toStdString();
}

TEST_F(Launching, AFailedRestoreGoesToTheDatabaseErrorAndTheStudyOpens)
{
    // Without a database folder for its notes the saved workspace cannot be looked for.
    model.marks().patientNotes->annotationFiles.databaseFolder = nullptr;
    catalogue({petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-01-01"))});
    state.launching().launch({state.listing().rowList().front()}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    // The two errors have separate places: a failed restore is reported on the database, while the
    // status line stays free because the study itself did open.
    EXPECT_TRUE(database.error());
    EXPECT_FALSE(state.status().message());
    EXPECT_FALSE(model.studies().databaseVisible());
}

TEST_F(Launching, AStudyWithNothingToShowLeavesTheWorkspaceAlone)
{
    // Neither import holds a volume. The difference is the issue, whose text is shown in place of
    // the general message.
    StudyImport withIssue;
    withIssue.issues.append(QStringLiteral("ct-01.dcm · Unreadable file."));
    const struct {
        std::optional<StudyImport> import;
        QString message;
    } cases[] = {
        {StudyImport(), QString::fromLatin1(LaunchTask::nothingToShow)},
        {withIssue, QStringLiteral("ct-01.dcm · Unreadable file.")},
    };
    // The study must be catalogued, or the launch would end before it asks the loader.
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Ann"))});
    for (const auto &c : cases) {
        imports[QStringLiteral("S1")] = *c.import;
        state.launching().launch({state.listing().rowList().front()}, std::nullopt);
        ASSERT_TRUE(launchEnded());
        EXPECT_EQ(state.status().message(), c.message);
        EXPECT_TRUE(model.studies().databaseVisible());
        EXPECT_TRUE(model.volumes().empty());
    }
}

// A notice carries just the file name, which is looked up among the images of the catalogued
// record. For 4f69e0c1.dcm that finds the copy in the store, and the message names
// /media/disc/PETCT/IM0042, where the copy came from. IM0043 has no such origin, so its stored
// path is shown. A name no image has, or a notice of another kind, passes through unchanged, even
// when it names a known file.
TEST_F(Launching, AnImageGoneFromTheStoreIsNamedByItsSeriesAndTheFileItWasCopiedFrom)
{
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    SeriesIndex series;
    series.id = QStringLiteral("1.2.3");
    series.name = QStringLiteral("CT WB");
    series.modality = QStringLiteral("CT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), 600, QString());
    const QString copy = folder.filePath(QStringLiteral("DICOM/ab12/4f/4f69e0c1.dcm"));
    series.images.insert(QStringLiteral("1.2.3.1"), {copy, 1, 1, QStringLiteral("/media/disc/PETCT/IM0042")});
    // The fourth value, the file it was copied from, is left out here, so the path itself is what
    // the message can name.
    series.images.insert(QStringLiteral("1.2.3.2"), {QStringLiteral("/studies/S1/IM0043"), 2, 1});
    record.series = SeriesTable{{series.id, series}};
    catalogue({record});
    const struct {
        QString notice;
        QString message;
    } cases[] = {
        {QStringLiteral("Source image unavailable: 4f69e0c1.dcm"),
         QStringLiteral("Source image unavailable: /media/disc/PETCT/IM0042 (series \u201CCT WB\u201D)")},
        {QStringLiteral("Source image unavailable: IM0043"),
         QStringLiteral("Source image unavailable: /studies/S1/IM0043 (series \u201CCT WB\u201D)")},
        {QStringLiteral("Source image unavailable: other.dcm"), QStringLiteral("Source image unavailable: other.dcm")},
        {QStringLiteral("IM0043 · Not a DICOM file"), QStringLiteral("IM0043 · Not a DICOM file")},
    };
    for (const auto &c : cases) {
        StudyImport failed;
        failed.issues.append(c.notice);
        imports[QStringLiteral("S1")] = failed;
        state.launching().launch({state.listing().rowList().front()}, std::nullopt);
        ASSERT_TRUE(launchEnded());
        EXPECT_EQ(state.status().message(), c.message) << c.notice.toStdString();
    }
}

TEST_F(Launching, RowsOfAStudyNoLongerCataloguedShowTheMessage)
{
    // A row built by hand for a study that never was in the worklist, as a row looks when its
    // study has gone since it was listed.
    const LauncherRow gone{study(QStringLiteral("gone"), QStringLiteral("Ann")), std::nullopt, std::nullopt};
    state.launching().launch({gone}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    EXPECT_EQ(state.status().message(), QString::fromLatin1(LaunchTask::nothingToShow));
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_TRUE(model.studies().databaseVisible());
}

TEST_F(Launching, TwoStudyRowsCompareOlderFirstAndAStopLoadsNoMore)
{
    catalogue({petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-06-01")),
               petCtStudy(QStringLiteral("S2"), QStringLiteral("2023-06-01"))});
    const std::vector<LauncherRow> rows = state.listing().rowList();
    ASSERT_EQ(rows.size(), 2u);
    state.launching().launch({rows[0], rows[1]}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    // S2 is dated 2023 and S1 2024, so the older study is loaded first.
    EXPECT_EQ(requested, (QStringList{QStringLiteral("S2"), QStringLiteral("S1")}));
    EXPECT_FALSE(state.status().message());
    EXPECT_FALSE(model.studies().databaseVisible());
    EXPECT_TRUE(model.rows().comparing());

    // The first study yields nothing: the second is not read.
    requested.clear();
    imports[QStringLiteral("S2")] = StudyImport();
    // The first launch hid the database, so it is shown again before the next attempt.
    model.studies().databaseVisible.set(true);
    state.launching().launch({rows[0], rows[1]}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    EXPECT_EQ(requested, QStringList{QStringLiteral("S2")});
    EXPECT_EQ(state.status().message(), QString::fromLatin1(LaunchTask::nothingToShow));
}

TEST_F(Launching, AStudyPickedToCompareWithOpensBothAsAComparison)
{
    catalogue({petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-06-01")),
               petCtStudy(QStringLiteral("S2"), QStringLiteral("2023-06-01"))});
    // Copies, so the pair does not depend on the worklist staying as it is during the launch.
    const StudyRecord current = database.worklist()[0];
    const StudyRecord picked = database.worklist()[1];
    state.launching().launchPair(picked, current);
    ASSERT_TRUE(launchEnded());
    EXPECT_EQ(requested.size(), 2);
    // Checks that both were loaded and leaves their order open.
    EXPECT_TRUE(requested.contains(current.id) && requested.contains(picked.id));
    EXPECT_FALSE(state.status().message());
    EXPECT_FALSE(model.studies().databaseVisible());
    EXPECT_TRUE(model.rows().comparing());
}

TEST_F(Launching, RequestsThatAreNotOneRowOrAPairAreIgnored)
{
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Ann")), study(QStringLiteral("S2"), QStringLiteral("Bob")),
               study(QStringLiteral("S3"), QStringLiteral("Cy"))});
    // Three rows, then none. Both are refused before the status turns busy, so the checks can
    // follow at once without spinning.
    state.launching().launch(state.listing().rowList(), std::nullopt);
    state.launching().launch({}, std::nullopt);
    EXPECT_FALSE(state.status().busy());
    EXPECT_TRUE(requested.isEmpty());
}

TEST_F(Launching, ASeriesRowOpensThatSeriesAloneAndAMissingOneIsReported)
{
    StudyRecord record = petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-01-01"));
    catalogue({record});
    // Series rows are listed once their study is expanded.
    state.listing().toggleExpanded(QStringLiteral("S1"));
    std::optional<LauncherRow> seriesRow;
    // Later matches replace earlier ones, so with several CT series the last row is taken.
    for (const LauncherRow &row : state.listing().rowList())
        if (row.series && row.series->modality == QStringLiteral("CT"))
            seriesRow = row;
    ASSERT_TRUE(seriesRow);
    state.launching().launch({*seriesRow}, seriesRow->series->id);
    ASSERT_TRUE(launchEnded());
    EXPECT_FALSE(state.status().message());
    EXPECT_FALSE(model.studies().databaseVisible());
    // One volume, although the whole study gives at least two, as the second half of this test
    // shows.
    ASSERT_EQ(model.volumes().size(), 1u);
    EXPECT_EQ(LaunchTask::seriesKey(*model.volumes().front()), seriesRow->series->id);
    EXPECT_EQ(model.rows().maximizedAssignment(), std::nullopt);

    // A series id no loaded volume or reference series has: the study is
    // applied, the launcher stays.
    model.studies().databaseVisible.set(true);
    // Built without a series, so the id passed to launch() is the sole choice of series.
    LauncherRow plain{database.worklist().front(), std::nullopt, std::nullopt};
    state.launching().launch({plain}, QStringLiteral("1.2.3.4.5"));
    ASSERT_TRUE(launchEnded());
    EXPECT_EQ(state.status().message(), QString::fromLatin1(LaunchTask::seriesMissing));
    EXPECT_TRUE(model.studies().databaseVisible());
    // The volumes are there even though the launcher stays: the missing series is noticed after
    // the study was applied, unlike an empty study, which leaves the workspace untouched.
    EXPECT_GE(model.volumes().size(), 2u);
}

TEST_F(Launching, AnAcquisitionPairThatResolvesToOneScanIsRefused)
{
    catalogue({petCtStudy(QStringLiteral("S1"), QStringLiteral("2024-01-01"))});
    state.listing().toggleExpanded(QStringLiteral("S1"));
    std::optional<LauncherRow> acquisitionRow;
    // A series row can carry an acquisition too, so rows with a series are passed over.
    for (const LauncherRow &row : state.listing().rowList())
        if (row.acquisition && !row.series)
            acquisitionRow = row;
    ASSERT_TRUE(acquisitionRow);
    // The same row twice counts as a pair and so gets past the check on the number of rows. The
    // study is loaded once, both rows then resolve to one scan, and the launch is refused before
    // any volume reaches the model.
    state.launching().launch({*acquisitionRow, *acquisitionRow}, std::nullopt);
    ASSERT_TRUE(launchEnded());
    EXPECT_EQ(requested, QStringList{QStringLiteral("S1")});
    EXPECT_EQ(state.status().message(), QString::fromLatin1(LaunchTask::acquisitionsMissing));
    EXPECT_TRUE(model.volumes().empty());
    EXPECT_TRUE(model.studies().databaseVisible());
}

TEST(LaunchOrder, StudiesLoadOldestFirstThenByIdEachOnce)
{
    const std::vector<StudyRecord> worklist{study(QStringLiteral("B"), {}, QStringLiteral("2024-01-01")),
                                            study(QStringLiteral("A"), {}, QStringLiteral("2024-01-01")),
                                            study(QStringLiteral("C"), {}, QStringLiteral("2020-01-01"))};
    BrowserAcquisition acquisition;
    // Two rows of study B, as a pair of its acquisitions would give, then A and C. C comes first
    // by date, A precedes B by id as their dates are equal, and B appears once.
    const std::vector<LauncherRow> rows{{worklist[0], acquisition, std::nullopt},
                                        {worklist[0], acquisition, std::nullopt},
                                        {worklist[1], std::nullopt, std::nullopt},
                                        {worklist[2], std::nullopt, std::nullopt}};
    QStringList order;
    for (const StudyRecord &record : LaunchTask::studiesToLoad(worklist, rows))
        order.append(record.id);
    EXPECT_EQ(order, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(LaunchOrder, TheCurrentScanOfAnAcquisitionPair)
{
    const auto choice = [](const QString &id, const QString &day, std::optional<std::int64_t> minute,
                           const QString &label) {
        // The study is the same for each choice, so the last rule can decide by the acquisition's
        // id alone.
        ScanChoice c;
        c.study.id = QStringLiteral("S");
        c.acquisition.id = id;
        c.acquisition.info = AcquisitionInfo(day, minute, label);
        return c;
    };
    // In the first case the delayed scan wins although its day is earlier. "Delayed 2" is not that
    // label, so there the later day wins. On one day 600 beats 570, and a known time beats a
    // missing one.
    const struct {
        ScanChoice a, b;
        bool aFirst;
    } cases[] = {
        // Delayed before blood pool whatever the days, in any letter case.
        {choice("1", "20240101", 600, "DELAYED"), choice("2", "20240105", 600, "Blood Pool"), true},
        {choice("1", "20240105", 600, "blood pool"), choice("2", "20240101", 600, "Delayed"), false},
        // Other labels fall back to day and time.
        {choice("1", "20240101", 600, "Delayed 2"), choice("2", "20240105", 600, "Blood Pool"), false},
        {choice("1", "20240105", 570, ""), choice("2", "20240105", std::nullopt, ""), true},
        {choice("1", "20240105", std::nullopt, ""), choice("2", "20240105", 570, ""), false},
        {choice("1", "20240105", 570, ""), choice("2", "20240105", 600, ""), false},
        // Then the larger identity.
        {choice("2", "20240105", 570, ""), choice("1", "20240105", 570, ""), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LaunchTask::scanChoiceFirst(c.a, c.b), c.aFirst) << c.a.id().toStdString();
        // Asked the other way round, the answer must flip, so exactly one of two scans comes
        // first. This holds for choices that differ in some respect, as the two in each case do.
        EXPECT_EQ(LaunchTask::scanChoiceFirst(c.b, c.a), !c.aFirst) << c.b.id().toStdString();
    }
}

} // namespace
