/*
 * Checks that the launcher reuses earlier sorting work without giving stale results. The first
 * test feeds one LauncherSortKeys the records before and after an edit and expects the same order
 * as from an instance that saw only the edited ones. The second reads the listing's rebuild
 * counters around user actions and expects each affected stage to run once, however often its
 * results are read afterwards.
 */
#include "LauncherFixture.h"

#include "launcher/LauncherSortKeys.h"

#include <functional>
#include <numeric>

using namespace launchertest;

namespace {

// The ids of the records in the order the keys give.
QStringList sortedIDs(LauncherSortKeys &keys, const std::vector<LauncherSort> &order)
{
    std::vector<std::size_t> indices(keys.rows().size());
    // Sorting rearranges row numbers, not the rows. Starting from 0, 1, 2 and so on hands sort()
    // the rows in their own order.
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    keys.sort(indices, order);
    QStringList list;
    for (const std::size_t i : indices)
        list.append(keys.rows()[i].id());
    return list;
}

// The first order names all eight keys, so no key is left without kept results when the edit
// comes.
const std::vector<std::vector<LauncherSort>> orders = {
    {{LauncherSortKey::status, true}, {LauncherSortKey::comment, true}, {LauncherSortKey::studyType, true},
     {LauncherSortKey::date, true}, {LauncherSortKey::patientID, true}, {LauncherSortKey::modalityText, true},
     {LauncherSortKey::ageInDays, true}, {LauncherSortKey::name, true}},
    {{LauncherSortKey::name, false}, {LauncherSortKey::comment, true}},
    {{LauncherSortKey::comment, true}, {LauncherSortKey::date, false}},
    {{LauncherSortKey::ageInDays, false}, {LauncherSortKey::status, false}},
};

TEST(LauncherSortKeys, KeysKeptAcrossEditsSortAsAFreshComputationDoes)
{
    dicomtest::ensureCoreApplication();
    const std::vector<StudyRecord> before = manyKeyStudies();
    // The edits strain reuse in different ways: a text becomes new, or equal to another but for
    // case; a record changes outside the sort keys; a removal, an insertion or a swap moves
    // records to other row numbers.
    const struct {
        const char *edit;
        std::function<void(std::vector<StudyRecord> &)> apply;
    } cases[] = {
        {"nothing", [](std::vector<StudyRecord> &) {}},
        {"a comment typed", [](std::vector<StudyRecord> &r) { r[4].comment += QStringLiteral("x"); }},
        {"a comment made equal to another but for case",
         [](std::vector<StudyRecord> &r) { r[4].comment = r[9].comment.toUpper(); }},
        {"a name not met before", [](std::vector<StudyRecord> &r) { r[11].patient = QStringLiteral("Aaron 3"); }},
        {"a status set", [](std::vector<StudyRecord> &r) { r[2].statusName = QStringLiteral("Signed"); }},
        {"an age changed", [](std::vector<StudyRecord> &r) { r[7].age = QStringLiteral("099Y"); }},
        {"a series added, no key changed", [](std::vector<StudyRecord> &r) { r[3].series = SeriesTable(); }},
        {"a study removed", [](std::vector<StudyRecord> &r) { r.erase(r.begin() + 5); }},
        {"a study added in front",
         [](std::vector<StudyRecord> &r) { r.insert(r.begin(), study(QStringLiteral("N1"), QStringLiteral("smith 2"))); }},
        {"two studies swapped", [](std::vector<StudyRecord> &r) { std::swap(r[0], r[1]); }},
    };
    for (const auto &c : cases) {
        LauncherSortKeys kept;
        kept.setRecords(before);
        for (const auto &order : orders)
            (void)sortedIDs(kept, order); // ranks every key for the rows before the edit
        (void)kept.texts(LauncherSortKey::modalityText);
        std::vector<StudyRecord> after = before;
        c.apply(after);
        kept.setRecords(after);
        LauncherSortKeys fresh;
        fresh.setRecords(after);
        for (const auto &order : orders)
            EXPECT_EQ(sortedIDs(kept, order), sortedIDs(fresh, order)) << c.edit << ", first key " << int(order.front().key);
        EXPECT_EQ(kept.texts(LauncherSortKey::modalityText), fresh.texts(LauncherSortKey::modalityText)) << c.edit;
        ASSERT_EQ(kept.rows().size(), after.size());
        // Equal orders are not enough: after the added series no key differs, yet the row must
        // carry the new record.
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(kept.rows()[i].record(), after[i]) << c.edit << ", row " << i;
    }
}

class LauncherRebuilds : public LauncherFixture
{
};

TEST_F(LauncherRebuilds, EachActionRebuildsOnlyWhatItChangedAndOnlyOnce)
{
    catalogue(manyKeyStudies());
    const auto readAll = [this] {
        // Everything the screen reads after an action, twice over.
        for (int i = 0; i < 2; ++i) {
            (void)state.listing().rowList();
            (void)state.listing().selectedRows();
            (void)state.listing().selectedStudies();
            (void)state.editing().canEditSelection();
        }
    };
    // The first reads build everything; doing them here keeps that work out of the counts below.
    readAll();
    using R = LauncherListing::Rebuilds;
    // The counts are differences of running totals. As readAll() reads everything twice, a 1 also
    // proves that the second pass reused the first one's result.
    const auto changes = [this, &readAll](const std::function<void()> &action) {
        const R before = state.listing().rebuilds();
        action();
        readAll();
        const R after = state.listing().rebuilds();
        return R{after.listings - before.listings, after.sorts - before.sorts, after.rowLists - before.rowLists,
                 after.selections - before.selections};
    };
    const QString first = state.listing().rowList().front().id();
    // The four numbers are listings, sorts, row lists and selections, and a rebuilt stage takes
    // the later ones with it: expanding a study spares the first two, a header click only the
    // first, and a new search none.
    EXPECT_EQ(changes([&] { state.listing().setSelection({first}); }), (R{0, 0, 0, 1})) << "a row click";
    EXPECT_EQ(changes([&] { state.listing().setSelection({first}); }), (R{0, 0, 0, 0})) << "the same row again";
    EXPECT_EQ(changes([&] { state.listing().setQuery(QStringLiteral("s")); }), (R{1, 1, 1, 1})) << "a search key";
    EXPECT_EQ(changes([&] { state.listing().setQuery(QStringLiteral("s")); }), (R{0, 0, 0, 0})) << "the same search";
    EXPECT_EQ(changes([&] { state.listing().sortBy(LauncherSortKey::comment); }), (R{0, 1, 1, 1})) << "a header click";
    EXPECT_EQ(changes([&] { state.listing().toggleExpanded(first); }), (R{0, 0, 1, 1})) << "a study expanded";
    // No call tells the listing about this; it has to find the changed filter on the next read.
    EXPECT_EQ(changes([&] { filters.age = QStringLiteral("0"); }), (R{1, 1, 1, 1}))
        << "the session's filters changed behind the state's back";
    EXPECT_EQ(changes([&] { database.setComment(QStringLiteral("new"), first); }), (R{1, 1, 1, 1}))
        << "an edit of the catalogue";
}

} // namespace
