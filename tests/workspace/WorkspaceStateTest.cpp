/*
 * Checks the state a workspace holds and what a write to it sets off: which signals go out and
 * when, and which rows, owners or batch plans follow. State sits in properties that are read by
 * calling them and written with set. The tests write through set, then read the effect on the same
 * workspace or on one linked to it by addRow. Signals are either caught by a lambda that looks at
 * the workspace in the middle of the write, or counted by Announcements, which has to be attached
 * before the write. The base fixture resets the preferences before each test, so the starting
 * values don't depend on the order of the tests.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace workspacetest;

// Adds nothing to the base; it gives these tests a suite name of their own and inherits the
// preference reset.
class WorkspaceState : public WorkspaceTest
{
};

TEST_F(WorkspaceState, NewWorkspaceStartsAtItsInitialValues)
{
    Workspace workspace;
    EXPECT_TRUE(workspace.studies().databaseVisible());
    EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("No folder loaded"));
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
    EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());
    // Twelve panes numbered from 0, so the expected order is 0 to 11.
    std::vector<int> twelve(12);
    std::iota(twelve.begin(), twelve.end(), 0);
    EXPECT_EQ(workspace.rows().paneOrder(), twelve);
    EXPECT_TRUE(workspace.views().rotating());
    EXPECT_EQ(workspace.marks().threshold(), 2.5f);
    EXPECT_TRUE(workspace.referenceLines());
    EXPECT_TRUE(workspace.views().synchronized());
    EXPECT_TRUE(workspace.oblique());
    EXPECT_TRUE(workspace.viewportTextVisible());
    EXPECT_TRUE(workspace.studies().browserVisible());
    EXPECT_EQ(workspace.rows().rowSources(), (QStringList{QString(), QString()}));
    EXPECT_EQ(workspace.marks().nextMeasurementNumber, 1);
    EXPECT_EQ(workspace.nativeWindowLimit, 30.0f);
    EXPECT_EQ(workspace.rows().gridLayout(), GridLayout::clinical);
    EXPECT_EQ(workspace.views().clinicalPlane(), Pane::axial);
    EXPECT_EQ(workspace.lastAnatomyPane, Pane::anatomy);
    EXPECT_EQ(workspace.lastEmissionPane, Pane::emission);
    EXPECT_EQ(workspace.fusedWindowTarget(), WindowTarget::anatomy);
    EXPECT_EQ(workspace.rows().scanScale, 1.0f);
    EXPECT_FALSE(workspace.studies().browserSession.isNull());
    EXPECT_TRUE(workspace.windows->empty());
    EXPECT_FALSE(workspace.marSubscription);
    EXPECT_EQ(workspace.marks().tool(), DrawTool::cursor);
    EXPECT_EQ(workspace.views().dragRotation(), Quaternion::identity());
    EXPECT_TRUE(workspace.marks().measurements->empty());
    EXPECT_EQ(workspace.marks().measurementDrag(), std::nullopt);
    // ASSERT rather than EXPECT wherever a pointer is followed next: a null one ends the test here
    // instead of crashing it.
    ASSERT_TRUE(workspace.marks().patientNotes);
    EXPECT_TRUE(workspace.marks().patientNotes->entries().empty());
    ASSERT_TRUE(workspace.tabs().batchPreferences);
    EXPECT_EQ(workspace.tabs().batchPreferences->thickness, 3.0f);
    EXPECT_EQ(workspace.tabs().batchPreferences->namePattern, QStringLiteral("{modality} MPR"));
    ASSERT_TRUE(workspace.tabs().batchPlan);
}

// Compares pointers, not contents. Two fresh plans may well hold equal values, but a single shared
// one would let an edit in one workspace show up in the other. Notes are shared only on purpose,
// as when addRow hands a row those of its maker.
TEST_F(WorkspaceState, EveryWorkspaceHasItsOwnBrowserSessionAndPlan)
{
    Workspace first;
    Workspace second;
    EXPECT_NE(first.studies().browserSession, second.studies().browserSession);
    EXPECT_NE(first.tabs().batchPlan, second.tabs().batchPlan);
    EXPECT_NE(first.tabs().batchPreferences, second.tabs().batchPreferences);
    EXPECT_NE(first.marks().patientNotes, second.marks().patientNotes);
}

TEST_F(WorkspaceState, PaneOrderCoversTheLargestOfferedGrid)
{
    std::int64_t largest = 0;
    for (const PaneGridPreset &preset : PaneGridPreset::all())
        largest = std::max(largest, preset.paneCount());
    // Ties the literal to the presets: if a larger grid is offered, this fails as a reminder that
    // the default order has to grow with it. For 12 panes the last index is 11.
    ASSERT_EQ(largest, 12);
    EXPECT_EQ(GridRows::defaultPaneOrder().size(), 12u);
    EXPECT_EQ(GridRows::defaultPaneOrder().back(), 11);
}

TEST_F(WorkspaceState, CreationReadsThePreferencesOnce)
{
    struct Case {
        const char *lut;
        double balance;
        const char *format;
        bool burn;
        Palette standard;
        float alpha;
        BatchFormat batchFormat;
    };
    // Format names match by exact case: "MP4 Cine" gives mp4, while "mp4 cine" is unknown and
    // falls back to dicom. An unknown colour map falls back to metal. The balance is a double but
    // alpha a float, so 0.1 is compared as float(0.1); the other balances are exact in both types.
    const Case cases[] = {
        {"NoSuchMap", 0.5, "DICOM", false, Palette::metal, 0.5f, BatchFormat::dicom},
        {"Rainbow", 0.25, "MP4 Cine", true, Palette::rainbow, 0.25f, BatchFormat::mp4},
        {"hotmetal", 1.0, "mp4 cine", false, Palette::metal, 1.0f, BatchFormat::dicom},
        {"BWInverse", 0.1, "PNG", false, Palette::inverse, float(0.1), BatchFormat::png},
    };
    for (const Case &c : cases) {
        usePreferences([&](StationConfiguration &station) {
            station.lut = QString::fromLatin1(c.lut);
            station.balance = c.balance;
            station.format = QString::fromLatin1(c.format);
            station.burn = c.burn;
        });
        // Built between the two usePreferences calls, so the checks below can pass only on values
        // taken during construction.
        Workspace workspace;
        // Later changes reach it only through applyPreferenceChanges.
        usePreferences(StationConfiguration::defaults());
        EXPECT_EQ(workspace.palettes->standard, c.standard) << c.lut;
        EXPECT_TRUE(workspace.palettes->overrides.empty());
        EXPECT_EQ(workspace.alpha(), c.alpha) << c.balance;
        EXPECT_EQ(workspace.tabs().batchPreferences->format, c.batchFormat) << c.format;
        EXPECT_EQ(workspace.tabs().batchPreferences->overlays, c.burn);
    }
}

TEST_F(WorkspaceState, AWriteAnnouncesBeforeStoringAlsoWhenUnchanged)
{
    Workspace workspace;
    // The lambda runs inside set, so it reads the value from before the store: 0 at the first
    // write and 30 at the second. The second entry also shows that yaw announces a write that
    // changes nothing.
    std::vector<float> seenAtAnnouncement;
    QObject::connect(&workspace, &Workspace::willChange,
                     [&] { seenAtAnnouncement.push_back(workspace.views().yaw()); });
    workspace.views().yaw.set(30);
    workspace.views().yaw.set(30);
    EXPECT_EQ(seenAtAnnouncement, (std::vector<float>{0, 30}));
    EXPECT_EQ(workspace.views().yaw(), 30.0f);
}

// Unlike yaw, these three properties compare first and stay silent when the value is already held.
// A two-way binding writes back what it has just read, and would otherwise announce each time.
TEST_F(WorkspaceState, PropertiesViewsBindBothWaysAnnounceOnlyRealChanges)
{
    Workspace workspace;
    int announcements = 0;
    QObject::connect(&workspace, &Workspace::willChange, [&] { ++announcements; });
    workspace.studies().folderName.set(QStringLiteral("No folder loaded"));
    workspace.studies().details.set(false);
    workspace.studies().databaseVisible.set(true);
    EXPECT_EQ(announcements, 0) << "the values held at first";

    workspace.studies().folderName.set(QStringLiteral("Thorax"));
    workspace.studies().folderName.set(QStringLiteral("Thorax"));
    workspace.studies().details.set(true);
    workspace.studies().details.set(true);
    workspace.studies().databaseVisible.set(false);
    workspace.studies().databaseVisible.set(false);
    // Six writes, but the second of each pair repeats the first, which leaves three.
    EXPECT_EQ(announcements, 3);
    EXPECT_EQ(workspace.studies().folderName(), QStringLiteral("Thorax"));
    EXPECT_TRUE(workspace.studies().details());
    EXPECT_FALSE(workspace.studies().databaseVisible());
}

TEST_F(WorkspaceState, WritesAreGroupedByWhatAViewRedraws)
{
    struct Case {
        const char *name;
        std::function<void(Workspace &)> write;
        // A pointer to the counter that has to rise, so that one loop can check every group
        // through seen.*c.group.
        int Announcements::*group;
    };
    const Case cases[] = {
        {"windows", [](Workspace &w) { w.windows.set({{Pane::axial, PaneIntensity()}}); }, &Announcements::image},
        {"alpha", [](Workspace &w) { w.alpha.set(0.2f); }, &Announcements::image},
        {"slabs", [](Workspace &w) { w.slabs.set({{Pane::axial, SlabSettings{4, SlabMode::average}}}); },
         &Announcements::image},
        {"sliceLocation", [](Workspace &w) { w.views().sliceLocation.set(Vec3{1, 2, 3}); }, &Announcements::view},
        {"sharedCursor", [](Workspace &w) { w.views().sharedCursor.set(PatientCursor{}); }, &Announcements::view},
        {"preset", [](Workspace &w) { w.rows().preset.set(PaneGridPreset::single()); }, &Announcements::grid},
        {"focus", [](Workspace &w) { w.focus(Pane::axial); }, &Announcements::grid},
        {"dragRotation", [](Workspace &w) { w.views().dragRotation.set(Quaternion{0, 0, 1, 0}); }, &Announcements::view},
        {"tool", [](Workspace &w) { w.marks().tool.set(DrawTool::roi); }, &Announcements::overlay},
        {"measurements", [](Workspace &w) { w.marks().measurements.set({ImageMeasurement()}); }, &Announcements::overlay},
        {"measurementDrag", [](Workspace &w) { w.marks().measurementDrag.set(MeasurementDrag()); }, &Announcements::overlay},
        {"viewportTextVisible", [](Workspace &w) { w.viewportTextVisible.set(false); },
         &Announcements::overlay},
        {"selectedIDs", [](Workspace &w) { w.marks().selectedIDs.set({QUuid::createUuid()}); },
         &Announcements::overlay},
        {"folderName", [](Workspace &w) { w.studies().folderName.set(QStringLiteral("Study")); },
         &Announcements::session},
        {"issues", [](Workspace &w) { w.studies().issues.set({QStringLiteral("notice")}); }, &Announcements::session},
    };
    for (const Case &c : cases) {
        // A new workspace for each case starts the counters at zero and makes each write a real
        // change; focusing the axial pane, for instance, counts because focus starts on the fused
        // one.
        Workspace workspace;
        Announcements seen(workspace);
        c.write(workspace);
        EXPECT_EQ(seen.willChange, 1) << c.name;
        EXPECT_EQ(seen.*c.group, 1) << c.name;
        // Together with the check above, a sum of 1 proves that none of the other four groups
        // fired. A property moved to another group needs its row in the table changed as well.
        EXPECT_EQ(seen.image + seen.view + seen.grid + seen.overlay + seen.session, 1) << c.name;
    }
}

TEST_F(WorkspaceState, WindowsAndPalettesAnnounceTheNewValueBeforeItIsStored)
{
    Workspace workspace;
    const PaneWindows next{{Pane::fused, PaneIntensity{{Vec2{80, 40}, QStringLiteral("Brain")}, {1, 5}}}};
    bool storedEarly = false;
    QObject::connect(&workspace, &Workspace::windowsWillChange, [&](const PaneWindows &announced) {
        // Read while the signal is being sent: the map must still be empty although the announced
        // value is already the new one.
        storedEarly = !workspace.windows->empty();
        EXPECT_EQ(announced, next);
    });
    Announcements seen(workspace);
    workspace.windows.set(next);
    EXPECT_FALSE(storedEarly);
    // The flag starts out false and would stay so if no signal came at all; this count shows that
    // one did.
    EXPECT_EQ(seen.windowsAnnounced.size(), 1u);
    EXPECT_EQ(workspace.windows(), next);

    // The palettes are written indirectly here, and the announcement must carry the new standard
    // palette. The size is asserted because the next line indexes the list.
    workspace.setFusionPalette(Palette::jet);
    ASSERT_EQ(seen.palettesAnnounced.size(), 1u);
    EXPECT_EQ(seen.palettesAnnounced[0].standard, Palette::jet);
}

// Builds a tree two levels deep, the primary with rows in slots 0 and 6 and a further row below
// the latter. Each starts with the lines on, since addRow copies the maker's value, so a single
// write at the top has to reach all four.
TEST_F(WorkspaceState, ReferenceLinesReachRowsAndTheirRows)
{
    Workspace primary;
    auto first = addRow(primary, 0);
    auto second = addRow(primary, 6);
    auto nested = addRow(*second, 1);
    primary.referenceLines.set(false);
    for (const Workspace *workspace : {&primary, first.get(), second.get(), nested.get()})
        EXPECT_FALSE(workspace->referenceLines());
    // A row's own write stays below it.
    second->referenceLines.set(true);
    EXPECT_TRUE(nested->referenceLines());
    EXPECT_FALSE(primary.referenceLines());
    EXPECT_FALSE(first->referenceLines());
}

TEST_F(WorkspaceState, ActiveWorkspaceIsTheFocusedRowWhenItExists)
{
    Workspace primary;
    // Slot 5 has no row yet, so the primary stands in for it. Once addRow fills the slot the row
    // is found without another write to activeAssignment, and clearing the assignment leads back
    // to the primary although the row still exists.
    primary.rows().activeAssignment.set(5);
    EXPECT_EQ(&primary.activeWorkspace(), &primary);
    auto row = addRow(primary, 5);
    EXPECT_EQ(&primary.activeWorkspace(), row.get());
    primary.rows().activeAssignment.set(std::nullopt);
    EXPECT_EQ(&primary.activeWorkspace(), &primary);
}

TEST_F(WorkspaceState, AllWorkspacesListsRowsInSlotOrderWithoutTheirRows)
{
    Workspace primary;
    // Slot 7 is filled before slot 2, so the expected order can't come from the order of creation.
    // The row added under late must not be listed.
    auto late = addRow(primary, 7);
    auto early = addRow(primary, 2);
    addRow(*late, 0);
    EXPECT_EQ(primary.allWorkspaces(), (std::vector<Workspace *>{&primary, early.get(), late.get()}));
}

TEST_F(WorkspaceState, PrimaryViewportTextFallsBackToTheRowWhenItsMakerIsGone)
{
    // Held by a shared pointer so that the test can destroy the maker while its own pointer keeps
    // the row alive. addRow doesn't copy the text setting, so the row's own value is still true:
    // it reads false through the maker, then true once the maker is gone.
    auto primary = std::make_shared<Workspace>();
    auto row = addRow(*primary, 0);
    primary->viewportTextVisible.set(false);
    EXPECT_FALSE(row->primaryViewportTextVisible());
    primary->rows().assignedPanes.set({});
    primary.reset();
    EXPECT_TRUE(row->primaryViewportTextVisible());
    row->viewportTextVisible.set(false);
    EXPECT_FALSE(row->primaryViewportTextVisible());
}

// The series is told apart by its id. The frame goes from 4, kept for the same id, to 0 for
// another one, then from 2 to 0 when the series is cleared.
TEST_F(WorkspaceState, AnotherReferenceSeriesStartsAtItsFirstFrame)
{
    Workspace workspace;
    ReferenceSeries first;
    first.id = QStringLiteral("1.2.1");
    workspace.referenceSeries.set(first);
    workspace.referenceFrame.set(4);
    // The same series again (e.g. refreshed) keeps the frame.
    workspace.referenceSeries.set(first);
    EXPECT_EQ(workspace.referenceFrame(), 4);
    ReferenceSeries second;
    second.id = QStringLiteral("1.2.2");
    workspace.referenceSeries.set(second);
    EXPECT_EQ(workspace.referenceFrame(), 0);
    workspace.referenceFrame.set(2);
    workspace.referenceSeries.set(std::nullopt);
    EXPECT_EQ(workspace.referenceFrame(), 0);
}

TEST_F(WorkspaceState, FlipsAndRollReachTheBatchPlanOnlyInAnExportPreview)
{
    Workspace workspace;
    workspace.views().paneFlips.set({{Pane::axial, Vec2{-1, 1}}});
    workspace.views().paneRoll.set({{Pane::axial, 0.5f}});
    EXPECT_TRUE(workspace.tabs().batchPlan->flips->empty());
    EXPECT_TRUE(workspace.tabs().batchPlan->roll->empty());

    Workspace preview;
    // Set before the writes, so that each store below already finds the flag on. The workspace
    // above leaves it off, and its plan stays empty.
    preview.tabs().isBatchPreview = true;
    preview.views().paneFlips.set({{Pane::coronal, Vec2{1, -1}}});
    preview.views().paneRoll.set({{Pane::sagittal, 1.5f}});
    EXPECT_EQ(preview.tabs().batchPlan->flips(), preview.views().paneFlips());
    EXPECT_EQ(preview.tabs().batchPlan->roll(), preview.views().paneRoll());
    // Removing an entry is a whole-map store too.
    preview.views().paneRoll.set({});
    EXPECT_TRUE(preview.tabs().batchPlan->roll->empty());
}

TEST_F(WorkspaceState, ChildrenAreHeldStronglyAndPointBackWeakly)
{
    auto primary = std::make_shared<Workspace>();
    auto row = addRow(*primary, 3);
    std::weak_ptr<Workspace> weakRow = row;
    // Drops the test's own pointer, so from here only the primary's slot map keeps the row alive.
    row.reset();
    ASSERT_FALSE(weakRow.expired());
    EXPECT_EQ(weakRow.lock()->primaryOwner.data(), primary.get());
    // Taken before the primary goes, since the row would otherwise die with it. The back links
    // then read null instead of dangling, and owner() falls back to the row itself.
    auto kept = weakRow.lock();
    primary.reset();
    EXPECT_TRUE(kept->primaryOwner.isNull());
    EXPECT_TRUE(kept->marks().annotationOwner.isNull());
    EXPECT_EQ(&kept->owner(), kept.get());
}

} // namespace
