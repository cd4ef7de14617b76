/*
 * Removal is checked here in four ways: the selected marks, a clear-all, its being offered at all,
 * and a reset that keeps what is on disk. Marks go into a main workspace and a comparison row, the
 * store writes them below a temporary folder, and after the removal the tests compare the lists in
 * memory with what the store still holds. Selection and measurement lists belong to one workspace
 * each, but a call on one of them is expected to reach the others. Callbacks of the store capture
 * the fixture, so its folder and its list of reports have to outlive the workspaces.
 */
#include "workspace/Workspace.h"

#include "measure/SavedAnnotation.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace workspacetest;

// A study with a CT and a comparison row, filing marks below a temporary
// database folder.
class MeasurementRemoval : public WorkspaceTest
{
protected:
    // The main workspace and the row show the same CT, so marks of both land in the same store and
    // can be looked up with one volume.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(database.isValid());
        // Configuring the store of the main workspace's notes has to come before the first mark is
        // added, since the folder callback decides where marks are written. Collected reports let
        // a test state that a removal ran without an error.
        StudyAnnotations &store = workspace.marks().patientNotes->annotationFiles;
        store.databaseFolder = [this] { return database.path(); };
        store.reportError = [this](const QString &message) { reports.push_back(message); };
        workspace.anatomy.set(ct);
        row->anatomy.set(ct);
    }

    // Added, saved with a card, and left unselected.
    ImageMeasurement add(Workspace &target, const ImageMeasurement &mark)
    {
        // Reading back the last entry relies on new marks being appended. The result is a copy, so
        // it stays usable after the mark has left the list.
        target.marks().addMeasurement(mark, true);
        const ImageMeasurement stored = target.marks().measurements().back();
        target.storeStatisticsCard(stored, Pane::anatomy);
        return stored;
    }

    // Builds the path from the store's folder for the volume, the id in upper case without braces,
    // and the extension. The folder is dereferenced unchecked, so the volume must be one the store
    // has a folder for.
    bool filed(const QUuid &id, const char *extension, const Volume &volume) const
    {
        return QFile::exists(*workspace.marks().patientNotes->annotationFiles.folder(volume) + u'/'
                             + id.toString(QUuid::WithoutBraces).toUpper() + QLatin1String(extension));
    }

    // Asks the store rather than the measurement lists, so it shows what is on disk even for a
    // volume that no workspace displays. The callback fills a local by reference and thus counts
    // on loadMarks making its calls before it returns.
    std::vector<QUuid> loadedIDs(const Volume &volume)
    {
        std::vector<QUuid> ids;
        workspace.marks().patientNotes->annotationFiles.loadMarks(volume, std::nullopt, {},
                                                          [&](const SavedAnnotation &saved) { ids.push_back(saved.id); });
        return ids;
    }

    // Members are destroyed in reverse order: declared first, the folder and the reports are still
    // there while the row and the workspace go.
    QTemporaryDir database;
    QStringList reports;
    std::shared_ptr<Volume> ct = scan({.stack = QStringLiteral("ct")});
    Workspace workspace;
    // Built from the workspace, so it has to be declared after it.
    std::shared_ptr<Workspace> row = addRow(workspace, 1);
};

TEST_F(MeasurementRemoval, SelectionsOfEveryRowGoInOneStepWithTheirFiles)
{
    const ImageMeasurement mainMark = add(workspace, circleOn(ct, {5, 5, 5}));
    const ImageMeasurement kept = add(workspace, circleOn(ct, {9, 5, 5}));
    const ImageMeasurement rowMark = add(*row, circleOn(ct, {5, 9, 5}));
    // Without this check the later expectations that the files are gone would also pass if they
    // had never been written.
    for (const ImageMeasurement &mark : {mainMark, kept, rowMark}) {
        ASSERT_TRUE(filed(mark.id, ".mark", *ct));
        ASSERT_TRUE(filed(mark.id, ".boxes", *ct));
    }
    // Each workspace holds its own selection, while the main one inspects a mark that belongs to
    // the row. A single removal has to deal with both selections and with that cross reference.
    workspace.marks().selectedIDs.set({mainMark.id});
    row->marks().selectedIDs.set({rowMark.id});
    workspace.marks().inspectedID.set(rowMark.id);

    workspace.marks().removeSelectedMeasurements();
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_EQ(workspace.marks().measurements()[0].id, kept.id);
    EXPECT_TRUE(row->marks().measurements().empty());
    EXPECT_FALSE(workspace.marks().hasSelection());
    EXPECT_FALSE(workspace.marks().inspectedID());
    for (const ImageMeasurement &gone : {mainMark, rowMark}) {
        EXPECT_FALSE(filed(gone.id, ".mark", *ct));
        EXPECT_FALSE(filed(gone.id, ".boxes", *ct));
        // Neither workspace may keep a statistics entry under a removed id, whichever of them
        // owned the mark.
        EXPECT_FALSE(workspace.marks().statisticsTasks.count(gone.id) || row->marks().statisticsTasks.count(gone.id));
    }
    EXPECT_TRUE(filed(kept.id, ".mark", *ct));

    // Again, as a held key repeats it: nothing is selected, nothing goes.
    workspace.marks().removeSelectedMeasurements();
    EXPECT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_TRUE(filed(kept.id, ".mark", *ct));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

TEST_F(MeasurementRemoval, ADragInAnotherRowEndsFirst)
{
    const ImageMeasurement mark = add(workspace, circleOn(ct, {5, 5, 5}));
    workspace.marks().selectedIDs.set({mark.id});
    // The dragged circle is a new one in the row, unrelated to the selected mark, so the drag can
    // only end because the removal reaches over to the other workspace.
    MeasurementDrag drag;
    drag.mark = circleOn(ct, {2, 2, 5});
    row->marks().measurementDrag.set(drag);
    // A running count, copied beforehand: the test expects exactly one cancellation, not merely a
    // changed value.
    const auto cancellation = row->marks().toolCancellation;

    workspace.marks().removeSelectedMeasurements();
    EXPECT_FALSE(row->marks().measurementDrag());
    EXPECT_EQ(row->marks().toolCancellation, cancellation + 1);
    EXPECT_TRUE(workspace.marks().measurements().empty());
}

TEST_F(MeasurementRemoval, AMarkWithoutSourceVolumeLeavesOnlyMemory)
{
    // The mark has no volume, and its random drawing id matches no scan. It is put straight into
    // the list, so there is nothing on disk to delete, and the removal must not report that as a
    // failure.
    ImageMeasurement orphan = circleOn(nullptr, {5, 5, 5});
    orphan.drawingVolumeID = QUuid::createUuid();
    workspace.marks().measurements.set({orphan});
    workspace.marks().selectedIDs.set({orphan.id});
    workspace.marks().removeSelectedMeasurements();
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(MeasurementRemoval, ClearAllDeletesTheMarksOfEveryListedStudyAndResetsTheWindow)
{
    // A prior study listed in the browser whose marks are not loaded.
    const auto prior = scan({.study = QStringLiteral("1.2.840.20"), .stack = QStringLiteral("prior")});
    ImageMeasurement stored = circleOn(prior, {5, 5, 5});
    workspace.marks().patientNotes->annotationFiles.writeMark(stored, *prior, true);
    // The prior study is known to the workspace through this browser entry, as the loaded volumes
    // set below contain just the CT. Clearing therefore has to find its marks by study.
    BrowserStudy listed;
    listed.id = prior->study;
    workspace.studies().browserStudies.set({listed});
    workspace.volumes.set({ct});

    const ImageMeasurement mainMark = add(workspace, circleOn(ct, {5, 5, 5}));
    add(*row, circleOn(ct, {5, 9, 5}));
    const auto tab = std::make_shared<Workspace>();
    tab->tabs().isObliqueSession = true;
    // Sharing the notes gives the tab the same store and the same entries as the main workspace,
    // while its measurement list stays its own.
    tab->marks().patientNotes = workspace.marks().patientNotes;
    workspace.tabs().obliqueTab.set(tab);
    tab->anatomy.set(ct);
    tab->marks().addMeasurement(circleOn(ct, {3, 3, 3}), false);
    ImageMeasurement shared = circleOn(ct, {7, 7, 7});
    shared.tool = DrawTool::annotate;
    workspace.marks().addMeasurement(shared, false);
    // Both conditions must hold first, or the checks for empty notes and for nothing left to clear
    // would prove nothing.
    ASSERT_FALSE(workspace.marks().patientNotes->entries().empty());
    ASSERT_TRUE(workspace.marks().hasAnnotationsToClear());

    workspace.marks().clearAllAnnotations();
    EXPECT_TRUE(loadedIDs(*prior).empty()) << "reopening the prior study shows no marks";
    EXPECT_TRUE(loadedIDs(*ct).empty());
    EXPECT_FALSE(filed(mainMark.id, ".boxes", *ct));
    // Main workspace, row and oblique tab are checked alike: an empty list, and numbering that
    // starts at 1 again.
    for (Workspace *w : {&workspace, row.get(), tab.get()}) {
        EXPECT_TRUE(w->marks().measurements().empty());
        EXPECT_EQ(w->marks().nextMeasurementNumber, 1);
    }
    EXPECT_TRUE(workspace.marks().nameCounters.empty());
    EXPECT_TRUE(workspace.marks().patientNotes->entries().empty());
    EXPECT_FALSE(workspace.marks().patientNotes->functionalSelection());
    EXPECT_FALSE(workspace.marks().hasAnnotationsToClear());
}

TEST_F(MeasurementRemoval, ClearAllIsOfferedWhenOnlyTheObliqueTabHasMarks)
{
    // The answer before the tab exists is the baseline. The mark is then set in the tab's list
    // alone, so the change to true can come from nowhere else.
    EXPECT_FALSE(workspace.marks().hasAnnotationsToClear());
    const auto tab = std::make_shared<Workspace>();
    tab->tabs().isObliqueSession = true;
    workspace.tabs().obliqueTab.set(tab);
    tab->marks().measurements.set({circleOn(ct, {5, 5, 5})});
    EXPECT_TRUE(workspace.marks().hasAnnotationsToClear());
}

TEST_F(MeasurementRemoval, ResettingCancelsGesturesAndStartsNumberingAgain)
{
    add(workspace, circleOn(ct, {5, 5, 5}));
    add(*row, circleOn(ct, {5, 9, 5}));
    workspace.marks().inspectedID.set(workspace.marks().measurements()[0].id);
    const auto cancellation = row->marks().toolCancellation;

    // Called on the row on purpose: the main workspace's list, counters and inspected mark have to
    // be reset as well.
    row->marks().resetAllMeasurements();
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_TRUE(row->marks().measurements().empty());
    EXPECT_EQ(row->marks().toolCancellation, cancellation + 1);
    EXPECT_TRUE(workspace.marks().nameCounters.empty()) << "the owner's counters, also when a row resets";
    EXPECT_FALSE(workspace.marks().inspectedID());
    // One stored mark from each of the two calls to add is still there, in contrast to clearing,
    // which deletes them.
    EXPECT_EQ(loadedIDs(*ct).size(), 2u) << "resetting leaves the files alone";
}

} // namespace
