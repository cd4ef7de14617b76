#include "LauncherFixture.h"

#include "base/TextFormat.h"
#include "catalog/StudyAlbum.h"

#include <QSignalSpy>

using namespace launchertest;

namespace {

class LauncherRows : public LauncherFixture
{
};

SeriesIndex indexed(const QString &id, const QString &name)
{
    SeriesIndex series;
    series.id = id;
    series.name = name;
    series.modality = QStringLiteral("CT");
    series.info = AcquisitionInfo(QStringLiteral("20240503"), 600, QString());
    series.images.insert(id + QStringLiteral(".1"), {QStringLiteral("/f/") + id, 1, 1});
    return series;
}

TEST_F(LauncherRows, TheSearchIsUntrimmedCaseInsensitiveOverTheEightTexts)
{
    StudyRecord mixed = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    mixed.modalities = {QStringLiteral("CT"), QStringLiteral("MR")};
    StudyRecord october = study(QStringLiteral("S2"), QStringLiteral("Bea"));
    october.title = QStringLiteral("Review October");
    october.modalities = {QStringLiteral("NM")};
    StudyRecord may = study(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2024-05-03"));
    may.age = QStringLiteral("063Y");
    may.modalities = {QStringLiteral("NM")};
    StudyRecord typed = study(QStringLiteral("S4"), QStringLiteral("Dee"), QStringLiteral("2023-11-30"));
    typed.typeOverride = QStringLiteral("Bone scan");
    typed.comment = QStringLiteral("follow-up ct");
    catalogue({mixed, october, may, typed});

    const struct {
        QString query;
        QStringList listed;
    } cases[] = {
        {QString(), {QStringLiteral("S3"), QStringLiteral("S4"), QStringLiteral("S1"), QStringLiteral("S2")}},
        {QStringLiteral("ct"), {QStringLiteral("S4"), QStringLiteral("S1"), QStringLiteral("S2")}},
        {QStringLiteral(" ct"), {QStringLiteral("S4")}},
        {QStringLiteral("2024-05"), {QStringLiteral("S3")}},
        {QStringLiteral("063y"), {QStringLiteral("S3")}},
        {QStringLiteral("BONE"), {QStringLiteral("S4")}},
        {QStringLiteral("ct / mr"), {QStringLiteral("S1")}},
        {QStringLiteral("nobody"), {}},
    };
    for (const auto &c : cases) {
        state.setQuery(c.query);
        EXPECT_EQ(ids(state.rowList()), c.listed) << c.query.toStdString();
    }
}

TEST_F(LauncherRows, FiltersAndTheActiveAlbumNarrowTheList)
{
    StudyRecord a = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    StudyRecord b = study(QStringLiteral("S2"), QStringLiteral("Bob"));
    catalogue({a, b});
    filters.name = QStringLiteral("ann");
    EXPECT_EQ(ids(state.rowList()), QStringList{QStringLiteral("S1")});
    filters = {};

    StudyAlbum album;
    album.name = QStringLiteral("Mine");
    album.includedStudyIDs = {QStringLiteral("S2")};
    database.saveAlbum(album);
    albumKey = QStringLiteral("not an album");
    EXPECT_FALSE(state.activeAlbumID());
    EXPECT_EQ(state.rowList().size(), 2u);
    albumKey = uuidText(album.id);
    ASSERT_TRUE(state.activeAlbum());
    EXPECT_EQ(ids(state.rowList()), QStringList{QStringLiteral("S2")});
}

TEST_F(LauncherRows, TheDefaultOrderIsStableWithEmptyDatesLastAndFollowsByName)
{
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Zed"), QStringLiteral("2024-01-01")),
               study(QStringLiteral("S2"), QStringLiteral("amy"), QString()),
               study(QStringLiteral("S3"), QStringLiteral("Series 10"), QStringLiteral("2024-01-01")),
               study(QStringLiteral("S4"), QStringLiteral("Series 9"), QStringLiteral("2025-02-01"))});
    state.resetSort();
    EXPECT_EQ(ids(state.rowList()),
              (QStringList{QStringLiteral("S4"), QStringLiteral("S1"), QStringLiteral("S3"), QStringLiteral("S2")}));

    QSignalSpy rows(&state, &LauncherState::rowsChanged);
    byName.setValue(true);
    EXPECT_GE(rows.count(), 1);
    // Letter case folded, digit runs by value.
    EXPECT_EQ(ids(state.rowList()),
              (QStringList{QStringLiteral("S2"), QStringLiteral("S4"), QStringLiteral("S3"), QStringLiteral("S1")}));
    byName.setValue(false);
    EXPECT_EQ(ids(state.rowList()).front(), QStringLiteral("S4"));
}

TEST_F(LauncherRows, HeaderClicksMakeTheColumnPrimaryAndReverseOnASecondClick)
{
    StudyRecord a = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"));
    a.age = QStringLiteral("070Y");
    StudyRecord b = study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2024-01-02"));
    b.age = QStringLiteral("009M");
    StudyRecord c = study(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2024-01-03"));
    catalogue({a, b, c});
    state.sortBy(LauncherSortKey::ageInDays);
    // An unreadable age (-1) sorts first; nine months before seventy years.
    EXPECT_EQ(ids(state.rowList()),
              (QStringList{QStringLiteral("S3"), QStringLiteral("S2"), QStringLiteral("S1")}));
    state.sortBy(LauncherSortKey::ageInDays);
    EXPECT_EQ(ids(state.rowList()),
              (QStringList{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")}));
    EXPECT_EQ(state.sort().front(), (LauncherSort{LauncherSortKey::ageInDays, false}));
    EXPECT_EQ(state.sort().size(), 2u);
}

TEST_F(LauncherRows, IdentitiesNamesAndStatusKeys)
{
    const StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("A");
    acquisition.title = QStringLiteral("Whole body");
    const SeriesIndex series = indexed(QStringLiteral("1.2.3"), QStringLiteral("CT 5mm"));
    const LauncherRow studyRow{record, std::nullopt, std::nullopt};
    const LauncherRow acquisitionRow{record, acquisition, std::nullopt};
    const LauncherRow seriesRow{record, acquisition, series};
    EXPECT_EQ(studyRow.id(), QStringLiteral("S1"));
    EXPECT_EQ(acquisitionRow.id(), QStringLiteral("S1|acq|A"));
    EXPECT_EQ(seriesRow.id(), QStringLiteral("S1|series|1.2.3"));
    EXPECT_EQ(studyRow.name(), QStringLiteral("Ann"));
    EXPECT_EQ(acquisitionRow.name(), QStringLiteral("Whole body"));
    EXPECT_EQ(seriesRow.name(), QStringLiteral("CT 5mm"));
    EXPECT_FALSE(seriesRow.isStudyRow());

    const struct {
        std::optional<QString> status;
        QString key;
    } cases[] = {
        {QStringLiteral("Read"), QStringLiteral("0")},       {QStringLiteral("READ"), QStringLiteral("0")},
        {QStringLiteral("signed"), QStringLiteral("3")},     {QStringLiteral(" Read"), QStringLiteral("5 read")},
        {QStringLiteral("Été"), QStringLiteral("5ete")},     {QStringLiteral("ete"), QStringLiteral("5ete")},
        {QString(), QStringLiteral("6")},                    {std::nullopt, QStringLiteral("6")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusSortKeyOf(c.status), c.key) << c.status.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(LauncherRows, AnExpandedStudyShowsItsIndexedSeriesInPlainOrder)
{
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    SeriesTable table;
    table.insert(QStringLiteral("1.2.4"), indexed(QStringLiteral("1.2.4"), QStringLiteral("Series 9")));
    table.insert(QStringLiteral("1.2.3"), indexed(QStringLiteral("1.2.3"), QStringLiteral("Series 10")));
    record.series = table;
    catalogue({record, study(QStringLiteral("S2"), QStringLiteral("Bob"))});
    state.setSort({{LauncherSortKey::name, true}});
    state.toggleExpanded(QStringLiteral("S1"));
    const std::vector<LauncherRow> rows = state.rowList();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[1].acquisition && !rows[1].series);
    EXPECT_EQ(rows[2].id(), QStringLiteral("S1|series|1.2.3")); // "Series 10" before "Series 9"
    EXPECT_EQ(rows[3].id(), QStringLiteral("S1|series|1.2.4"));
    EXPECT_EQ(rows[4].id(), QStringLiteral("S2"));

    // A series the index lacks gives no row; its acquisition stays.
    StudyRecord thin = database.worklist().front();
    thin.series->remove(QStringLiteral("1.2.3"));
    thin.series->remove(QStringLiteral("1.2.4"));
    EXPECT_TRUE(launcherChildRows(std::make_shared<const StudyRecord>(thin)).empty());
}

TEST_F(LauncherRows, SelectionGivesRowsStudiesAndTheFocus)
{
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2020-01-01"));
    SeriesTable table;
    table.insert(QStringLiteral("1.2.3"), indexed(QStringLiteral("1.2.3"), QStringLiteral("CT")));
    record.series = table;
    catalogue({record, study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2021-01-01"))});
    state.toggleExpanded(QStringLiteral("S1"));

    state.setSelection({QStringLiteral("S1|series|1.2.3")});
    EXPECT_EQ(state.focusedStudy(), QStringLiteral("S1"));
    ASSERT_EQ(state.selectedStudies().size(), 1u);
    EXPECT_EQ(state.selectedStudies().front().id, QStringLiteral("S1"));

    state.setSelection({QStringLiteral("S1|series|1.2.3"), QStringLiteral("S1"), QStringLiteral("S2")});
    // Worklist order, each study once, whatever the table order.
    ASSERT_EQ(state.selectedStudies().size(), 2u);
    EXPECT_EQ(state.selectedStudies()[0].id, QStringLiteral("S1"));
    EXPECT_EQ(state.selectedRows().front().id(), QStringLiteral("S2"));

    state.setSelection({QStringLiteral("S2")});
    EXPECT_NE(state.focusedStudy(), std::nullopt); // only deselected: the focus stays
    state.setSelection({QStringLiteral("S2"), QStringLiteral("gone")});
    EXPECT_EQ(state.focusedStudy(), std::nullopt);
}

TEST_F(LauncherRows, OnlyTwoStudyRowsOrTwoAcquisitionRowsCompare)
{
    const StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("A");
    const LauncherRow s{record, std::nullopt, std::nullopt};
    const LauncherRow a{record, acquisition, std::nullopt};
    const LauncherRow r{record, acquisition, indexed(QStringLiteral("1"), QStringLiteral("x"))};
    EXPECT_TRUE(canCompare({s, s}));
    EXPECT_TRUE(canCompare({a, a}));
    EXPECT_FALSE(canCompare({s, a}));
    EXPECT_FALSE(canCompare({r, r}));
    EXPECT_FALSE(canCompare({s}));
    EXPECT_FALSE(canCompare({s, s, s}));
}

} // namespace
