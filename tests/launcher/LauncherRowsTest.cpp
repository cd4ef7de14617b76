/*
 * Pins down which rows the launcher's listing shows for a catalogue of studies, and in what order.
 * A test hands records to the fixture's catalogue(), changes an input such as the query, an album,
 * the sort, the expansion or the selection, and compares the ids that come back. Other tests build
 * LauncherRow values by hand to check ids, names, status keys and which rows can be compared. The
 * last one runs forty studies through 22 sort orders, both in the listing and in sortLauncherRows
 * on its own.
 */
#include "LauncherFixture.h"

#include "base/TextFormat.h"
#include "catalog/StudyAlbum.h"

#include <QSignalSpy>

using namespace launchertest;

namespace {

class LauncherRows : public LauncherFixture
{
};

// All series made here share one modality and AcquisitionInfo; in the expansion test two of them
// come out under a single acquisition row.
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
    // NM keeps "ct" out of the modality text, so the hit on S2 comes from the letters inside
    // "October".
    october.modalities = {QStringLiteral("NM")};
    StudyRecord may = study(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2024-05-03"));
    may.age = QStringLiteral("063Y");
    may.modalities = {QStringLiteral("NM")};
    StudyRecord typed = study(QStringLiteral("S4"), QStringLiteral("Dee"), QStringLiteral("2023-11-30"));
    typed.typeOverride = QStringLiteral("Bone scan");
    typed.comment = QStringLiteral("follow-up ct");
    catalogue({mixed, october, may, typed});

    // "ct" finds S4 by its comment, S1 by its modality and S2 by its title, still in the default
    // order of the first case. With a leading blank only "follow-up ct" matches, since the query
    // isn't trimmed and the modality text of S1 begins with CT. "ct / mr" matches because the
    // modalities are searched as one joined text.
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
        state.listing().setQuery(c.query);
        EXPECT_EQ(ids(state.listing().rowList()), c.listed) << c.query.toStdString();
    }
}

TEST_F(LauncherRows, FiltersAndTheActiveAlbumNarrowTheList)
{
    StudyRecord a = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    StudyRecord b = study(QStringLiteral("S2"), QStringLiteral("Bob"));
    catalogue({a, b});
    // The filter changes in place with no call to the listing, so rowList() has to notice the new
    // value when it is read.
    filters.name = QStringLiteral("ann");
    EXPECT_EQ(ids(state.listing().rowList()), QStringList{QStringLiteral("S1")});
    filters = {};

    StudyAlbum album;
    album.name = QStringLiteral("Mine");
    album.includedStudyIDs = {QStringLiteral("S2")};
    database.saveAlbum(album);
    // A key that names no album means no active album, and the list then stays whole instead of
    // turning empty.
    albumKey = QStringLiteral("not an album");
    EXPECT_FALSE(state.albums().activeAlbumID());
    EXPECT_EQ(state.listing().rowList().size(), 2u);
    albumKey = uuidText(album.id);
    ASSERT_TRUE(state.albums().activeAlbum());
    EXPECT_EQ(ids(state.listing().rowList()), QStringList{QStringLiteral("S2")});
}

TEST_F(LauncherRows, TheDefaultOrderIsStableWithEmptyDatesLastAndFollowsByName)
{
    catalogue({study(QStringLiteral("S1"), QStringLiteral("Zed"), QStringLiteral("2024-01-01")),
               study(QStringLiteral("S2"), QStringLiteral("amy"), QString()),
               study(QStringLiteral("S3"), QStringLiteral("Series 10"), QStringLiteral("2024-01-01")),
               study(QStringLiteral("S4"), QStringLiteral("Series 9"), QStringLiteral("2025-02-01"))});
    // The default order is by date, newest first: S4 of 2025 leads and the undated S2 ends the
    // list. S1 and S3 share a date and keep their catalogue order.
    state.listing().resetSort();
    EXPECT_EQ(ids(state.listing().rowList()),
              (QStringList{QStringLiteral("S4"), QStringLiteral("S1"), QStringLiteral("S3"), QStringLiteral("S2")}));

    QSignalSpy rows(&state.listing(), &LauncherListing::rowsChanged);
    // Only the setting changes, so the listing has to follow it by itself and announce new rows:
    // amy, Series 9, Series 10, Zed.
    byName.setValue(true);
    EXPECT_GE(rows.count(), 1);
    // Letter case folded, digit runs by value.
    EXPECT_EQ(ids(state.listing().rowList()),
              (QStringList{QStringLiteral("S2"), QStringLiteral("S4"), QStringLiteral("S3"), QStringLiteral("S1")}));
    byName.setValue(false);
    EXPECT_EQ(ids(state.listing().rowList()).front(), QStringLiteral("S4"));
}

TEST_F(LauncherRows, HeaderClicksMakeTheColumnPrimaryAndReverseOnASecondClick)
{
    StudyRecord a = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2024-01-01"));
    a.age = QStringLiteral("070Y");
    StudyRecord b = study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2024-01-02"));
    b.age = QStringLiteral("009M");
    StudyRecord c = study(QStringLiteral("S3"), QStringLiteral("Cy"), QStringLiteral("2024-01-03"));
    catalogue({a, b, c});
    state.listing().sortBy(LauncherSortKey::ageInDays);
    // An unreadable age (-1) sorts first; nine months before seventy years.
    EXPECT_EQ(ids(state.listing().rowList()),
              (QStringList{QStringLiteral("S3"), QStringLiteral("S2"), QStringLiteral("S1")}));
    state.listing().sortBy(LauncherSortKey::ageInDays);
    EXPECT_EQ(ids(state.listing().rowList()),
              (QStringList{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")}));
    EXPECT_EQ(state.listing().sort().front(), (LauncherSort{LauncherSortKey::ageInDays, false}));
    // The age and the order that was there before make two entries. The second click turned the
    // direction in place and added no third.
    EXPECT_EQ(state.listing().sort().size(), 2u);
}

TEST_F(LauncherRows, IdentitiesNamesAndStatusKeys)
{
    const StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"));
    BrowserAcquisition acquisition;
    acquisition.id = QStringLiteral("A");
    acquisition.title = QStringLiteral("Whole body");
    const SeriesIndex series = indexed(QStringLiteral("1.2.3"), QStringLiteral("CT 5mm"));
    // The deepest part that is set decides what a row is, and its id and name follow from that.
    // The id of a series row holds the study and the series but leaves out the acquisition.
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

    // Plain text order of these keys sorts the statuses: a known one gives a lone digit, other
    // text gives "5" plus its folded form, and an empty or absent status gives "6". Case and
    // accents are folded, so "Été" and "ete" share a key. Blanks are kept, so " Read" isn't taken
    // for "Read".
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
    state.listing().setSort({{LauncherSortKey::name, true}});
    state.listing().toggleExpanded(QStringLiteral("S1"));
    const std::vector<LauncherRow> rows = state.listing().rowList();
    // S1, one acquisition, two series and S2 make five. The ASSERT guards the indexing up to
    // rows[4] below.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[1].acquisition && !rows[1].series);
    EXPECT_EQ(rows[2].id(), QStringLiteral("S1|series|1.2.3")); // "Series 10" before "Series 9"
    EXPECT_EQ(rows[3].id(), QStringLiteral("S1|series|1.2.4"));
    EXPECT_EQ(rows[4].id(), QStringLiteral("S2"));

    // A series the index lacks gives no row; its acquisition stays.
    StudyRecord thin = database.worklist().front();
    thin.series->remove(QStringLiteral("1.2.3"));
    thin.series->remove(QStringLiteral("1.2.4"));
    // The rows are built straight from the edited copy, so the catalogue is untouched. With both
    // series removed there are no child rows, acquisition rows included.
    EXPECT_TRUE(launcherChildRows(std::make_shared<const StudyRecord>(thin)).empty());
}

TEST_F(LauncherRows, SelectionGivesRowsStudiesAndTheFocus)
{
    // S1 is the older study, so the table shows S2 first while the worklist has S1 first. The
    // order checks below need that difference.
    StudyRecord record = study(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("2020-01-01"));
    SeriesTable table;
    table.insert(QStringLiteral("1.2.3"), indexed(QStringLiteral("1.2.3"), QStringLiteral("CT")));
    record.series = table;
    catalogue({record, study(QStringLiteral("S2"), QStringLiteral("Bob"), QStringLiteral("2021-01-01"))});
    state.listing().toggleExpanded(QStringLiteral("S1"));

    state.listing().setSelection({QStringLiteral("S1|series|1.2.3")});
    EXPECT_EQ(state.listing().focusedStudy(), QStringLiteral("S1"));
    ASSERT_EQ(state.listing().selectedStudies().size(), 1u);
    EXPECT_EQ(state.listing().selectedStudies().front().id, QStringLiteral("S1"));

    state.listing().setSelection({QStringLiteral("S1|series|1.2.3"), QStringLiteral("S1"), QStringLiteral("S2")});
    // Worklist order, each study once, whatever the table order.
    ASSERT_EQ(state.listing().selectedStudies().size(), 2u);
    EXPECT_EQ(state.listing().selectedStudies()[0].id, QStringLiteral("S1"));
    EXPECT_EQ(state.listing().selectedRows().front().id(), QStringLiteral("S2"));

    state.listing().setSelection({QStringLiteral("S2")});
    EXPECT_NE(state.listing().focusedStudy(), std::nullopt); // only deselected: the focus stays
    // "gone" is the one id added to the selection and no row has it, so the focus must empty
    // although S2 is still selected.
    state.listing().setSelection({QStringLiteral("S2"), QStringLiteral("gone")});
    EXPECT_EQ(state.listing().focusedStudy(), std::nullopt);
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
    // A series row carries an acquisition too, so testing for the acquisition alone would let this
    // pair through.
    EXPECT_FALSE(canCompare({r, r}));
    EXPECT_FALSE(canCompare({s}));
    EXPECT_FALSE(canCompare({s, s, s}));
}

} // namespace

namespace sortorders {

using Order = std::vector<LauncherSort>;
// A key's position is the number everyKey() takes, and position k also picks lists 2k (ascending)
// and 2k + 1 (descending) in the table of single keys. Reordering the array changes both.
constexpr LauncherSortKey allKeys[] = {LauncherSortKey::name,    LauncherSortKey::ageInDays, LauncherSortKey::modalityText,
                                       LauncherSortKey::patientID, LauncherSortKey::date,    LauncherSortKey::studyType,
                                       LauncherSortKey::comment, LauncherSortKey::status};

// Every key in the order given, all ascending or all descending.
Order everyKey(std::initializer_list<int> keys, bool ascending)
{
    Order order;
    for (const int key : keys)
        order.push_back({allKeys[key], ascending});
    return order;
}

// The ids without their "S", one blank between them.
QString compact(const std::vector<LauncherRow> &rows)
{
    QStringList list;
    for (const LauncherRow &row : rows)
        list.append(row.id().mid(1));
    return list.join(u' ');
}

} // namespace sortorders

TEST_F(LauncherRows, OrdersOfManyKeysStayAsTheyWere)
{
    using namespace sortorders;
    // Taken before the next line replaces the default, which the whole process shares, and put
    // back at the end. EXPECT failures still reach that point; an ASSERT in this test would return
    // before it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    catalogue(manyKeyStudies());
    // Each key alone, ascending then descending, in the order of allKeys.
    const char *const single[] = {
        "6 18 30 5 17 29 11 23 35 4 16 28 8 20 32 1 13 25 37 0 7 12 19 24 31 36 9 21 33 2 14 26 38 10 22 34 3 15 27 39",
        "3 15 27 39 10 22 34 2 14 26 38 9 21 33 0 7 12 19 24 31 36 1 13 25 37 8 20 32 4 16 28 11 23 35 5 17 29 6 18 30",
        "3 8 12 17 21 26 30 35 39 1 10 19 28 37 6 15 24 33 4 13 22 31 2 11 20 29 38 7 16 25 34 5 14 23 32 0 9 18 27 36",
        "0 9 18 27 36 5 14 23 32 7 16 25 34 2 11 20 29 38 4 13 22 31 6 15 24 33 1 10 19 28 37 3 8 12 17 21 26 30 35 39",
        "6 13 20 27 34 1 8 15 22 29 36 4 11 18 25 32 39 3 10 17 24 31 38 5 12 19 26 33 0 7 14 21 28 35 2 9 16 23 30 37",
        "2 9 16 23 30 37 0 7 14 21 28 35 5 12 19 26 33 3 10 17 24 31 38 4 11 18 25 32 39 1 8 15 22 29 36 6 13 20 27 34",
        "4 12 20 28 36 2 7 10 15 18 23 26 31 34 39 5 13 21 29 37 0 3 8 11 16 19 24 27 32 35 1 9 17 25 33 6 14 22 30 38",
        "6 14 22 30 38 1 9 17 25 33 0 3 8 11 16 19 24 27 32 35 5 13 21 29 37 2 7 10 15 18 23 26 31 34 39 4 12 20 28 36",
        "1 6 11 16 21 26 31 36 4 9 14 19 24 29 34 39 0 2 5 7 10 12 15 17 20 22 25 27 30 32 35 37 3 8 13 18 23 28 33 38",
        "3 8 13 18 23 28 33 38 0 2 5 7 10 12 15 17 20 22 25 27 30 32 35 37 4 9 14 19 24 29 34 39 1 6 11 16 21 26 31 36",
        "3 9 15 21 27 33 39 0 5 6 11 12 17 18 23 24 29 30 35 36 1 7 13 19 25 31 37 2 8 14 20 26 32 38 4 10 16 22 28 34",
        "4 10 16 22 28 34 2 8 14 20 26 32 38 1 7 13 19 25 31 37 0 5 6 11 12 17 18 23 24 29 30 35 36 3 9 15 21 27 33 39",
        "0 6 12 18 24 30 36 5 11 17 23 29 35 4 10 16 22 28 34 1 7 13 19 25 31 37 2 8 14 20 26 32 38 3 9 15 21 27 33 39",
        "3 9 15 21 27 33 39 2 8 14 20 26 32 38 1 7 13 19 25 31 37 4 10 16 22 28 34 5 11 17 23 29 35 0 6 12 18 24 30 36",
        "1 6 12 17 23 28 34 39 8 19 30 2 13 24 35 7 18 29 9 20 31 4 15 26 37 3 5 14 16 25 27 36 38 0 10 11 21 22 32 33",
        "0 10 11 21 22 32 33 3 5 14 16 25 27 36 38 4 15 26 37 9 20 31 7 18 29 2 13 24 35 8 19 30 1 6 12 17 23 28 34 39",
    };
    // Ties keep the worklist order in both directions. By name, 6, 18 and 30 are equal: they open
    // the ascending list and close the descending one, both times as "6 18 30".
    std::vector<std::pair<Order, const char *>> cases;
    for (std::size_t k = 0; k < std::size(allKeys); ++k)
        for (const bool ascending : {true, false})
            cases.push_back({{{allKeys[k], ascending}}, single[2 * k + (ascending ? 0 : 1)]});
    // Every column clicked once, left to right: the last click decides first.
    cases.push_back({everyKey({7, 6, 5, 4, 3, 2, 1, 0}, true), "6 12 17 23 34 28 1 39 30 19 8 24 35 13 2 18 29 7 31 20 9 4 37 26 15 36 5 16 25 14 38 27 3 0 11 10 22 32 21 33"});
    // Name leaves 6, 18 and 30 equal, so age, the second key, splits them: its ascending list has
    // 30 before 6 and 6 before 18, hence "30 6 18".
    cases.push_back({everyKey({0, 1, 2, 3, 4, 5, 6, 7}, true), "30 6 18 17 29 5 35 11 23 28 4 16 8 20 32 1 37 13 25 12 19 24 31 7 36 0 21 33 9 26 38 2 14 10 22 34 39 3 15 27"});
    // All eight keys together leave no ties, so this is the list above exactly reversed.
    cases.push_back({everyKey({0, 1, 2, 3, 4, 5, 6, 7}, false), "27 15 3 39 34 22 10 14 2 38 26 9 33 21 0 36 7 31 24 19 12 25 13 37 1 32 20 8 16 4 28 23 11 35 5 29 17 18 6 30"});
    // Four keys leave some ties: 3 and 27 are equal in all of them and keep their worklist order,
    // as do 21 and 33.
    cases.push_back({everyKey({5, 6, 7, 0}, true), "39 9 15 3 27 21 33 6 12 30 24 18 36 0 17 23 35 29 5 11 1 19 13 7 31 37 25 8 2 20 26 14 38 32 28 34 4 16 10 22"});
    // Each key has its own direction. Status descending puts 0, 10, 11, 21, 22, 32 and 33 first;
    // comment ascending orders them 0, 11, {10, 22}, 32, {21, 33}; age descending then sets 22
    // before 10 and 33 before 21.
    cases.push_back({{{LauncherSortKey::status, false}, {LauncherSortKey::comment, true},
                      {LauncherSortKey::ageInDays, false}, {LauncherSortKey::name, true}},
                     "0 11 22 10 32 33 21 36 5 16 25 14 38 27 3 4 37 26 15 31 20 9 18 29 7 24 35 13 2 30 19 8 6 12 23 17 34 28 1 39"});
    cases.push_back({{{LauncherSortKey::date, false}, {LauncherSortKey::studyType, true},
                      {LauncherSortKey::patientID, false}, {LauncherSortKey::modalityText, true}},
                     "33 3 18 23 13 38 8 28 27 15 30 17 0 35 5 12 25 37 7 32 2 20 22 10 9 39 24 29 19 14 34 4 21 6 11 36 1 31 26 16"});
    // An empty order leaves the rows as the worklist has them, which gives sortLauncherRows the
    // same input in each case.
    state.listing().setSort({});
    const std::vector<LauncherRow> worklistOrder = state.listing().studyRows();
    for (const auto &[order, expected] : cases) {
        // The listing was last sorted by the case before, so equal rows must fall back to the
        // worklist order, not to that earlier one.
        state.listing().setSort(order);
        EXPECT_EQ(compact(state.listing().rowList()), QString::fromLatin1(expected)) << int(order.front().key);
        std::vector<LauncherRow> rows = worklistOrder;
        sortLauncherRows(rows, order);
        EXPECT_EQ(compact(rows), QString::fromLatin1(expected)) << "sorted on its own";
    }

    // The header clicks that give the first order of all keys.
    state.listing().setSort({{LauncherSortKey::date, false}});
    // Each click puts its column in front, so status ends up first and name last. Date starts out
    // descending and must be ascending after its own click.
    for (const LauncherSortKey key : allKeys)
        state.listing().sortBy(key);
    // Index 16 is the first case after the sixteen single-key ones; a case added before it shifts
    // the number.
    EXPECT_EQ(compact(state.listing().rowList()), QString::fromLatin1(cases[16].second));
    QLocale::setDefault(before);
}
