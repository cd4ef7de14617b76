/*
 * Applies hand-built saved panes to a live window and checks what the window then holds. A saved
 * pane names its scans and series by key, so the fixture keeps lookup tables that turn those keys
 * back into objects. Each test starts from a plain pane, fills in the parts it is about and passes
 * it to apply, which calls Workspace::applySavedPane. The tests then read the window, the returned
 * pairs or both; a pair joins a restored workspace to the saved pane it came from.
 */
#include "workspace/Workspace.h"

#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

const QString study = QStringLiteral("1.2.840.10");

class SavedWorkspaceApply : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // The tables are keyed with the same stackKey the tests use to fill a pane, so both sides
        // agree on the key. The volumes and series exist already, because members are built before
        // SetUp runs.
        volumes = {{Workspace::stackKey(*ct), ct}, {Workspace::stackKey(*pet), pet}};
        references = {{dynamicSeries.id, dynamicSeries}, {staticSeries.id, staticSeries}};
    }

    // The smallest pane the tests apply: two rows without a source and the default pane order.
    // Whatever a test does not add counts as not named by the pane.
    static Workspace::SavedPane pane()
    {
        Workspace::SavedPane saved;
        saved.view.rowSources = {QString(), QString()};
        saved.view.paneOrder = GridRows::defaultPaneOrder();
        return saved;
    }

    // The pairs hold pointers to the saved panes, so the argument must outlive the result when a
    // test reads the pairs. Passing a temporary is fine only where the result is dropped.
    Workspace::SavedPairs apply(const Workspace::SavedPane &saved)
    {
        Workspace::SavedPairs pairs;
        Workspace::applySavedPane(saved, volumes, references, window.tabs().batchPreferences, pairs, window);
        return pairs;
    }

    std::shared_ptr<Volume> ct = scan({.study = study, .stack = QStringLiteral("ct")});
    std::shared_ptr<Volume> pet = scan({.modality = QStringLiteral("PT"), .study = study, .stack = QStringLiteral("pet")});
    ReferenceSeries dynamicSeries = planarSeries(4, true, study, QStringLiteral("1.2.840.10.77"));
    ReferenceSeries staticSeries = planarSeries(4, false, study, QStringLiteral("1.2.840.10.78"));
    Workspace::StackTable volumes;
    Workspace::SeriesTable references;
    Workspace window;
};

TEST_F(SavedWorkspaceApply, PairsComeInPreOrderWithTheRootFirst)
{
    Workspace::SavedPane root = pane();
    root.anatomy = Workspace::stackKey(*ct);
    Workspace::SavedPane row = pane();
    row.nuclear = Workspace::stackKey(*pet);
    Workspace::SavedPane grandchild = pane();
    // Panes are copied into their parent, so the tree is built from the leaves up: row must have
    // its tab before it goes into root.assigned.
    row.tabs[QStringLiteral("mpr")] = grandchild;
    root.assigned = {{0, row}, {4, pane()}};
    root.tabs[QStringLiteral("mpr")] = pane();

    const Workspace::SavedPairs pairs = apply(root);
    // The expected order is depth first, with assigned panes before tabs: root, slot 0, the tab
    // inside slot 0, slot 4, then the root's own tab. That makes five.
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_EQ(pairs[0].first, &window);
    // Compares addresses: the pair points at the caller's pane, not at a copy of it.
    EXPECT_EQ(pairs[0].second, &root);
    EXPECT_EQ(pairs[1].first, window.rows().assignedPanes->at(0).get());
    EXPECT_EQ(pairs[2].first, window.rows().assignedPanes->at(0)->tabs().obliqueTab().get());
    EXPECT_EQ(pairs[3].first, window.rows().assignedPanes->at(4).get());
    EXPECT_EQ(pairs[4].first, window.tabs().obliqueTab().get());
    EXPECT_EQ(window.anatomy(), ct);
    EXPECT_EQ(window.rows().assignedPanes->at(0)->nuclear(), pet);
    // An assigned pane shares the window's notes object instead of getting its own.
    EXPECT_EQ(window.rows().assignedPanes->at(0)->marks().patientNotes, window.marks().patientNotes);
}

TEST_F(SavedWorkspaceApply, WhatThePaneDoesNotNameIsCleared)
{
    // Sets four things that a plain pane leaves out, so that each check below sees a value being
    // removed and not one that was never there.
    window.anatomy.set(ct);
    window.rows().makeAssignedPane(3, ct);
    window.tabs().exportTab.set(std::make_shared<Workspace>());
    window.rows().activeAssignment.set(3);

    apply(pane());
    EXPECT_FALSE(window.anatomy());
    EXPECT_TRUE(window.rows().assignedPanes->empty());
    EXPECT_FALSE(window.tabs().exportTab());
    EXPECT_FALSE(window.rows().activeAssignment());
}

TEST_F(SavedWorkspaceApply, TabsAreMadeByNameAndOthersLeaveNoTrace)
{
    // Set before the pane is applied, because the export tab made there must answer with the same
    // folder although it has its own notes.
    window.marks().patientNotes->annotationFiles.databaseFolder = [] { return QStringLiteral("/db"); };
    Workspace::SavedPane root = pane();
    Workspace::SavedPane exportPane = pane();
    exportPane.batch = BatchPlan::Saved{};
    exportPane.batch->format = BatchFormat::png;
    exportPane.batch->namePattern = QStringLiteral("{modality} saved");
    exportPane.batch->thickness = 7;
    // Three of the names are known: mpr makes the oblique tab, export the export tab and
    // obliqueExport the export over the oblique tab. With the root that gives four pairs; "later"
    // adds none.
    root.tabs = {{QStringLiteral("mpr"), pane()},
                 {QStringLiteral("export"), exportPane},
                 {QStringLiteral("obliqueExport"), exportPane},
                 {QStringLiteral("later"), pane()}};
    root.activeTab = QStringLiteral("mpr");

    const Workspace::SavedPairs pairs = apply(root);
    EXPECT_EQ(pairs.size(), 4u) << "the unknown tab is dropped with its pane";
    ASSERT_TRUE(window.tabs().obliqueTab());
    EXPECT_TRUE(window.tabs().obliqueTab()->tabs().isObliqueSession);
    EXPECT_EQ(window.tabs().obliqueTab()->marks().patientNotes, window.marks().patientNotes);

    ASSERT_TRUE(window.tabs().exportTab());
    const Workspace &exported = *window.tabs().exportTab();
    EXPECT_TRUE(exported.tabs().isBatchPreview);
    EXPECT_NE(exported.marks().patientNotes, window.marks().patientNotes) << "own notes";
    ASSERT_TRUE(exported.marks().patientNotes->annotationFiles.databaseFolder);
    EXPECT_EQ(exported.marks().patientNotes->annotationFiles.databaseFolder(), QStringLiteral("/db")) << "same store";
    EXPECT_EQ(exported.tabs().batchPlan->format(), BatchFormat::png);
    // The restored plan ends up holding the window's own preferences object. Together with the
    // check below, this shows that the saved name pattern did not reach those preferences.
    EXPECT_EQ(exported.tabs().batchPlan->preferences, window.tabs().batchPreferences);
    // The plan wrote the saved choices into the preferences it held before.
    EXPECT_NE(window.tabs().batchPreferences->namePattern, QStringLiteral("{modality} saved"));

    ASSERT_TRUE(window.tabs().exportOverOblique());
    EXPECT_TRUE(window.tabs().exportOverOblique()->tabs().isBatchPreview);
    EXPECT_EQ(window.tabs().exportOverOblique()->tabs().obliqueExportHost, &window);
    EXPECT_TRUE(window.tabs().showingObliqueTab());
    EXPECT_FALSE(window.tabs().showingExport());
}

TEST_F(SavedWorkspaceApply, ActiveTabSetsTheTabFlags)
{
    // The three panes are applied to one window in turn, so going from "export" to "mpr" also
    // checks that the earlier flag is switched off.
    for (const char *active : {"main", "export", "mpr"}) {
        Workspace::SavedPane root = pane();
        root.tabs = {{QStringLiteral("mpr"), pane()}, {QStringLiteral("export"), pane()}};
        root.activeTab = QLatin1String(active);
        apply(root);
        EXPECT_EQ(window.tabs().showingExport(), QLatin1String(active) == QLatin1String("export")) << active;
        EXPECT_EQ(window.tabs().showingObliqueTab(), QLatin1String(active) == QLatin1String("mpr")) << active;
    }
}

TEST_F(SavedWorkspaceApply, DynamicSeriesIsShownAtTheSavedFrameAndStaticOneOnlySet)
{
    Workspace::SavedPane root = pane();
    root.reference = dynamicSeries.id;
    root.frame = 2;
    apply(root);
    ASSERT_TRUE(window.referenceSeries() || window.planarSeries);
    EXPECT_EQ(window.referenceFrame(), 2);
    // The saved frame is a zero-based index into the series' frames, so 2 selects the third of
    // them.
    EXPECT_EQ(window.nuclear(), dynamicSeries.frames[2].planarVolume) << "shown as its frame's volume";

    // The same window now gets a static series. Its volume from the dynamic series has to go, so
    // nuclear is empty at the end while the frame is still restored as 1.
    root.reference = staticSeries.id;
    root.frame = 1;
    apply(root);
    ASSERT_TRUE(window.referenceSeries());
    EXPECT_EQ(window.referenceSeries()->id, staticSeries.id);
    EXPECT_EQ(window.referenceFrame(), 1);
    EXPECT_FALSE(window.nuclear());
}

TEST_F(SavedWorkspaceApply, RotationsCursorAndMetalLinkAreTaken)
{
    Workspace::SavedPane root = pane();
    root.anatomy = Workspace::stackKey(*ct);
    auto otherCT = scan({.study = study, .stack = QStringLiteral("ct2")});
    // The link is saved as a key, so this scan has to be in the table before the pane is applied.
    volumes.emplace(Workspace::stackKey(*otherCT), otherCT);
    root.marLink = Workspace::stackKey(*otherCT);
    root.fusionCandidate = Workspace::stackKey(*pet);
    // The three rotations all differ, so a value restored into the wrong place fails its check.
    root.rotation = {0, 0, 1, 0};
    root.rotations = {{Pane::axial, Quaternion{1, 0, 0, 0}}};
    root.offsets = {{Pane::coronal, Quaternion{0, 1, 0, 0}}};
    root.cursor = PatientCursor{{1, 2, 3}, QStringLiteral("1.2.840.10.1")};
    apply(root);
    EXPECT_EQ(window.views().dragRotation(), (Quaternion{0, 0, 1, 0}));
    EXPECT_EQ(window.views().planeRotations(), root.rotations);
    EXPECT_EQ(window.views().unlinkedRotationOffsets(), root.offsets);
    EXPECT_EQ(window.views().sharedCursor(), root.cursor);
    EXPECT_EQ(window.tabs().obliqueFusionCandidate, pet);
    // The window holds this link weakly. The scan stays alive here through otherCT and the table,
    // so lock can return it.
    EXPECT_EQ(window.linkedMARSource.lock(), otherCT);
}

} // namespace
