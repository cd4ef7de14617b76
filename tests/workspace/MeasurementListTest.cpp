/*
 * Exercises the list of drawn marks that a workspace keeps under marks(): adding, selecting,
 * dragging, inspecting, adopting, measuring and displaying them. Several tests build a group of
 * one primary workspace and two rows, change one member through its properties or methods, then
 * read the others to see what spread and what stayed local. Tool changes spread from the primary
 * to the rows, name counters, notes and the inspected mark are kept on the primary, while marks,
 * drags, previews and statistics tasks belong to the workspace that holds them. Order matters
 * within a test, because assigning a property can itself end a drag, start statistics or drop live
 * values.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <limits>

namespace {

using namespace workspacetest;

// Adds nothing to WorkspaceTest; the derived type only gives these tests a suite name of their
// own.
class MeasurementList : public WorkspaceTest
{
};

// Builds an unnumbered region mark lying in the plane whose normal is z. The id is left as
// ImageMeasurement creates it, and the tests rely on two calls giving two different ids. A null
// volume is a valid argument: such a mark has to be resolved through its source ids or pane
// instead.
ImageMeasurement circle(const std::shared_ptr<Volume> &volume, Vec3 center = {0.5f, 0.5f, 0.5f})
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = center;
    // The second point lies one unit along x from the first, so the default centre (0.5, 0.5, 0.5)
    // gives b = (1.5, 0.5, 0.5).
    mark.b = center + Vec3{1, 0, 0};
    mark.targetVolume = volume;
    return mark;
}

// Wraps a mark as a drag in progress. With editing true the mark stands in for the stored one with
// the same id; with editing false it is a new mark that the list does not hold yet.
MeasurementDrag dragOf(const ImageMeasurement &mark, bool editing)
{
    MeasurementDrag drag;
    drag.mark = mark;
    drag.editing = editing;
    return drag;
}

// Keeps the order of the input, so comparing the result also checks the order of the marks and not
// just which ones are there.
std::vector<QUuid> ids(const std::vector<ImageMeasurement> &marks)
{
    std::vector<QUuid> result;
    for (const ImageMeasurement &mark : marks)
        result.push_back(mark.id);
    return result;
}

// A primary with two rows in slots 1 and 2, sharing the primary's notes.
struct Group {
    // Has to stay the first member: members are initialised in declaration order and both addRow
    // calls below need a constructed primary. Destruction runs the other way, so these two row
    // pointers are released before the primary goes.
    Workspace primary;
    std::shared_ptr<Workspace> first = addRow(primary, 1);
    std::shared_ptr<Workspace> second = addRow(primary, 2);
};

TEST_F(MeasurementList, ToolReachesEveryRowAndEndsOnlyDragsOfADifferentTool)
{
    Group group;
    const auto volume = ct();
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()})
        w->marks().measurementDrag.set(dragOf(circle(volume), false));

    // Assigned on the primary only; the rows must receive the value and judge their own drags by
    // their own previous tool.
    group.primary.marks().tool.set(DrawTool::roi);
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()}) {
        EXPECT_EQ(w->marks().tool(), DrawTool::roi);
        EXPECT_FALSE(w->marks().measurementDrag()) << "the tool changed from the crosshair";
    }

    // The same tool again: the rows still receive it, but no drag ends.
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()})
        w->marks().measurementDrag.set(dragOf(circle(volume), false));
    // Created after the drags are set again, so the overlay counts checked below come from the
    // tool assignment and not from the setup.
    Announcements firstRow(*group.first);
    Announcements secondRow(*group.second);
    group.primary.marks().tool.set(DrawTool::roi);
    EXPECT_GT(firstRow.overlay, 0);
    EXPECT_GT(secondRow.overlay, 0);
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()})
        EXPECT_TRUE(w->marks().measurementDrag());

    // A row that had a tool of its own gets the owner's and ends its drag.
    group.first->marks().tool.set(DrawTool::voi);
    // The drag has to be set after the row's own tool, since changing the tool would end it. The
    // next assignment is then a change from voi to roi for this row but roi to roi for the
    // primary, which is why only the row loses its drag.
    group.first->marks().measurementDrag.set(dragOf(circle(volume), false));
    group.primary.marks().tool.set(DrawTool::roi);
    EXPECT_EQ(group.first->marks().tool(), DrawTool::roi);
    EXPECT_FALSE(group.first->marks().measurementDrag());
    EXPECT_TRUE(group.primary.marks().measurementDrag());
}

TEST_F(MeasurementList, ResetToolReturnsEveryRowToTheCrosshairAndCancelsGestures)
{
    Group group;
    group.primary.marks().tool.set(DrawTool::arrow);
    // Called once on the primary, yet the cancellation counter must read 1 in the rows too: a
    // reset spreads to them and counts once per workspace.
    group.primary.marks().resetTool();
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()}) {
        // Compares the raw text instead of the enumerator, so a change to that string shows up
        // here as well.
        EXPECT_EQ(rawValue(w->marks().tool()), QStringLiteral("Crosshair"));
        EXPECT_EQ(w->marks().toolCancellation, 1);
    }
}

TEST_F(MeasurementList, EscapeClearsTheGroupOrEndsTheActiveDragOnly)
{
    Group group;
    const auto volume = ct();
    group.primary.marks().tool.set(DrawTool::roi);
    group.primary.marks().selectedIDs.set({QUuid::createUuid()});
    group.first->marks().selectedIDs.set({QUuid::createUuid()});
    group.second->marks().selectedIDs.set({QUuid::createUuid()});

    // No workspace has a drag at this point, so the call takes its wide form: it clears the
    // selections of the whole group and puts the tool back to the cursor everywhere.
    group.primary.marks().cancelCurrentAction();
    for (Workspace *w : {&group.primary, group.first.get(), group.second.get()}) {
        EXPECT_TRUE(w->marks().selectedIDs->empty());
        EXPECT_EQ(w->marks().tool(), DrawTool::cursor);
    }

    // During a drag in the active row only that drag ends.
    group.primary.marks().tool.set(DrawTool::roi);
    // Focusing a pane of the row makes it the primary's active workspace; the assertion below
    // guards that precondition for the rest of the test.
    group.first->focus(Pane::axial);
    ASSERT_EQ(&group.primary.activeWorkspace(), group.first.get());
    const QUuid kept = QUuid::createUuid();
    group.second->marks().selectedIDs.set({kept});
    group.first->marks().measurementDrag.set(dragOf(circle(volume), false));
    // Read beforehand and compared as a difference, because the earlier cancellation in this test
    // may already have moved the counter.
    const auto cancellation = group.first->marks().toolCancellation;
    group.primary.marks().cancelCurrentAction();
    EXPECT_FALSE(group.first->marks().measurementDrag());
    EXPECT_EQ(group.first->marks().toolCancellation, cancellation + 1);
    EXPECT_EQ(group.first->marks().tool(), DrawTool::roi);
    EXPECT_EQ(group.primary.marks().tool(), DrawTool::roi);
    // The surviving selection shows that one call does one thing: when it ends a drag, it does not
    // go on to clear selections or reset the tool.
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{kept});

    // A drag in another slot than the active one (or in the window's own
    // panes) is still the gesture Escape ends; the tool stays.
    for (Workspace *drawing : {group.second.get(), &group.primary}) {
        // Checked on both passes, because the case is only meaningful while the focus is still on
        // the first row and the drag is somewhere else: first in the second row, then in the
        // primary itself.
        ASSERT_EQ(&group.primary.activeWorkspace(), group.first.get());
        drawing->marks().measurementDrag.set(dragOf(circle(volume), false));
        const auto before = drawing->marks().toolCancellation;
        group.primary.marks().cancelCurrentAction();
        EXPECT_FALSE(drawing->marks().measurementDrag());
        EXPECT_EQ(drawing->marks().toolCancellation, before + 1);
        EXPECT_EQ(group.primary.marks().tool(), DrawTool::roi);
        EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{kept});
    }
}

TEST_F(MeasurementList, EndingADragRestartsTheStoredMarkAndDropsPreviews)
{
    Group group;
    const auto volume = ct();
    // Regions without a CT source are measured on the emission volume.
    group.first->nuclear.set(volume);
    ImageMeasurement mark = circle(volume);
    ImageMeasurement moved = circle(volume);
    group.first->marks().measurements.set({mark, moved});
    MeasurementDrag drag = dragOf(mark, true);
    // The drag edits one mark and carries a second one along. The carried mark is listed by id
    // here and its moved copy sits in groupPreviews under the same id.
    drag.groupIDs = {moved.id};
    group.first->marks().groupPreviews.set({{moved.id, moved}});
    // Assigning an empty task creates an entry with a stop source of its own. The tokens are taken
    // before the drag ends because the entries are then erased or replaced; a token shares the
    // stop state and can still be asked afterwards.
    group.first->marks().statisticsTasks[moved.id] = {};
    const std::stop_token previewStop = group.first->marks().statisticsTasks[moved.id].stop.get_token();
    group.first->marks().statisticsTasks[mark.id] = {};
    const std::stop_token dragStop = group.first->marks().statisticsTasks[mark.id].stop.get_token();
    group.first->marks().measurementDrag.set(drag);

    group.first->marks().endMeasurementDrag();
    EXPECT_FALSE(group.first->marks().measurementDrag());
    EXPECT_TRUE(group.first->marks().groupPreviews->empty());
    EXPECT_TRUE(previewStop.stop_requested());
    EXPECT_TRUE(dragStop.stop_requested());
    // The carried mark's entry disappears without a successor, although that mark is stored as
    // well. Only the mark that was being edited gets a new task.
    EXPECT_FALSE(group.first->marks().statisticsTasks.count(moved.id));
    // The stored mark's statistics start again under a fresh handle.
    ASSERT_TRUE(group.first->marks().statisticsTasks.count(mark.id));
    EXPECT_FALSE(group.first->marks().statisticsTasks[mark.id].stop.stop_requested());
}

TEST_F(MeasurementList, AddingNumbersMarksAcrossTheGroupAndReplacesKnownOnes)
{
    Group group;
    const auto volume = petSUV();
    ImageMeasurement first = circle(volume);
    ImageMeasurement second = circle(volume);
    // The two marks differ in how they name their volume, by target alone or also by emission id,
    // and both must still draw from the same ROI name counter.
    second.emissionSourceID = volume->id;
    group.first->marks().addMeasurement(first, false);
    group.second->marks().addMeasurement(second, false);
    ASSERT_EQ(group.first->marks().measurements->size(), 1u);
    ASSERT_EQ(group.second->marks().measurements->size(), 1u);
    EXPECT_EQ(group.first->marks().measurements->front().label(), QStringLiteral("ROI1"));
    EXPECT_EQ(group.second->marks().measurements->front().label(), QStringLiteral("ROI2"));
    // Two numberings run side by side. Names are counted on the primary for the whole group,
    // giving ROI1 and ROI2, while nextMeasurementNumber counts per workspace: each row has handed
    // out number 1 and stands at 2, and the primary, holding no mark, is still at 1.
    EXPECT_EQ(group.primary.marks().nameCounters[QStringLiteral("ROI")], 2);
    EXPECT_TRUE(group.first->marks().nameCounters.empty());
    EXPECT_EQ(group.first->marks().nextMeasurementNumber, 2);
    EXPECT_EQ(group.second->marks().nextMeasurementNumber, 2);
    EXPECT_EQ(group.primary.marks().nextMeasurementNumber, 1);
    // Selected, and noted under the row that holds it.
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{second.id});
    EXPECT_TRUE(group.first->marks().selectedIDs->empty());
    EXPECT_EQ(group.primary.marks().patientNotes->entries().at(second.id).owner.data(), group.second.get());

    // The same id again: replaced in place, no counter moves.
    group.first->nuclear.set(volume);
    ImageMeasurement other = circle(volume);
    group.first->marks().addMeasurement(other, true);
    // Copied from the stored mark and not from the local variable first, because the number and
    // the name were assigned while adding. The copy keeps the id, which is what makes the next
    // call a replacement.
    ImageMeasurement edited = group.first->marks().measurements->front();
    edited.note = QStringLiteral("edited");
    group.first->marks().addMeasurement(edited, true);
    ASSERT_EQ(group.first->marks().measurements->size(), 2u);
    EXPECT_EQ(group.first->marks().measurements->front().note, QStringLiteral("edited"));
    EXPECT_EQ(group.first->marks().measurements->front().seriesNumber, 1);
    EXPECT_EQ(group.first->marks().measurements->back().id, other.id);
    // Only the mark named other counts: the name counter goes from 2 to 3 and the row's next
    // number from 2 to 3. Had the replacement been counted, both would be 4.
    EXPECT_EQ(group.primary.marks().nameCounters[QStringLiteral("ROI")], 3);
    EXPECT_EQ(group.first->marks().nextMeasurementNumber, 3);
    // keepingSelection left the selection alone.
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{second.id});
    // Its statistics were started.
    EXPECT_TRUE(group.first->marks().statisticsTasks.count(edited.id));
}

TEST_F(MeasurementList, CountersAtTheLargestValueStayThere)
{
    Workspace workspace;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // Adding one to the largest signed 64-bit value is undefined behaviour, so these counters must
    // stop there instead of wrapping. The added mark still receives that value as its series
    // number.
    workspace.marks().nameCounters[QStringLiteral("ROI")] = largest;
    workspace.marks().nextMeasurementNumber = largest;
    workspace.marks().toolCancellation = largest;
    workspace.marks().addMeasurement(circle(ct()), false);
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().seriesNumber, largest);
    EXPECT_EQ(workspace.marks().nameCounters[QStringLiteral("ROI")], largest);
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, largest);
    workspace.marks().resetTool();
    EXPECT_EQ(workspace.marks().toolCancellation, largest);
}

TEST_F(MeasurementList, AddedMarksAreSavedForTheirVolume)
{
    // Declared before the workspace on purpose: the folder callback below captures it by
    // reference, and the reverse order of destruction keeps the directory in place until the
    // workspace is gone.
    QTemporaryDir database;
    ASSERT_TRUE(database.isValid());
    Workspace workspace;
    workspace.marks().patientNotes->annotationFiles.databaseFolder = [&] { return database.path(); };
    const auto volume = ct();
    volume->annotationStudy = QStringLiteral("1.2.840.1");
    volume->sourceStack = QStringLiteral("stack");
    workspace.anatomy.set(volume);
    // With no target volume on the mark, the volume to save under can only be found through
    // ctSourceID, which matches the workspace's anatomy volume.
    ImageMeasurement mark = circle(nullptr);
    mark.ctSourceID = volume->id;
    workspace.marks().addMeasurement(mark, false);

    const auto folder = workspace.marks().patientNotes->annotationFiles.folder(*volume);
    ASSERT_TRUE(folder);
    // QUuid::toString gives lower-case hex digits, so the upper-casing is part of the file name
    // and matters on a case-sensitive file system.
    EXPECT_TRUE(QFileInfo::exists(*folder + u'/' + mark.id.toString(QUuid::WithoutBraces).toUpper()
                                  + QStringLiteral(".mark")));
}

// Fills in one more field at a time, each of which outranks those set before it. The resulting
// order of precedence is targetVolume, ctSourceID, emissionSourceID, drawingVolumeID and last the
// volume of sourcePane.
TEST_F(MeasurementList, SourceVolumeOfAMark)
{
    Workspace workspace;
    const auto anatomy = ct();
    const auto emission = petSUV();
    workspace.anatomy.set(anatomy);
    workspace.nuclear.set(emission);

    ImageMeasurement mark = circle(nullptr);
    mark.sourcePane = Pane::emission;
    EXPECT_EQ(workspace.marks().sourceVolume(mark), emission) << "the source pane's volume";
    mark.drawingVolumeID = anatomy->id;
    EXPECT_EQ(workspace.marks().sourceVolume(mark), anatomy);
    mark.emissionSourceID = emission->id;
    EXPECT_EQ(workspace.marks().sourceVolume(mark), emission) << "the emission id comes before the drawing id";
    // The emission id still names a loaded volume here. An id that matches nothing therefore ends
    // the search with null and does not fall back to the weaker fields.
    mark.ctSourceID = QUuid::createUuid();
    EXPECT_EQ(workspace.marks().sourceVolume(mark), nullptr) << "an id of no loaded volume";
    // This volume is never put into the workspace, and the CT id is still unresolvable; a target
    // volume is returned as it is, without any lookup.
    const auto other = mr();
    mark.targetVolume = other;
    EXPECT_EQ(workspace.marks().sourceVolume(mark), other);
}

TEST_F(MeasurementList, AnAnnotationMovesTheCursorAndThePanesToItsAnchor)
{
    Group group;
    const auto volume = ct();
    group.first->anatomy.set(volume);
    group.first->focus(Pane::anatomy);
    const Vec3 anchor{1, 1, 1};
    group.first->marks().addMeasurement(noteOn(volume, anchor), false);
    ASSERT_TRUE(group.primary.views().sharedCursor());
    // The cursor point is read from the primary and the slice position from the row that received
    // the mark: one is shared by the group, the other belongs to the row.
    EXPECT_EQ(group.primary.views().sharedCursor()->point, anchor);
    EXPECT_EQ(group.first->views().sliceLocation(), anchor);

    // A mark on another frame of reference moves nothing.
    const auto elsewhere = makeVolume({.frame = QStringLiteral("9.9")});
    // Both values are reset first, because the second mark uses the same anchor. Without this a
    // leftover (1, 1, 1) could not be told apart from a new move.
    group.primary.views().sharedCursor.set(std::nullopt);
    group.first->views().sliceLocation.set({});
    group.first->marks().addMeasurement(noteOn(elsewhere, anchor), false);
    EXPECT_FALSE(group.primary.views().sharedCursor());
    EXPECT_EQ(group.first->views().sliceLocation(), Vec3{});
}

TEST_F(MeasurementList, CommittingTheDraftAddsItWithItsText)
{
    Workspace workspace;
    // Without a draft the call must do nothing, even though it is given text.
    workspace.marks().commitAnnotationDraft(QStringLiteral("nothing"));
    EXPECT_TRUE(workspace.marks().measurements->empty());

    const ImageMeasurement draft = noteOn(ct(), {1, 1, 1});
    workspace.marks().annotationDraft.set(draft);
    workspace.marks().commitAnnotationDraft(QStringLiteral("hot spot"));
    EXPECT_FALSE(workspace.marks().annotationDraft());
    ASSERT_EQ(workspace.marks().measurements->size(), 1u);
    EXPECT_EQ(workspace.marks().measurements->front().note, QStringLiteral("hot spot"));
    EXPECT_EQ(workspace.marks().measurements->front().label(), QStringLiteral("ANNOT1"));
    // The committed mark keeps the draft's id and ends up named and selected, as a mark passed to
    // addMeasurement does.
    EXPECT_EQ(workspace.marks().selectedIDs(), std::vector<QUuid>{draft.id});
}

TEST_F(MeasurementList, SelectionAcrossRows)
{
    Group group;
    const auto volume = ct();
    const ImageMeasurement a = circle(volume);
    const ImageMeasurement b = circle(volume);
    group.first->marks().measurements.set({a});
    group.second->marks().measurements.set({b});

    // The second argument extends the selection and the third asks for inspection. Without
    // extending, a selection replaces that of the whole group, so picking a in the first row also
    // clears b in the second.
    group.second->marks().selectMeasurement(b.id, false, false);
    group.first->marks().selectMeasurement(a.id, false, false);
    EXPECT_EQ(group.first->marks().selectedIDs(), std::vector<QUuid>{a.id});
    EXPECT_TRUE(group.second->marks().selectedIDs->empty());

    // Extending adds and removes in this row only.
    group.second->marks().selectMeasurement(b.id, false, false);
    group.first->marks().selectedIDs.set({});
    group.first->marks().selectMeasurement(a.id, true, false);
    EXPECT_EQ(group.first->marks().selectedIDs(), std::vector<QUuid>{a.id});
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{b.id});
    group.first->marks().selectMeasurement(a.id, true, false);
    EXPECT_TRUE(group.first->marks().selectedIDs->empty());
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{b.id});
    // No id while extending leaves everything as it is. The same call without extending, further
    // down, empties the selection of the group.
    group.first->marks().selectMeasurement(std::nullopt, true, false);
    EXPECT_EQ(group.second->marks().selectedIDs(), std::vector<QUuid>{b.id});

    // Inspecting needs the only selection of the group.
    group.first->marks().selectMeasurement(a.id, true, true);
    // The first row holds just one selected mark, but b is still selected in the second row, so a
    // is not the only one in the group. The plain selection that follows clears b and makes
    // inspection possible.
    EXPECT_FALSE(group.primary.marks().inspectedID());
    group.first->marks().selectMeasurement(a.id, false, true);
    EXPECT_EQ(group.primary.marks().inspectedID(), a.id);
    EXPECT_FALSE(group.first->marks().inspectedID()) << "kept on the annotation owner";

    // Watches the primary, since the inspected id lives there, while the clearing calls are made
    // on a row.
    Announcements seen(group.primary);
    group.first->marks().clearInspection();
    EXPECT_FALSE(group.primary.marks().inspectedID());
    EXPECT_EQ(seen.willChange, 1);
    group.first->marks().clearInspection();
    EXPECT_EQ(seen.willChange, 1) << "nothing to clear publishes nothing";

    EXPECT_TRUE(group.primary.marks().hasSelection());
    // The primary stores no mark itself; the answer comes from its rows. The lone workspace below
    // shows that an unfinished drag also counts as having measurements.
    EXPECT_TRUE(group.primary.marks().hasMeasurements());
    group.first->marks().selectMeasurement(std::nullopt, false, false);
    EXPECT_FALSE(group.primary.marks().hasSelection());
    Workspace alone;
    EXPECT_FALSE(alone.marks().hasMeasurements());
    alone.marks().measurementDrag.set(dragOf(circle(volume), false));
    EXPECT_TRUE(alone.marks().hasMeasurements());
}

TEST_F(MeasurementList, FunctionalSelectionIsARegionWithoutCTSourceOnEmissionData)
{
    Group group;
    const auto emission = petSUV();
    group.first->nuclear.set(emission);
    group.second->nuclear.set(emission);
    ImageMeasurement onEmission = circle(emission);
    ImageMeasurement onCT = circle(emission);
    // Target and tool are the same as for the other mark. The CT source id alone, even one that
    // names no loaded volume, keeps this mark from becoming the functional selection.
    onCT.ctSourceID = QUuid::createUuid();
    group.first->marks().measurements.set({onEmission});
    group.second->marks().measurements.set({onCT});

    group.first->marks().selectMeasurement(onEmission.id, false, false);
    const auto &selection = group.primary.marks().patientNotes->functionalSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->owner.data(), group.first.get());
    EXPECT_EQ(selection->id, onEmission.id);
    EXPECT_EQ(selection->volumeID, emission->id);

    group.second->marks().selectMeasurement(onCT.id, false, false);
    EXPECT_FALSE(group.primary.marks().patientNotes->functionalSelection());

    // With both selected the last workspace in slot order that has one wins;
    // a stale identifier yields none.
    group.first->marks().selectMeasurement(onEmission.id, true, false);
    // Both rows now have a selection. The second row comes later but its mark does not qualify, so
    // the first row's mark is the one reported.
    ASSERT_TRUE(group.primary.marks().patientNotes->functionalSelection());
    EXPECT_EQ(group.primary.marks().patientNotes->functionalSelection()->owner.data(), group.first.get());
    // The plain selection replaces both earlier ones with an id that belongs to no mark, which
    // leaves nothing to report.
    group.first->marks().selectMeasurement(QUuid::createUuid(), false, false);
    EXPECT_FALSE(group.primary.marks().patientNotes->functionalSelection());
}

TEST_F(MeasurementList, DisplayedMarksShowDragsAndPreviews)
{
    Workspace workspace;
    const auto volume = ct();
    const ImageMeasurement a = circle(volume);
    const ImageMeasurement b = circle(volume);
    const ImageMeasurement c = circle(volume);
    workspace.marks().measurements.set({a, b, c});

    const ImageMeasurement drawn = circle(volume);
    workspace.marks().measurementDrag.set(dragOf(drawn, false));
    // A drag that is not editing is appended after the stored marks, so the new mark is shown
    // before it is stored.
    EXPECT_EQ(ids(workspace.marks().displayedMeasurements()), (std::vector<QUuid>{a.id, b.id, c.id, drawn.id}));

    ImageMeasurement dragged = b;
    dragged.a = {3, 3, 3};
    ImageMeasurement preview = c;
    preview.a = {4, 4, 4};
    workspace.marks().measurementDrag.set(dragOf(dragged, true));
    workspace.marks().groupPreviews.set({{c.id, preview}});
    const auto shown = workspace.marks().displayedMeasurements();
    // The count stays at three because the drag and the preview replace the stored marks with
    // their ids at the same positions. The comparisons that follow use whole marks, since ids
    // alone would not show that the moved points are displayed.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], a);
    EXPECT_EQ(shown[1], dragged);
    EXPECT_EQ(shown[2], preview);
}

TEST_F(MeasurementList, PaneShowsOwnMarksThenSharedOnesOfItsVolume)
{
    Group group;
    const auto volume = ct();
    const auto elsewhere = makeVolume({.frame = QStringLiteral("9.9")});
    group.first->anatomy.set(volume);
    const ImageMeasurement own = circle(volume);
    // A mark without a target volume is still shown in its own row's pane, while the one drawn on
    // another frame of reference is left out.
    const ImageMeasurement untargeted = circle(nullptr);
    const ImageMeasurement otherFrame = circle(elsewhere);
    group.first->marks().measurements.set({own, untargeted, otherFrame});

    const ImageMeasurement later = noteOn(volume, {1, 1, 1});
    const ImageMeasurement earlier = noteOn(volume, {0, 0, 0});
    const ImageMeasurement sharedElsewhere = noteOn(elsewhere, {0, 0, 0});
    // Placed on the same volume as the shared notes, so only its tool decides: it stays out of the
    // first row's list and appears just in the row that holds it.
    const ImageMeasurement plainLength = [&] {
        ImageMeasurement mark = circle(volume);
        mark.tool = DrawTool::measure;
        return mark;
    }();
    group.second->marks().measurements.set({earlier, sharedElsewhere, plainLength});
    group.primary.marks().measurements.set({later});

    EXPECT_EQ(ids(group.first->marks().visibleMeasurements(Pane::anatomy)),
              (std::vector<QUuid>{own.id, untargeted.id, earlier.id, later.id}));
    EXPECT_TRUE(group.first->marks().visibleMeasurements(Pane::emission).empty()) << "no volume";
    // Own annotations appear once.
    EXPECT_EQ(ids(group.second->marks().visibleMeasurements(Pane::anatomy)), std::vector<QUuid>{});
    group.second->anatomy.set(volume);
    EXPECT_EQ(ids(group.second->marks().visibleMeasurements(Pane::anatomy)),
              (std::vector<QUuid>{earlier.id, plainLength.id, later.id}));
}

TEST_F(MeasurementList, PlanarReadingOnlyOnDynamicPlanarFrames)
{
    Workspace workspace;
    const auto volume = petSUV();
    const ImageMeasurement mark = circle(volume);
    EXPECT_EQ(workspace.marks().planarReading(mark, volume), mark);

    const auto staticFrame = petSUV();
    staticFrame->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false};
    const ImageMeasurement onStatic = circle(staticFrame);
    EXPECT_EQ(workspace.marks().planarReading(onStatic, staticFrame), onStatic);

    const auto frame = makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts"),
                                   .voxels = {1, 2, 3, 4, 5, 6, 7, 8}});
    // Differs from the static view above only in the last flag, which is what turns the reading
    // on.
    frame->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, true};
    ImageMeasurement onDynamic = circle(frame);
    // The reading is a returned copy with statistics, emission source and target filled in. The
    // passed mark keeps its fields, and the result is remembered under the mark's id.
    const ImageMeasurement read = workspace.marks().planarReading(onDynamic, frame);
    ASSERT_TRUE(read.stats.distribution);
    EXPECT_GT(read.stats.distribution->count, 0);
    EXPECT_EQ(read.emissionSourceID, frame->id);
    EXPECT_EQ(read.targetVolume, frame);
    ASSERT_TRUE(workspace.marks().planarReadings.count(onDynamic.id));

    // The memo answers while the frame and region stay the same.
    workspace.marks().planarReadings[onDynamic.id].measurements.distribution->count = 12345;
    EXPECT_EQ(workspace.marks().planarReading(onDynamic, frame).stats.distribution->count, 12345);
    // Shortens the distance between the points from 1 to 0.6 under the same id, so a memo that
    // looked only at the id would wrongly answer.
    onDynamic.b = onDynamic.a + Vec3{0.6f, 0, 0};
    EXPECT_NE(workspace.marks().planarReading(onDynamic, frame).stats.distribution->count, 12345);
    // Planted again because the new measurement overwrote the first one. The next frame has the
    // same detector view but another id, and that must be enough to measure anew and replace the
    // entry.
    workspace.marks().planarReadings[onDynamic.id].measurements.distribution->count = 12345;
    const auto nextFrame = makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts")});
    nextFrame->detectorView = frame->detectorView;
    EXPECT_NE(workspace.marks().planarReading(onDynamic, nextFrame).stats.distribution->count, 12345);
    EXPECT_EQ(workspace.marks().planarReadings[onDynamic.id].id, nextFrame->id);

    // A mark already read on this frame is its own reading.
    onDynamic.emissionSourceID = frame->id;
    EXPECT_EQ(workspace.marks().planarReading(onDynamic, frame), onDynamic);
}

TEST_F(MeasurementList, AdoptingTakesASharedMarkFromItsOwner)
{
    Group group;
    const auto volume = ct();
    const ImageMeasurement note = noteOn(volume, {1, 1, 1});
    group.second->marks().measurements.set({note, circle(volume)});
    group.second->marks().selectedIDs.set({note.id});

    group.first->marks().adoptMeasurement(note);
    // Only the note leaves the second row; the circle stored with it stays. The selection has to
    // go too, or it would name a mark the row no longer holds.
    EXPECT_EQ(group.second->marks().measurements->size(), 1u);
    EXPECT_TRUE(group.second->marks().selectedIDs->empty());
    EXPECT_EQ(ids(group.first->marks().measurements()), std::vector<QUuid>{note.id});
    EXPECT_EQ(group.primary.marks().patientNotes->entries().at(note.id).owner.data(), group.first.get());

    // A second adoption by the owner itself changes nothing.
    group.first->marks().adoptMeasurement(note);
    EXPECT_EQ(group.first->marks().measurements->size(), 1u);

    // Owner closed: simply appended.
    auto closing = addRow(group.primary, 3);
    const ImageMeasurement orphan = noteOn(volume, {0, 0, 0});
    closing->marks().measurements.set({orphan});
    // Two references keep the row alive, the entry in assignedPanes and the local pointer. Both
    // are dropped so that the mark's recorded owner no longer exists when the mark is adopted.
    group.primary.rows().assignedPanes.modify([](auto &rows) { rows.erase(3); });
    closing.reset();
    group.first->marks().adoptMeasurement(orphan);
    EXPECT_EQ(ids(group.first->marks().measurements()), (std::vector<QUuid>{note.id, orphan.id}));

    // A length on a CT is not shared, so never taken over.
    ImageMeasurement length = circle(volume);
    length.tool = DrawTool::measure;
    group.second->marks().measurements.set({length});
    group.first->marks().adoptMeasurement(length);
    EXPECT_EQ(group.first->marks().measurements->size(), 2u);
    EXPECT_EQ(group.second->marks().measurements->size(), 1u);
}

TEST_F(MeasurementList, LiveMaximaOfMarksNoLongerMovedAreDropped)
{
    Workspace workspace;
    const auto volume = petSUV();
    const ImageMeasurement a = circle(volume);
    const ImageMeasurement b = circle(volume);
    const ImageMeasurement preview = circle(volume);
    const PatientNotes::LiveMaximum hot{volume->id, Vec3{1, 1, 1}};
    // All three entries are set before any drag exists. An entry is dropped when its mark leaves
    // the drag or the previews, not merely for being outside them, so the preview's entry survives
    // the drag changes below.
    workspace.marks().patientNotes->setLiveMaxima({{a.id, hot}, {b.id, hot}, {preview.id, hot}});

    workspace.marks().measurementDrag.set(dragOf(a, true));
    ImageMeasurement movedA = a;
    // The copy keeps a's id, so the next assignment counts as the same drag going on and its
    // maximum must stay.
    movedA.a = {1, 0, 0};
    workspace.marks().measurementDrag.set(dragOf(movedA, true));
    EXPECT_TRUE(workspace.marks().patientNotes->liveMaxima().count(a.id)) << "the same mark still dragged";
    workspace.marks().measurementDrag.set(dragOf(b, true));
    EXPECT_FALSE(workspace.marks().patientNotes->liveMaxima().count(a.id));
    EXPECT_TRUE(workspace.marks().patientNotes->liveMaxima().count(b.id));

    workspace.marks().groupPreviews.set({{preview.id, preview}});
    EXPECT_TRUE(workspace.marks().patientNotes->liveMaxima().count(preview.id));
    workspace.marks().groupPreviews.set({});
    EXPECT_FALSE(workspace.marks().patientNotes->liveMaxima().count(preview.id));
    EXPECT_TRUE(workspace.marks().patientNotes->liveMaxima().count(b.id));
}

TEST_F(MeasurementList, ThresholdChangesRestartStatisticsOfMarksWithoutCTSource)
{
    Workspace workspace;
    const auto volume = petSUV();
    workspace.nuclear.set(volume);
    const ImageMeasurement emission = circle(volume);
    ImageMeasurement withCT = circle(volume);
    withCT.ctSourceID = QUuid::createUuid();
    const ImageMeasurement drawn = circle(volume);
    workspace.marks().measurements.set({emission, withCT});
    workspace.marks().measurementDrag.set(dragOf(drawn, false));
    // Sets a known starting value and then clears the tasks, so that whatever appears later was
    // started by a threshold change. Assigning the same 3.0 again must start none.
    workspace.marks().threshold.set(3.0f);
    workspace.marks().statisticsTasks.clear();

    workspace.marks().threshold.set(3.0f);
    EXPECT_TRUE(workspace.marks().statisticsTasks.empty());

    workspace.marks().threshold.set(4.0f);
    // The two tasks belong to the stored mark without a CT source and to the mark still being
    // drawn, which is in no list yet. The mark with a CT source gets none.
    EXPECT_EQ(workspace.marks().statisticsTasks.size(), 2u);
    EXPECT_TRUE(workspace.marks().statisticsTasks.count(emission.id));
    EXPECT_TRUE(workspace.marks().statisticsTasks.count(drawn.id));
    // Taken now because the next change replaces the entry, and the old task's stop request can
    // then be seen only through this token.
    const std::stop_token previous = workspace.marks().statisticsTasks[emission.id].stop.get_token();

    workspace.marks().threshold.set(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(previous.stop_requested()) << "the running task is cancelled";
    EXPECT_FALSE(workspace.marks().statisticsTasks[emission.id].stop.stop_requested());
    workspace.marks().statisticsTasks.clear();
    // The value is NaN before and after, but NaN compares unequal to itself, so the check for an
    // unchanged value does not hold it back and both tasks start again.
    workspace.marks().threshold.set(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(workspace.marks().statisticsTasks.size(), 2u) << "NaN never equals itself";
}

} // namespace
