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
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(database.isValid());
        StudyAnnotations &store = workspace.patientNotes->annotationFiles;
        store.databaseFolder = [this] { return database.path(); };
        store.reportError = [this](const QString &message) { reports.push_back(message); };
        workspace.anatomy.set(ct);
        row->anatomy.set(ct);
    }

    // Added, saved with a card, and left unselected.
    ImageMeasurement add(Workspace &target, const ImageMeasurement &mark)
    {
        target.addMeasurement(mark, true);
        const ImageMeasurement stored = target.measurements().back();
        target.storeStatisticsCard(stored, Pane::anatomy);
        return stored;
    }

    bool filed(const QUuid &id, const char *extension, const Volume &volume) const
    {
        return QFile::exists(*workspace.patientNotes->annotationFiles.folder(volume) + u'/'
                             + id.toString(QUuid::WithoutBraces).toUpper() + QLatin1String(extension));
    }

    std::vector<QUuid> loadedIDs(const Volume &volume)
    {
        std::vector<QUuid> ids;
        workspace.patientNotes->annotationFiles.loadMarks(volume, std::nullopt, {},
                                                          [&](const SavedAnnotation &saved) { ids.push_back(saved.id); });
        return ids;
    }

    QTemporaryDir database;
    QStringList reports;
    std::shared_ptr<Volume> ct = scan({.stack = QStringLiteral("ct")});
    Workspace workspace;
    std::shared_ptr<Workspace> row = addRow(workspace, 1);
};

TEST_F(MeasurementRemoval, SelectionsOfEveryRowGoInOneStepWithTheirFiles)
{
    const ImageMeasurement mainMark = add(workspace, circleOn(ct, {5, 5, 5}));
    const ImageMeasurement kept = add(workspace, circleOn(ct, {9, 5, 5}));
    const ImageMeasurement rowMark = add(*row, circleOn(ct, {5, 9, 5}));
    for (const ImageMeasurement &mark : {mainMark, kept, rowMark}) {
        ASSERT_TRUE(filed(mark.id, ".mark", *ct));
        ASSERT_TRUE(filed(mark.id, ".boxes", *ct));
    }
    workspace.selectedIDs.set({mainMark.id});
    row->selectedIDs.set({rowMark.id});
    workspace.inspectedID.set(rowMark.id);

    workspace.removeSelectedMeasurements();
    ASSERT_EQ(workspace.measurements().size(), 1u);
    EXPECT_EQ(workspace.measurements()[0].id, kept.id);
    EXPECT_TRUE(row->measurements().empty());
    EXPECT_FALSE(workspace.hasSelection());
    EXPECT_FALSE(workspace.inspectedID());
    for (const ImageMeasurement &gone : {mainMark, rowMark}) {
        EXPECT_FALSE(filed(gone.id, ".mark", *ct));
        EXPECT_FALSE(filed(gone.id, ".boxes", *ct));
        EXPECT_FALSE(workspace.statisticsTasks.count(gone.id) || row->statisticsTasks.count(gone.id));
    }
    EXPECT_TRUE(filed(kept.id, ".mark", *ct));

    // Again, as a held key repeats it: nothing is selected, nothing goes.
    workspace.removeSelectedMeasurements();
    EXPECT_EQ(workspace.measurements().size(), 1u);
    EXPECT_TRUE(filed(kept.id, ".mark", *ct));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
}

TEST_F(MeasurementRemoval, ADragInAnotherRowEndsFirst)
{
    const ImageMeasurement mark = add(workspace, circleOn(ct, {5, 5, 5}));
    workspace.selectedIDs.set({mark.id});
    MeasurementDrag drag;
    drag.mark = circleOn(ct, {2, 2, 5});
    row->measurementDrag.set(drag);
    const auto cancellation = row->toolCancellation;

    workspace.removeSelectedMeasurements();
    EXPECT_FALSE(row->measurementDrag());
    EXPECT_EQ(row->toolCancellation, cancellation + 1);
    EXPECT_TRUE(workspace.measurements().empty());
}

TEST_F(MeasurementRemoval, AMarkWithoutSourceVolumeLeavesOnlyMemory)
{
    ImageMeasurement orphan = circleOn(nullptr, {5, 5, 5});
    orphan.drawingVolumeID = QUuid::createUuid();
    workspace.measurements.set({orphan});
    workspace.selectedIDs.set({orphan.id});
    workspace.removeSelectedMeasurements();
    EXPECT_TRUE(workspace.measurements().empty());
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(MeasurementRemoval, ClearAllDeletesTheMarksOfEveryListedStudyAndResetsTheWindow)
{
    // A prior study listed in the browser whose marks are not loaded.
    const auto prior = scan({.study = QStringLiteral("1.2.840.20"), .stack = QStringLiteral("prior")});
    ImageMeasurement stored = circleOn(prior, {5, 5, 5});
    workspace.patientNotes->annotationFiles.writeMark(stored, *prior, true);
    BrowserStudy listed;
    listed.id = prior->study;
    workspace.studies().browserStudies.set({listed});
    workspace.volumes.set({ct});

    const ImageMeasurement mainMark = add(workspace, circleOn(ct, {5, 5, 5}));
    add(*row, circleOn(ct, {5, 9, 5}));
    const auto tab = std::make_shared<Workspace>();
    tab->tabs().isObliqueSession = true;
    tab->patientNotes = workspace.patientNotes;
    workspace.tabs().obliqueTab.set(tab);
    tab->anatomy.set(ct);
    tab->addMeasurement(circleOn(ct, {3, 3, 3}), false);
    ImageMeasurement shared = circleOn(ct, {7, 7, 7});
    shared.tool = DrawTool::annotate;
    workspace.addMeasurement(shared, false);
    ASSERT_FALSE(workspace.patientNotes->entries().empty());
    ASSERT_TRUE(workspace.hasAnnotationsToClear());

    workspace.clearAllAnnotations();
    EXPECT_TRUE(loadedIDs(*prior).empty()) << "reopening the prior study shows no marks";
    EXPECT_TRUE(loadedIDs(*ct).empty());
    EXPECT_FALSE(filed(mainMark.id, ".boxes", *ct));
    for (Workspace *w : {&workspace, row.get(), tab.get()}) {
        EXPECT_TRUE(w->measurements().empty());
        EXPECT_EQ(w->nextMeasurementNumber, 1);
    }
    EXPECT_TRUE(workspace.nameCounters.empty());
    EXPECT_TRUE(workspace.patientNotes->entries().empty());
    EXPECT_FALSE(workspace.patientNotes->functionalSelection());
    EXPECT_FALSE(workspace.hasAnnotationsToClear());
}

TEST_F(MeasurementRemoval, ClearAllIsOfferedWhenOnlyTheObliqueTabHasMarks)
{
    EXPECT_FALSE(workspace.hasAnnotationsToClear());
    const auto tab = std::make_shared<Workspace>();
    tab->tabs().isObliqueSession = true;
    workspace.tabs().obliqueTab.set(tab);
    tab->measurements.set({circleOn(ct, {5, 5, 5})});
    EXPECT_TRUE(workspace.hasAnnotationsToClear());
}

TEST_F(MeasurementRemoval, ResettingCancelsGesturesAndStartsNumberingAgain)
{
    add(workspace, circleOn(ct, {5, 5, 5}));
    add(*row, circleOn(ct, {5, 9, 5}));
    workspace.inspectedID.set(workspace.measurements()[0].id);
    const auto cancellation = row->toolCancellation;

    row->resetAllMeasurements();
    EXPECT_TRUE(workspace.measurements().empty());
    EXPECT_TRUE(row->measurements().empty());
    EXPECT_EQ(row->toolCancellation, cancellation + 1);
    EXPECT_TRUE(workspace.nameCounters.empty()) << "the owner's counters, also when a row resets";
    EXPECT_FALSE(workspace.inspectedID());
    EXPECT_EQ(loadedIDs(*ct).size(), 2u) << "resetting leaves the files alone";
}

} // namespace
