/*
 * Checks how marks filed on disk return to a workspace when its volume is loaded. A test writes
 * marks through the annotation store, usually loads the volume, then looks at the measurements,
 * the counters, the callout maps and the collected error messages. Writing puts nothing into the
 * measurement list, so what a test finds there came from a load or from an explicit set. The store
 * must be connected to the temporary folder before the first write, which the fixture does ahead
 * of each test body. Some tests add panes of the same window to see how marks and error reports
 * are shared between views.
 */
#include "workspace/Workspace.h"

#include "measure/SavedAnnotation.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace {

using namespace workspacetest;

// A workspace whose store files marks below a temporary database folder,
// showing a CT filed under stack "ct".
class MarkLoading : public WorkspaceTest
{
protected:
    // The base fixture is set up first. A failed assertion here keeps the test body from running,
    // so no test writes marks without a valid temporary folder.
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(database.isValid());
        connect(workspace);
    }

    // Both callbacks capture the fixture, so the target's store must not call them once the
    // fixture is gone. Messages are collected instead of shown, which lets a test check their text
    // and their number.
    void connect(Workspace &target)
    {
        StudyAnnotations &store = target.marks().patientNotes->annotationFiles;
        store.databaseFolder = [this] { return database.path(); };
        store.reportError = [this](const QString &message) { reports.push_back(message); };
    }

    // Files a circle with its centre at (1, 1, 1) and a radius of 3 mm, since b lies 3 mm along x.
    // The mark goes to the store and not to the measurement list; the returned copy gives the test
    // the id to look for. The number orders marks on reload, while seriesNumber feeds the counter
    // behind labels such as ROI5.
    ImageMeasurement stored(std::int64_t number, const QUuid &id = QUuid::createUuid(), std::int64_t seriesNumber = 1,
                            bool onCT = false)
    {
        ImageMeasurement mark;
        mark.id = id;
        mark.number = number;
        mark.seriesNumber = seriesNumber;
        mark.tool = DrawTool::roi;
        mark.normal = {0, 0, 1};
        mark.a = {1, 1, 1};
        mark.b = {4, 1, 1};
        mark.drawingVolumeID = volume->id;
        // The CT is named as the source of the region's values only on request; the other marks
        // carry just the volume they were drawn on.
        if (onCT)
            mark.ctSourceID = volume->id;
        workspace.marks().patientNotes->annotationFiles.writeMark(mark, *volume, true);
        return mark;
    }

    // Builds the path of a file belonging to a mark: its id in upper case without braces, plus the
    // extension. The folder result is dereferenced unchecked, so the store must still have its
    // database folder when this is called.
    QString pathOf(const QUuid &id, const char *extension) const
    {
        return *workspace.marks().patientNotes->annotationFiles.folder(*volume) + u'/' +
               id.toString(QUuid::WithoutBraces).toUpper() + QLatin1String(extension);
    }

    // Lists the numbers in the order of the measurement list, so comparing the result checks order
    // and content at once.
    std::vector<std::int64_t> numbers() const
    {
        std::vector<std::int64_t> result;
        for (const ImageMeasurement &mark : workspace.marks().measurements())
            result.push_back(mark.number);
        return result;
    }

    // The folder and the message list are declared before the workspace, so they are destroyed
    // after it and its store callbacks never outlive what they use.
    QTemporaryDir database;
    QStringList reports;
    Workspace workspace;
    std::shared_ptr<Volume> volume = scan({.stack = QStringLiteral("ct")});
};

// Text that is no valid identifier would give a null QUuid without an error, so the literals
// passed in must be well formed.
QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

// The identifiers are chosen so that sorting by text alone would put number 3 first and number 1
// last. The two marks numbered 2 are written with the larger identifier first, so keeping the
// order of writing would fail as well.
TEST_F(MarkLoading, ReloadOrdersByNumberThenIdentifierText)
{
    const QUuid third = uuid("10000000-0000-0000-0000-000000000000");
    const QUuid laterTwo = uuid("50000000-0000-0000-0000-000000000000");
    const QUuid earlierTwo = uuid("3aaaaaaa-0000-0000-0000-000000000000");
    const QUuid first = uuid("90000000-0000-0000-0000-000000000000");
    stored(3, third);
    stored(2, laterTwo);
    stored(2, earlierTwo);
    stored(1, first);

    workspace.studies().loadVolumes(volume, nullptr, {});
    ASSERT_EQ(workspace.marks().measurements().size(), 4u);
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 2, 3}));
    // Equal numbers fall back to the identifier text: 3AAAAAAA comes before 50000000.
    EXPECT_EQ(workspace.marks().measurements()[1].id, earlierTwo);
    EXPECT_EQ(workspace.marks().measurements()[2].id, laterTwo);
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

// Two counters are restored from one mark. Number 7 moves the next number to 8, and series number
// 4 makes the next circle ROI5.
TEST_F(MarkLoading, RestoredNumbersKeepNewMarksAhead)
{
    stored(7, QUuid::createUuid(), 4);
    // A value below the stored number shows that loading raises the counter; left at 3, later
    // marks would be numbered below the restored one.
    workspace.marks().nextMeasurementNumber = 3;
    workspace.studies().loadVolumes(volume, nullptr, {});
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 8);

    ImageMeasurement circle;
    circle.tool = DrawTool::roi;
    circle.a = {1, 1, 1};
    circle.b = {2, 1, 1};
    circle.normal = {0, 0, 1};
    // The new circle carries no series number of its own, so its label shows what the name counter
    // hands out after the load: 4 + 1.
    workspace.marks().addMeasurement(circle, false);
    EXPECT_EQ(workspace.marks().measurements().back().label(), QStringLiteral("ROI5"));
}

// One more than the largest 64-bit value would be signed overflow, which C++ leaves undefined.
// Both counters therefore stop at the maximum instead of moving past it.
TEST_F(MarkLoading, LargestStoredNumbersDoNotOverflow)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    stored(largest, QUuid::createUuid(), largest);
    workspace.studies().loadVolumes(volume, nullptr, {});
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, largest);
    // The subscript would insert a zero for a missing name, so a counter that was not restored
    // fails this comparison too.
    EXPECT_EQ(workspace.marks().nameCounters[QStringLiteral("ROI")], largest);
}

TEST_F(MarkLoading, ReloadingNeverDuplicatesAMark)
{
    stored(1);
    stored(2);
    workspace.studies().loadVolumes(volume, nullptr, {});
    ASSERT_EQ(workspace.marks().measurements().size(), 2u);
    // Passing no selection reloads without limiting the ids. Both marks are already shown, so the
    // count has to stay at two.
    workspace.marks().reloadMeasurements(std::nullopt, {});
    EXPECT_EQ(workspace.marks().measurements().size(), 2u);

    // Nor does a mark already shown by another workspace of the window.
    const auto slot = workspace.rows().makeAssignedPane(4, volume);
    EXPECT_TRUE(slot->marks().measurements().empty());
}

// The first set limits which stored marks are considered, and ids in the second are held back from
// loading. With {two, three} and {three}, only two appears. In the second call two is held back
// but already shown, so it stays while one and three join it, giving 1, 2, 3.
TEST_F(MarkLoading, KeepingAndSelectingChooseWhichStoredMarksLoad)
{
    const ImageMeasurement one = stored(1);
    const ImageMeasurement two = stored(2);
    const ImageMeasurement three = stored(3);
    // The volume is set directly because loadVolumes would already bring in the stored marks, and
    // the reload calls below could then not show their own choice.
    workspace.anatomy.set(volume);
    workspace.marks().reloadMeasurements(std::set<QUuid>{two.id, three.id}, {three.id});
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_EQ(workspace.marks().measurements().front().id, two.id);
    workspace.marks().reloadMeasurements(std::nullopt, {two.id});
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 3}));
    // Mark one is checked through its number alone, so this keeps the compiler from warning about
    // an unused variable.
    Q_UNUSED(one);
}

// The mark has to be written while the folder is still known. Clearing the callback afterwards
// leaves a file on disk that the store can no longer locate, and the load ends with an empty list.
TEST_F(MarkLoading, WithoutADatabaseFolderNothingLoads)
{
    stored(1);
    workspace.marks().patientNotes->annotationFiles.databaseFolder = nullptr;
    workspace.studies().loadVolumes(volume, nullptr, {});
    EXPECT_TRUE(workspace.marks().measurements().empty());
}

TEST_F(MarkLoading, AMismatchingMarkIsReportedAndSkippedButItsCalloutsStay)
{
    // Number 0 is what gets this mark rejected: the one numbered 5 is built the same way and
    // loads.
    const ImageMeasurement mismatched = stored(0);
    const QPointF anchor{12, 34};
    StudyAnnotations &store = workspace.marks().patientNotes->annotationFiles;
    // The callout is filed under the mark's id, separately from the mark, so it can be restored
    // although the mark is refused. The true in the braces means collapsed; the later one selects
    // the callout on the projection rather than the statistics card.
    store.saveBox({anchor, true}, mismatched.id, Pane::mip, true, *volume);
    stored(5);

    workspace.studies().loadVolumes(volume, nullptr, {});
    EXPECT_EQ(numbers(), std::vector<std::int64_t>{5});
    EXPECT_EQ(reports, QStringList{QStringLiteral("Study annotations: Saved annotation does not match the loaded series.")});
    // The map lookups use at(), which throws when the pane or the mark is missing, so a lost
    // callout fails the test here.
    EXPECT_EQ(workspace.marks().mipCalloutAnchors().at(Pane::mip).at(mismatched.id), anchor);
    EXPECT_TRUE(workspace.marks().collapsedMIPCallouts().at(Pane::mip).count(mismatched.id));
}

// A damaged card file costs its mark only the card positions: the mark
// loads with the others, and the file is told once however many views of
// the window load the stack's marks.
TEST_F(MarkLoading, DamagedCardFileIsReportedOnceAndItsMarkStillLoads)
{
    const ImageMeasurement damaged = stored(1);
    stored(2);
    // Opening for writing alone replaces whatever the file held. The mark's own file is left
    // untouched, which is why the mark can still load.
    QFile boxes(pathOf(damaged.id, ".boxes"));
    ASSERT_TRUE(boxes.open(QIODevice::WriteOnly));
    // The text opens with the header of a binary property list, so the damage shows only when the
    // rest is parsed.
    boxes.write("bplist00 but not really");
    // Closing flushes the bytes to disk before the load reads them.
    boxes.close();

    workspace.studies().loadVolumes(volume, nullptr, {});
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(workspace.marks().measurements().front().statisticsBoxAnchors.empty());
    ASSERT_EQ(reports.size(), 1);
    // section takes the part after the last slash, so the message is expected to name the file
    // without its folder.
    EXPECT_TRUE(reports.front().startsWith(QStringLiteral("Study annotations: The annotation file \u201C")
                                           + pathOf(damaged.id, ".boxes").section(u'/', -1)))
        << reports.front().toStdString();

    // Other views of the window load the same marks.
    const auto slot = workspace.rows().makeAssignedPane(3, nullptr);
    // A load in a second view and a reload in the first both meet the damaged file again, yet the
    // count of messages must stay at one.
    slot->studies().loadVolumes(volume, nullptr, {});
    workspace.marks().reloadMeasurements(std::nullopt, {});
    EXPECT_EQ(reports.size(), 1) << reports.join(u'\n').toStdString();
}

TEST_F(MarkLoading, CardPositionsGoToTheMarkAndCalloutsToTheWorkspace)
{
    // A region on the CT: its statistics run on the anatomy.
    const ImageMeasurement mark = stored(1, QUuid::createUuid(), 1, true);
    StudyAnnotations &store = workspace.marks().patientNotes->annotationFiles;
    // Three cards with different fates: a centre on the axial pane, a collapsed card without a
    // centre on the coronal pane, and a callout whose centre is infinite.
    store.saveBox({QPointF{5, 6}, false}, mark.id, Pane::axial, false, *volume);
    store.saveBox({std::nullopt, true}, mark.id, Pane::coronal, false, *volume);
    store.saveBox({QPointF{std::numeric_limits<double>::infinity(), 1}, false}, mark.id, Pane::mip, true, *volume);

    workspace.studies().loadVolumes(volume, nullptr, {});
    ASSERT_EQ(workspace.marks().measurements().size(), 1u);
    const ImageMeasurement &restored = workspace.marks().measurements().front();
    EXPECT_EQ(restored.statisticsBoxAnchors.at(Pane::axial), QPointF(5, 6));
    EXPECT_FALSE(restored.statisticsBoxAnchors.count(Pane::coronal)) << "no centre: the automatic place";
    EXPECT_TRUE(restored.collapsedStatisticsPanes.count(Pane::coronal));
    EXPECT_FALSE(restored.collapsedStatisticsPanes.count(Pane::axial));
    // at() needs an entry for the MIP pane even though the only centre filed for it was dropped.
    EXPECT_FALSE(workspace.marks().mipCalloutAnchors().at(Pane::mip).count(mark.id)) << "a centre that is not finite";
    EXPECT_TRUE(workspace.marks().statisticsTasks.count(mark.id)) << "statistics started";
}

TEST_F(MarkLoading, RestoringSkipsMarksOfLiveOwnersAndStillAppliesCallouts)
{
    const ImageMeasurement mark = stored(1);
    workspace.marks().patientNotes->annotationFiles.saveBox({QPointF{1, 2}, false}, mark.id, Pane::mip, true, *volume);
    const auto other = workspace.rows().makeAssignedPane(3, nullptr);
    // The other pane now owns the mark. Restoring it here as well would show the same mark twice
    // in one window.
    other->marks().measurements.set({mark});

    // The saved object is made from the mark and the volume alone, so the callout at (1, 2) has to
    // come from the file written by saveBox.
    SavedAnnotation saved(mark, *volume);
    workspace.marks().restoreAnnotation(saved, volume);
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_EQ(workspace.marks().mipCalloutAnchors().at(Pane::mip).at(mark.id), QPointF(1, 2));
}

TEST_F(MarkLoading, ResetStartsNumberingAgainAndLeavesOtherInspectionsAlone)
{
    stored(4);
    workspace.studies().loadVolumes(volume, nullptr, {});
    const auto slot = workspace.rows().makeAssignedPane(2, nullptr);
    ImageMeasurement elsewhere;
    slot->marks().measurements.set({elsewhere});
    // The inspected id is held by this workspace but names a mark of the other pane. A reset may
    // clear it only when it names one of the marks being removed.
    workspace.marks().inspectedID.set(elsewhere.id);
    workspace.marks().selectedIDs.set({workspace.marks().measurements().front().id});

    workspace.marks().resetMeasurements();
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_TRUE(workspace.marks().selectedIDs().empty());
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 1);
    EXPECT_EQ(workspace.marks().inspectedID(), elsewhere.id);

    // The inspected mark of this workspace is no longer inspected.
    workspace.studies().loadVolumes(nullptr, nullptr, {});
    // The reset emptied the list but not the store, so loading no volume and then this one again
    // brings the stored mark back.
    workspace.studies().loadVolumes(volume, nullptr, {});
    workspace.marks().inspectedID.set(workspace.marks().measurements().front().id);
    // An empty entry takes the place of any task for the mark, which gives the test a stop source
    // under its control.
    workspace.marks().statisticsTasks[workspace.marks().measurements().front().id] = {};
    // Copies of a stop source share one stop state, so this copy still shows the request after the
    // reset has erased the entry.
    const std::stop_source running = workspace.marks().statisticsTasks.begin()->second.stop;
    workspace.marks().resetMeasurements();
    EXPECT_FALSE(workspace.marks().inspectedID());
    EXPECT_TRUE(running.stop_requested());
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());
}

TEST_F(MarkLoading, ActiveMeasurementIsTheDraggedCopyElseTheLastSelected)
{
    ImageMeasurement first;
    ImageMeasurement second;
    workspace.marks().measurements.set({first, second});
    EXPECT_FALSE(workspace.marks().activeMeasurement());
    // The selection order counts, not the order of the list: first is selected last and is
    // therefore active, although it is stored before second.
    workspace.marks().selectedIDs.set({second.id, first.id});
    EXPECT_EQ(workspace.marks().activeMeasurement()->id, first.id);

    // The drag holds second while first is the last selected, so the note can come only from the
    // dragged copy.
    MeasurementDrag drag;
    drag.mark = second;
    drag.mark.note = QStringLiteral("moving");
    workspace.marks().measurementDrag.set(drag);
    EXPECT_EQ(workspace.marks().activeMeasurement()->note, QStringLiteral("moving"));

    workspace.marks().measurementDrag.set(std::nullopt);
    workspace.marks().selectedIDs.set({QUuid::createUuid()});
    EXPECT_FALSE(workspace.marks().activeMeasurement()) << "a selection of no shown mark";
}

} // namespace
