/*
 * Checks which study and series the launcher previews and what follows when they change. The first
 * tests call the ordering, the selection and the choice of the study directly on records made in
 * memory. The later ones run a SeriesPreviewState over the fixture's launcher state and database,
 * where the selection in the listing and the series selected in the preview together decide
 * whether a deletion concerns a series. The study id is kept next to the series id throughout,
 * because series ids can be the same in two studies.
 */
#include "launcher/LauncherPreviewSelection.h"
#include "launcher/SeriesPreviewState.h"

#include "launcher/LauncherFixture.h"

#include <QSignalSpy>

namespace {

// The file serves both as the key of the image and as its path. Without a file the series has no
// images, which is enough for tests of order and selection.
SeriesIndex series(const QString &id, const QString &name, const QString &file = {})
{
    SeriesIndex index;
    index.id = id;
    index.name = name;
    index.modality = QStringLiteral("CT");
    if (!file.isEmpty())
        index.images.insert(file, SeriesIndex::Instance{file, 1, 1});
    return index;
}

// Works on its own copy of the record. The file of each image is entered in the record's files as
// well, so that the series table and the file set agree, which the removal test depends on.
StudyRecord withSeries(StudyRecord record, const std::vector<SeriesIndex> &list)
{
    SeriesTable table;
    for (const SeriesIndex &index : list) {
        table.insert(index.id, index);
        for (const SeriesIndex::Instance &instance : index.images)
            record.files.insert(instance.file);
    }
    record.series = table;
    return record;
}

QStringList idsOf(const std::vector<SeriesIndex> &list)
{
    QStringList ids;
    for (const SeriesIndex &index : list)
        ids.append(index.id);
    return ids;
}

} // namespace

TEST(LauncherPreviewSelection, SeriesAreListedByNameThenIdInPlainOrder)
{
    // The input order is 2, 9, 1. Names come first, so both "A" series precede "B", and the id
    // then puts 1 before 9. Sorting by id alone would give 1, 2, 9.
    const StudyRecord record =
        withSeries(launchertest::study(QStringLiteral("s"), QStringLiteral("P")),
                   {series(QStringLiteral("2"), QStringLiteral("B")), series(QStringLiteral("9"), QStringLiteral("A")),
                    series(QStringLiteral("1"), QStringLiteral("A"))});
    EXPECT_EQ(idsOf(previewSeriesOrder(record)), (QStringList{"1", "9", "2"}));
    // A study without a series table gives an empty list.
    EXPECT_TRUE(previewSeriesOrder(launchertest::study(QStringLiteral("t"), QStringLiteral("P"))).empty());
}

TEST(LauncherPreviewSelection, ASelectionMarksOnlyItsOwnStudy)
{
    // This test does not use the fixture, so it has to set up the core application itself.
    dicomtest::ensureCoreApplication();
    LauncherPreviewSelection selection;
    QSignalSpy changed(&selection, &LauncherPreviewSelection::seriesIDChanged);
    selection.select(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selection.selectedIn(QStringLiteral("a")), QStringLiteral("1"));
    // The series is reported for its own study only; another study, or none, gets no value instead
    // of an empty id.
    EXPECT_FALSE(selection.selectedIn(QStringLiteral("b")).has_value());
    EXPECT_FALSE(selection.selectedIn(std::nullopt).has_value());
}

TEST(LauncherPreviewSelection, AnotherStudyOrAGoneSeriesClearsTheSelection)
{
    dicomtest::ensureCoreApplication();
    const StudyRecord a = withSeries(launchertest::study(QStringLiteral("a"), QStringLiteral("P")),
                                     {series(QStringLiteral("1"), QStringLiteral("A")),
                                      series(QStringLiteral("2"), QStringLiteral("B"))});
    const StudyRecord b = withSeries(launchertest::study(QStringLiteral("b"), QStringLiteral("P")),
                                     {series(QStringLiteral("1"), QStringLiteral("A"))});
    LauncherPreviewSelection selection;

    selection.select(QStringLiteral("a"), QStringLiteral("1"));
    // Study b also has a series "1", so comparing series ids alone would wrongly keep the
    // selection. The study id has to be cleared along with it.
    selection.follow(QStringLiteral("a"), &b);
    EXPECT_FALSE(selection.seriesID().has_value()) << "another study, even with a series of the same id";
    EXPECT_FALSE(selection.studyID.has_value());

    selection.select(QStringLiteral("a"), QStringLiteral("1"));
    // A copy, so that a keeps both of its series for the next step.
    StudyRecord withoutOther = a;
    withoutOther.series->remove(QStringLiteral("2"));
    selection.follow(QStringLiteral("a"), &withoutOther);
    EXPECT_EQ(selection.seriesID(), QStringLiteral("1")) << "removing another series keeps it";

    StudyRecord withoutSelected = a;
    withoutSelected.series->remove(QStringLiteral("1"));
    selection.follow(QStringLiteral("a"), &withoutSelected);
    EXPECT_FALSE(selection.seriesID().has_value()) << "removing the selected series clears it";

    // Selected again because the step before has cleared the selection; otherwise the check for a
    // null study would prove nothing.
    selection.select(QStringLiteral("a"), QStringLiteral("2"));
    selection.follow(QStringLiteral("a"), nullptr);
    EXPECT_FALSE(selection.seriesID().has_value()) << "no study shown";
}

TEST(LauncherPreviewSelection, ThePreviewedStudyIsTheFocusedSelectedOneElseTheFirst)
{
    // The worklist order c, a, b differs from the order of the ids. The selection is a set without
    // an order, so "first" can only mean first in the worklist: a.
    const std::vector<StudyRecord> worklist{launchertest::study(QStringLiteral("c"), QStringLiteral("R")),
                                            launchertest::study(QStringLiteral("a"), QStringLiteral("P")),
                                            launchertest::study(QStringLiteral("b"), QStringLiteral("Q"))};
    const QSet<QString> selected{QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_EQ(previewedStudy(worklist, selected, QStringLiteral("b"))->id, QStringLiteral("b"));
    EXPECT_EQ(previewedStudy(worklist, selected, QStringLiteral("c"))->id, QStringLiteral("a"))
        << "focused but not selected: the first selected in worklist order";
    // A focused id that is not in the worklist is handled like having no focus.
    EXPECT_EQ(previewedStudy(worklist, selected, QStringLiteral("z"))->id, QStringLiteral("a"));
    EXPECT_EQ(previewedStudy(worklist, selected, std::nullopt)->id, QStringLiteral("a"));
    // The focus alone does not choose a study; it counts only within the selection. A selected id
    // that is no longer in the worklist gives no preview either.
    EXPECT_FALSE(previewedStudy(worklist, {}, QStringLiteral("a")).has_value());
    EXPECT_FALSE(previewedStudy(worklist, {QStringLiteral("gone")}, std::nullopt).has_value());
}

// Adds a preview over the launcher state, with study a holding series 1 and 2 and study b holding
// series 3.
class SeriesPreviewStateTest : public launchertest::LauncherFixture
{
protected:
    void SetUp() override
    {
        // The base class checks the temporary folder first, as the catalogue is saved into it.
        LauncherFixture::SetUp();
        catalogue({withSeries(launchertest::study(QStringLiteral("a"), QStringLiteral("Ann")),
                              {series(QStringLiteral("1"), QStringLiteral("CT"), QStringLiteral("/a/1.dcm")),
                               series(QStringLiteral("2"), QStringLiteral("PET"), QStringLiteral("/a/2.dcm"))}),
                   withSeries(launchertest::study(QStringLiteral("b"), QStringLiteral("Bob")),
                              {series(QStringLiteral("3"), QStringLiteral("CT"), QStringLiteral("/b/3.dcm"))})});
    }

    // Built after the fixture's members but before SetUp runs, so the preview exists before the
    // two studies are saved.
    SeriesPreviewState preview{state, defaults};
};

TEST_F(SeriesPreviewStateTest, DeletionAsksForTheSeriesOnlyWhenThePreviewShowsTheOneSelectedStudy)
{
    state.listing().setSelection({QStringLiteral("a")});
    preview.selection().select(QStringLiteral("a"), QStringLiteral("2"));
    QSignalSpy pending(&preview, &SeriesPreviewState::pendingSeriesChanged);
    // The request returns true when it has taken the deletion on itself, leaving the series
    // pending for confirmation. The pending series is dereferenced next, hence the ASSERT.
    ASSERT_TRUE(preview.requestSeriesDeletion());
    EXPECT_EQ(preview.pendingSeries()->id, QStringLiteral("2"));
    EXPECT_EQ(preview.seriesStudy(), QStringLiteral("a"));
    EXPECT_EQ(pending.count(), 1);
    // Reset so that the last check of this test sees only what the refused requests leave behind.
    preview.setPendingSeries(std::nullopt);

    // The preview's series belongs to another study: the studies are asked for instead.
    preview.selection().select(QStringLiteral("b"), QStringLiteral("3"));
    EXPECT_FALSE(preview.requestSeriesDeletion());
    // Two studies selected.
    preview.selection().select(QStringLiteral("a"), QStringLiteral("2"));
    // The preview still points to a series of a, which is among the selected studies, but with two
    // selected the request must not narrow to that series.
    state.listing().setSelection({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_FALSE(preview.requestSeriesDeletion());
    // No series selected.
    state.listing().setSelection({QStringLiteral("a")});
    // Study a is again the only one selected, so it is the missing series after the click in the
    // table that makes the request fail.
    preview.tableClick();
    EXPECT_FALSE(preview.requestSeriesDeletion());
    // A refused request must not leave a series waiting for confirmation.
    EXPECT_FALSE(preview.pendingSeries().has_value());
}

TEST_F(SeriesPreviewStateTest, RemovingTheSeriesTakesItOutOfTheStudyAndClearsThePreviewSeries)
{
    state.listing().setSelection({QStringLiteral("a")});
    preview.selection().select(QStringLiteral("a"), QStringLiteral("2"));
    ASSERT_TRUE(preview.requestSeriesDeletion());
    // Confirms the pending deletion. The selected series is the one that goes, so the preview
    // selection has to be cleared with it.
    preview.removeSeries(*preview.pendingSeries());
    EXPECT_FALSE(preview.selection().seriesID().has_value());
    const std::optional<StudyRecord> shown = preview.previewedStudy();
    ASSERT_TRUE(shown.has_value());
    // The study itself stays in the preview with its other series. The file of the removed series
    // must leave the record's file set too, not just the series table.
    EXPECT_EQ(shown->series->keys(), QStringList{QStringLiteral("1")});
    EXPECT_FALSE(shown->files.contains(QStringLiteral("/a/2.dcm")));
}

TEST_F(SeriesPreviewStateTest, TheWidthIsStoredInTheDefaultsAndTheMinimumAnnouncedOnlyWhenItChanges)
{
    QSignalSpy width(&preview, &SeriesPreviewState::previewWidthChanged);
    QSignalSpy minimum(&preview, &SeriesPreviewState::minimumTableWidthChanged);
    // Before a width has been stored there is no value at all, which a caller can tell apart from
    // a width of zero.
    EXPECT_FALSE(preview.storedPreviewWidth().has_value());
    preview.storePreviewWidth(280);
    // Read through the defaults and not through the preview, to show that the width has really
    // been written there.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("database.seriesPreviewWidth")), 280.0);
    EXPECT_EQ(width.count(), 1);
    // The same width is reported twice; the listing takes the value, and the signal must come
    // once.
    preview.reportMinimumTableWidth(912);
    preview.reportMinimumTableWidth(912);
    EXPECT_EQ(state.listing().minimumStudyTableWidth, 912);
    EXPECT_EQ(minimum.count(), 1) << "an unchanged value is written once";
}
