// The launcher's albums and filters without a window: study drops on album
// tabs, the album editor's and the delete alert's decisions, the empty-album
// state, the scan-date presets and custom range, and the status names the
// filter offers.

#include "base/TextFormat.h"
#include "launcher/AlbumDrop.h"
#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDates.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherStatus.h"
#include "launcher/LauncherStatusNames.h"
#include "launcher/LauncherFixture.h"
#include "platform/FileLock.h"

#include <QFile>
#include <QSignalSpy>

namespace {

using launchertest::study;

// A file that can't be opened reads as empty bytes, the same as an empty file. The drop test
// compares bytes before and after, which works because SetUp has already written the albums.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AlbumDropPayload, LinesDecodeAsIdsAndInvalidTextIsSkipped)
{
    // Payloads are one id per line. A line is judged on its own, so one broken line costs that
    // line and not the rest: in the second case the stray A (0x41) goes with the two bad bytes
    // before it, while 1.2.3 is kept.
    struct Case {
        const char *what;
        QByteArray payload;
        QSet<QString> ids;
    } cases[] = {
        {"one id", QByteArray("abc"), {QStringLiteral("abc")}},
        {"a line that is not UTF-8", QByteArray("1.2.3\n\xff\xfe\x41\n"), {QStringLiteral("1.2.3")}},
        {"a cut multi-byte sequence", QByteArray("\xc3\n2.5"), {QStringLiteral("2.5")}},
        {"non-ASCII text", QByteArray("gr\xc3\xbcn\n"), {QStringLiteral("gr\u00fcn")}},
        {"duplicates and empty lines", QByteArray("x\n\nx\n"), {QStringLiteral("x")}},
        {"nothing", QByteArray(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AlbumDrop::decode(c.payload), c.ids) << c.what;
    // Encoding takes a list and decoding returns a set, so the round trip promises the same ids
    // but neither their order nor repeats.
    const QStringList ids{QStringLiteral("1.2.840.1"), QStringLiteral("B")};
    EXPECT_EQ(AlbumDrop::decode(AlbumDrop::encode(ids)), QSet<QString>(ids.begin(), ids.end()));
}

TEST(AlbumDropPayload, OnlyDragsOfThisProcessWithTheFormatAreTaken)
{
    // Both conditions must hold: the drag started in this process, and its format list contains
    // AlbumDrop::mimeFormat. Other formats beside it, here text/plain, do no harm.
    const QStringList withFormat{QStringLiteral("text/plain"), QString::fromLatin1(AlbumDrop::mimeFormat)};
    EXPECT_TRUE(AlbumDrop::accepts(true, withFormat));
    EXPECT_FALSE(AlbumDrop::accepts(false, withFormat)) << "a drag from another program";
    EXPECT_FALSE(AlbumDrop::accepts(true, {QStringLiteral("text/uri-list")}));
    EXPECT_FALSE(AlbumDrop::accepts(true, {}));
}

// Starts each test with two listed studies, A and B, and two stored albums. M is in the catalogue
// but merged into A, so it is not a row of the worklist, which is why tests expect two rows from
// three records.
class LauncherAlbums : public launchertest::LauncherFixture
{
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        StudyRecord merged = study(QStringLiteral("M"), QStringLiteral("Doe"));
        merged.mergedInto = QStringLiteral("A");
        catalogue({study(QStringLiteral("A"), QStringLiteral("Doe")), study(QStringLiteral("B"), QStringLiteral("Roe")),
                   merged});
        album.name = QStringLiteral("Lungs");
        // B is excluded but nothing is included, so this album starts without members and a later
        // drop of B has an exclusion to undo.
        album.excludedStudyIDs = QSet<QString>{QStringLiteral("B")};
        other.name = QStringLiteral("Bones");
        database.saveAlbums({album, other});
    }

    // Looks the album up in the database instead of using the fixture's own copy, which later
    // saves don't update. An unknown id gives a default album, so a comparison fails instead of
    // the lookup. Call it again after a write rather than keeping the reference.
    const StudyAlbum &stored(const QUuid &id) const
    {
        for (const StudyAlbum &candidate : database.albums())
            if (candidate.id == id)
                return candidate;
        static const StudyAlbum none;
        return none;
    }

    StudyAlbum album;
    StudyAlbum other;
};

TEST_F(LauncherAlbums, DropsAddOnlyListedStudiesAndLeaveTheActiveAlbum)
{
    // The other album is made active first, so that a drop which switched tabs would show up in
    // the activeAlbumID check below.
    state.albums().selectAlbum(other.id);
    const QByteArray before = fileBytes(database.albumsFile());
    QSignalSpy albumsChanged(&database, &StudyDatabase::albumsChanged);

    // Nothing the worklist lists: refused without a write.
    EXPECT_FALSE(state.albums().dropOnAlbum(album.id, AlbumDrop::decode("abc")));
    // M exists as a record, so this shows that the test for a droppable study is the worklist and
    // not the catalogue.
    EXPECT_FALSE(state.albums().dropOnAlbum(album.id, {QStringLiteral("M")})) << "merged into another study";
    EXPECT_EQ(albumsChanged.count(), 0);
    EXPECT_EQ(fileBytes(database.albumsFile()), before);
    // A refused drop of unlisted studies is silent, unlike the drop on a removed album at the end
    // of this test.
    EXPECT_FALSE(state.status().message());

    // A mix: only the listed study; B, excluded earlier, comes back.
    EXPECT_TRUE(
        state.albums().dropOnAlbum(album.id, {QStringLiteral("B"), QStringLiteral("gone"), QStringLiteral("M")}));
    // The three dropped ids are filtered one by one: "gone" is unknown and M is merged, so B alone
    // is stored. One bad id doesn't refuse the whole drop.
    EXPECT_EQ(stored(album.id).includedStudyIDs, QSet<QString>{QStringLiteral("B")});
    // Including a study must also take it out of the exclusions, or the album would hold B in both
    // sets.
    EXPECT_TRUE(stored(album.id).excludedStudyIDs->isEmpty());
    EXPECT_TRUE(stored(album.id).contains(database.worklist()[1]));
    EXPECT_EQ(state.albums().activeAlbumID(), other.id) << "the user stays on the tab that was showing";
    EXPECT_NE(fileBytes(database.albumsFile()), before);

    // An album removed meanwhile.
    database.deleteAlbum(album.id);
    // A is a listed study, so the missing album is the sole reason for this refusal.
    EXPECT_FALSE(state.albums().dropOnAlbum(album.id, {QStringLiteral("A")}));
    EXPECT_EQ(state.status().message(), QStringLiteral("This album was removed."));
}

// When the pointer moves between neighbouring tabs, the enter of the new one can arrive before the
// leave of the old one. A leave therefore clears the mark just when it names the tab that is
// marked now.
TEST_F(LauncherAlbums, ALateLeaveOfOneTabNeverClearsAnothersMark)
{
    QSignalSpy looks(&state.albums(), &LauncherAlbumTabs::albumTabsChanged);
    state.albums().hoverAlbum(album.id, true);
    state.albums().hoverAlbum(other.id, true);
    state.albums().hoverAlbum(album.id, false);
    EXPECT_EQ(state.albums().dropAlbumID(), other.id);
    state.albums().hoverAlbum(other.id, false);
    EXPECT_FALSE(state.albums().dropAlbumID());
    // Four calls but three signals: mark the first tab, move the mark to the second, clear it. The
    // stale leave changes nothing and so announces nothing.
    EXPECT_EQ(looks.count(), 3);
}

TEST_F(LauncherAlbums, CreatingStoresTheNameAsTypedAndMakesItTheLastAndActiveTab)
{
    state.albums().createAlbum();
    EXPECT_EQ(state.sheet(), QStringLiteral("Create Album"));
    EXPECT_FALSE(state.albums().draftAlbum.includesMatches()) << "a new album is hand-picked";
    // A name made of nothing but white space is refused, tabs and line ends included. The check
    // doesn't trim what is stored: "  x  " is saved below with its spaces.
    for (const char *blank : {"", "   ", "\t\n", "\r\n "})
        EXPECT_FALSE(LauncherAlbumTabs::albumNameUsable(QString::fromLatin1(blank))) << blank;
    state.albums().draftAlbum.name = QStringLiteral("\t\n");
    EXPECT_FALSE(state.albums().saveDraftAlbum());
    EXPECT_EQ(database.albums().size(), 2u);

    state.albums().draftAlbum.name = QStringLiteral("  x  ");
    // The id is read before saving, to prove that the stored album keeps the draft's id and that
    // the same id becomes the active key.
    const QUuid id = state.albums().draftAlbum.id;
    EXPECT_TRUE(state.albums().saveDraftAlbum());
    ASSERT_EQ(database.albums().size(), 3u);
    EXPECT_EQ(database.albums().back().id, id);
    EXPECT_EQ(database.albums().back().name, QStringLiteral("  x  "));
    EXPECT_EQ(state.albums().albumKey(), uuidText(id));
    EXPECT_EQ(state.albums().activeAlbumID(), id);
    EXPECT_FALSE(state.sheet());
}

TEST_F(LauncherAlbums, EditingKeepsMembersAndTheRulesWhenMatchingIsTurnedOff)
{
    StudyAlbum rules = album;
    rules.rules.modality = QStringLiteral("NM");
    // Clears the optional flag altogether, which is a third state beside true and false.
    // includesMatches() has to read it as on.
    rules.automaticallyIncludesMatches.reset();
    database.saveAlbum(rules);
    state.albums().editAlbum(stored(album.id));
    EXPECT_EQ(state.sheet(), QStringLiteral("Edit Album"));
    EXPECT_TRUE(state.albums().draftAlbum.includesMatches()) << "no flag counts as on";
    state.albums().draftAlbum.automaticallyIncludesMatches = false;
    state.albums().draftAlbum.name = QStringLiteral("Lungs 2");
    EXPECT_TRUE(state.albums().saveDraftAlbum());
    const StudyAlbum &saved = stored(album.id);
    EXPECT_EQ(saved.rules.modality, QStringLiteral("NM"));
    // An unset optional doesn't compare equal to false, so this also proves that the choice was
    // written down explicitly. Left unset, it would count as on again.
    EXPECT_EQ(saved.automaticallyIncludesMatches, false);
    EXPECT_EQ(saved.excludedStudyIDs, album.excludedStudyIDs);
    EXPECT_EQ(saved.name, QStringLiteral("Lungs 2"));
}

TEST_F(LauncherAlbums, AFailedWriteKeepsTheSheetOpenWithTheMessage)
{
    // Saving waits for the lock file beside the database before it gives up. The short wait keeps
    // this test quick, since the lock below is held until the test ends.
    database.setLockWait(std::chrono::milliseconds(50));
    FileLock lock(database.file() + QStringLiteral(".lock"));
    // With a zero wait the lock must be free right now. If it weren't taken, the writes below
    // would succeed and the test would prove nothing.
    ASSERT_TRUE(lock.lock(std::chrono::milliseconds(0)));
    state.albums().createAlbum();
    state.albums().draftAlbum.name = QStringLiteral("Kept");
    EXPECT_FALSE(state.albums().saveDraftAlbum());
    EXPECT_EQ(state.sheet(), QStringLiteral("Create Album"));
    ASSERT_TRUE(state.status().message());
    EXPECT_FALSE(state.status().message()->isEmpty());
    EXPECT_EQ(database.albums().size(), 2u);
    // The draft outlives the failed write, so the user can try again without typing the name anew.
    EXPECT_EQ(state.albums().draftAlbum.name, QStringLiteral("Kept"));
    // Deleting fails the same way and the album stays.
    state.albums().selectAlbum(album.id);
    EXPECT_FALSE(state.albums().deleteAlbum(album));
    EXPECT_EQ(database.albums().size(), 2u);
    // The active key may change only after the album is really gone, so a failed deletion leaves
    // the tab selected.
    EXPECT_EQ(state.albums().albumKey(), uuidText(album.id));
}

TEST_F(LauncherAlbums, DeletingTheActiveAlbumStoresTheEmptyKey)
{
    state.albums().selectAlbum(album.id);
    EXPECT_TRUE(state.albums().deleteAlbum(other));
    EXPECT_EQ(state.albums().albumKey(), uuidText(album.id)) << "another album's deletion leaves the tab";
    EXPECT_TRUE(state.albums().deleteAlbum(album));
    // QString's == treats null and empty as equal, so the comparison on the next line can't tell
    // them apart. The stored key must be a real, empty string, and that needs this check of its
    // own.
    EXPECT_FALSE(state.albums().albumKey().isNull());
    EXPECT_EQ(state.albums().albumKey(), QString(QLatin1String("")));
    EXPECT_FALSE(state.albums().activeAlbumID());

    // A key from another database folder or a deleted album: "All Studies".
    albumKey = uuidText(QUuid::createUuid());
    // The key was overwritten directly, without selectAlbum, and matches no stored album. It is
    // resolved against the database when asked for, and an unknown one means no active album, so
    // both A and B are listed.
    EXPECT_FALSE(state.albums().activeAlbumID());
    EXPECT_EQ(state.listing().studyRows().size(), 2u);
}

TEST_F(LauncherAlbums, EmptyAlbumOnlyForAnActiveHandPickedAlbumWithoutWorklistStudies)
{
    EXPECT_FALSE(state.albums().showsEmptyAlbum()) << "All Studies";
    state.albums().selectAlbum(album.id);
    // The album has an exclusion but no included study, and it doesn't take in matches, so there
    // is nothing it could show.
    EXPECT_TRUE(state.albums().showsEmptyAlbum());
    // Its member hidden by the search is not an empty album.
    ASSERT_TRUE(state.albums().dropOnAlbum(album.id, {QStringLiteral("A")}));
    state.listing().setQuery(QStringLiteral("nobody"));
    EXPECT_TRUE(state.listing().studyRows().empty());
    // No rows are visible, yet A is still a member. The empty state depends on the album's members
    // in the worklist, not on what search leaves of them.
    EXPECT_FALSE(state.albums().showsEmptyAlbum());
    // An album that includes matches is never an empty album.
    StudyAlbum matching;
    matching.name = QStringLiteral("All NM");
    matching.automaticallyIncludesMatches = true;
    matching.rules.modality = QStringLiteral("NM");
    database.saveAlbum(matching);
    state.albums().selectAlbum(matching.id);
    EXPECT_FALSE(state.albums().showsEmptyAlbum());
}

TEST_F(LauncherAlbums, FiltersChangeTheRowsAtOnceAndClearEndsTheActiveLook)
{
    QSignalSpy rows(&state.listing(), &LauncherListing::rowsChanged);
    StudyFilters narrowed = filters;
    // Name filtering ignores case and accepts part of a name: "ro" finds Roe (B) and not Doe (A).
    narrowed.name = QStringLiteral("ro");
    state.listing().setFilters(narrowed);
    EXPECT_TRUE(state.listing().filtersActive());
    EXPECT_EQ(launchertest::ids(state.listing().studyRows()), QStringList{QStringLiteral("B")});
    EXPECT_EQ(rows.count(), 1);
    state.listing().setFilters(StudyFilters());
    EXPECT_FALSE(state.listing().filtersActive());
    EXPECT_EQ(state.listing().studyRows().size(), 2u);
    // "Unassigned" is a condition of its own.
    StudyFilters unassigned;
    // A status that is set but has no text differs from the unset one in a default StudyFilters,
    // which was shown to be inactive just above.
    unassigned.status = QString(QLatin1String(""));
    state.listing().setFilters(unassigned);
    EXPECT_TRUE(state.listing().filtersActive());
}

// Builds its own objects instead of using the fixture, because the broken file has to be on disk
// before the database is constructed and reads it.
TEST(LauncherAlbumFiles, ACorruptAlbumsFileShowsAllStudiesAndANewAlbumCanBeSaved)
{
    dicomtest::ensureCoreApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile albums(folder.filePath(QStringLiteral("Albums.json")));
    ASSERT_TRUE(albums.open(QIODevice::WriteOnly));
    // Wrong in two ways: the closing brace is missing, and the content is an object where a list
    // is expected.
    albums.write("{\"not\": \"a list\"");
    albums.close();
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    StudyDatabase database(folder.filePath(QStringLiteral("Studies.json")), defaults);
    DefaultsFlag byName(defaults, QString::fromLatin1(LauncherListing::byNameKey), false);
    StudyFilters filters;
    // A leftover key from an earlier session. With no albums loaded it finds nothing, so the
    // launcher falls back to all studies and not to the empty-album state.
    QString albumKey = uuidText(QUuid::createUuid());
    Workspace model;
    LauncherState state(model, database, filters, albumKey, byName);
    EXPECT_TRUE(database.error());
    EXPECT_TRUE(database.albums().empty());
    EXPECT_FALSE(state.albums().activeAlbumID()) << "All Studies";
    EXPECT_FALSE(state.albums().showsEmptyAlbum());
    state.albums().createAlbum();
    state.albums().draftAlbum.name = QStringLiteral("New");
    EXPECT_TRUE(state.albums().saveDraftAlbum()) << state.status().message().value_or(QString()).toStdString();
    ASSERT_EQ(database.albums().size(), 1u);
    // Reads the file itself back, to show that the save replaced the broken content with a list
    // that decodes, beyond the album being in memory.
    EXPECT_EQ(StudyAlbum::decodeList(fileBytes(database.albumsFile())).size(), 1u);
}

TEST(LauncherStatusNames, BuiltInsFirstThenTheOthersOnceInNameOrder)
{
    std::vector<StudyRecord> worklist;
    // Covers the awkward names: "read" appears twice and differs from the built-in "Read" just in
    // case, one name is empty, and the two numbered names arrive in the wrong order. The record
    // added after the loop has no status set.
    for (const char *name : {"Reviewed 10", "Read", "read", "", "reviewed 2", "read", "Urgent"}) {
        StudyRecord record;
        record.statusName = QString::fromUtf8(name);
        worklist.push_back(record);
    }
    worklist.push_back(StudyRecord());
    StudyFilters filters;
    // No study has this status, but the filter is using it, so it must still be offered or the
    // current choice would vanish from the list.
    filters.status = QStringLiteral("Archived");
    // Duplicates are matched by exact case, so "read" stays beside "Read". Sorting after the
    // built-ins ignores case and compares numbers by value: "reviewed 2" comes before "Reviewed
    // 10", although plain character order would put the 1 first.
    EXPECT_EQ(filterStatusNames(worklist, filters),
              (QStringList{QStringLiteral("Read"), QStringLiteral("Reviewed"), QStringLiteral("Pending"),
                           QStringLiteral("Signed"), QStringLiteral("Archived"), QStringLiteral("read"),
                           QStringLiteral("reviewed 2"), QStringLiteral("Reviewed 10"), QStringLiteral("Urgent")}));
    EXPECT_EQ(filterStatusNames({}, StudyFilters()), builtInStatusNames());
}

class ScanDates : public ::testing::Test
{
protected:
    QDate today{2024, 3, 15};
    // The filter asks this function for the date instead of the system clock. It reads the member
    // at each call, so a test moves to another day by assigning today.
    LauncherDateFilter dates{[this] { return today; }};
    StudyFilters filters;
};

TEST_F(ScanDates, PresetsCoverWholeDaysEndingToday)
{
    // Both ends count. Last Week is 15 - 6 = 9 March, seven days with today; two weeks is 15 - 13
    // = 2 March, fourteen days. Last Month goes back one calendar month to the same day number.
    // All Dates runs last and must clear the bounds left by the case before it.
    struct Case {
        const char *preset;
        const char *since;
        const char *until;
    } cases[] = {
        {"Today", "2024-03-15", "2024-03-15"},     {"Last Week", "2024-03-09", "2024-03-15"},
        {"Last 2 Weeks", "2024-03-02", "2024-03-15"}, {"Last Month", "2024-02-15", "2024-03-15"},
        {"All Dates", "", ""},
    };
    for (const Case &c : cases) {
        dates.choose(QString::fromLatin1(c.preset), filters);
        EXPECT_EQ(filters.since, QString::fromLatin1(c.since)) << c.preset;
        EXPECT_EQ(filters.until, QString::fromLatin1(c.until)) << c.preset;
        EXPECT_FALSE(dates.custom());
        // Counts over all titles on offer, so that two presets can't look chosen at the same time.
        int selected = 0;
        for (const QStringList &row : LauncherDateFilter::presetRows())
            for (const QString &title : row)
                selected += dates.isSelected(title, filters) ? 1 : 0;
        EXPECT_EQ(selected, 1) << c.preset;
        EXPECT_TRUE(dates.isSelected(QString::fromLatin1(c.preset), filters));
    }
}

TEST_F(ScanDates, CustomRangeFillsTheMissingBoundsAndThePickersKeepThemInOrder)
{
    const QString custom = LauncherDateFilter::customRange;
    dates.choose(custom, filters);
    EXPECT_EQ(filters.since, QStringLiteral("2024-03-15"));
    EXPECT_EQ(filters.until, QStringLiteral("2024-03-15"));
    EXPECT_TRUE(dates.isSelected(custom, filters));
    // The range is 15 March to 15 March, just what Today would set. The custom choice wins over
    // the matching dates, otherwise the pickers would close as soon as they opened.
    EXPECT_FALSE(dates.isSelected(QStringLiteral("Today"), filters));

    filters = StudyFilters();
    filters.until = QStringLiteral("2024-01-10");
    dates.choose(custom, filters);
    EXPECT_EQ(filters.since, QStringLiteral("2024-01-10")) << "only a past until: since takes it";
    EXPECT_EQ(filters.until, QStringLiteral("2024-01-10"));

    filters = StudyFilters();
    filters.since = QStringLiteral("2024-04-01");
    dates.choose(custom, filters);
    // Filling the gap with today, 15 March, would end the range before its start on 1 April. The
    // missing bound takes today unless that would reverse the order.
    EXPECT_EQ(filters.until, QStringLiteral("2024-04-01")) << "only a future since: until takes it";

    dates.pickFrom(QDate(2024, 5, 2), filters);
    EXPECT_EQ(filters.since, QStringLiteral("2024-05-02"));
    EXPECT_EQ(filters.until, QStringLiteral("2024-05-02")) << "Through follows a later From";
    // 20 April lies before the From of 2 May, so From is pulled back to it. The picker just used
    // wins and the other bound gives way.
    dates.pickThrough(QDate(2024, 4, 20), filters);
    EXPECT_EQ(filters.since, QStringLiteral("2024-04-20")) << "From follows an earlier Through";
    EXPECT_EQ(dates.fromDate(filters), QDate(2024, 4, 20));
    filters.since.clear();
    // The date is just what the picker displays.
    EXPECT_EQ(dates.fromDate(filters), today) << "an empty bound shows today";
}

TEST_F(ScanDates, ReopeningRecomputesCustomAndClearingEndsIt)
{
    // Last Week chosen on the 14th stores fixed dates, 8 to 14 March. A day later the same preset
    // means 9 to 15 March, so the stored range no longer matches it.
    today = QDate(2024, 3, 14);
    dates.choose(QStringLiteral("Last Week"), filters);
    today = QDate(2024, 3, 15);
    EXPECT_FALSE(dates.isSelected(QStringLiteral("Last Week"), filters)) << "no preset matches the day after";
    // Custom is worked out afresh from the stored bounds when the filter is shown: a range that
    // fits no preset counts as custom, and one that fits, like Today at the end of this test,
    // doesn't.
    dates.shown(filters);
    EXPECT_TRUE(dates.custom()) << "reopens as Custom Range";
    EXPECT_EQ(dates.fromDate(filters), QDate(2024, 3, 8));
    filters = StudyFilters();
    // The filters were replaced from outside, so the date filter has to be told. Without this call
    // it would hold on to its custom state over empty bounds.
    dates.filtersChanged(filters);
    EXPECT_FALSE(dates.custom());
    EXPECT_TRUE(dates.isSelected(LauncherDateFilter::allDates, filters));
    dates.choose(QStringLiteral("Today"), filters);
    dates.shown(filters);
    EXPECT_FALSE(dates.custom()) << "a preset's own range reopens as that preset";
}

TEST(LauncherDateTexts, WrittenAndReadAsYearMonthDay)
{
    // The year is padded to four digits, which keeps the text at a fixed width. An invalid date
    // becomes empty text.
    EXPECT_EQ(launcherDateText(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));
    EXPECT_EQ(launcherDateText(QDate()), QString());
    EXPECT_EQ(launcherDate(QStringLiteral("2024-02-29")), QDate(2024, 2, 29));
    // Reading is strict: 29 February must exist in that year, the dashes are required, trailing
    // characters are refused, and digits of other scripts don't count even in the right layout.
    for (const char *bad : {"", "2023-02-29", "20240315", "2024-3-5x", "٢٠٢٤-٠٣-١٥"})
        EXPECT_FALSE(launcherDate(QString::fromUtf8(bad))) << bad;
}

} // namespace
