/*
 * Checks how a zoom, pan, slice location or window set in one pane spreads to others. Synchronized
 * clinical panes normally share one zoom and pan under the axial key; unsynchronized panes follow
 * once they are marked and then linked, and a comparison follows within each row until a scan
 * offset links the rows. Marks, links, the offset and the shared cursor sit on the workspace that
 * owns the rows, so a test may act on a row and read the result from the owner. Slots number the
 * panes of a clinical grid as laid out: anatomy 0, emission 1, fused 2, mip 3.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class PaneLinks : public WorkspaceTest
{
};

using Zooms = std::map<Pane, float>;
using Locations = std::map<Pane, Vec3>;

const AnatomicalWindow brain{Vec2{80, 40}, QStringLiteral("Brain")};

// A clinical grid showing a CT and a PET in its own four panes.
std::shared_ptr<Workspace> clinicalGrid(bool synchronized)
{
    auto primary = std::make_shared<Workspace>();
    primary->anatomy.set(ct());
    primary->nuclear.set(petSUV());
    primary->views().synchronized.set(synchronized);
    return primary;
}

// A 2 × 2 comparison: slots 0 and 1 the current row, 2 and 3 the prior one,
// each row showing a CT of one frame of reference in "CT Only".
struct ComparisonRows {
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> rows;

    ComparisonRows()
    {
        primary->rows().comparing.set(true);
        // The slots of one row share a volume object and the two rows have one each, so that
        // following within a row can be told from following across rows.
        const auto current = ct();
        const auto prior = ct();
        for (int slot = 0; slot < 4; ++slot) {
            auto row = addRow(*primary, slot);
            row->anatomy.set(slot < 2 ? current : prior);
            row->focusedPane.set(Pane::anatomy);
            rows.push_back(row);
        }
        primary->rows().activeAssignment.set(std::nullopt);
    }

    // Positions in slot order; a pane that has not been moved yields the zero vector, written {}
    // in the expectations.
    std::vector<Vec3> locations() const
    {
        std::vector<Vec3> result;
        for (const auto &row : rows)
            result.push_back(row->views().sliceLocationFor(Pane::anatomy));
        return result;
    }
};

TEST_F(PaneLinks, SynchronizedClinicalPanesShareTheAxialZoomWhileProjectionsKeepTheirOwn)
{
    auto grid = clinicalGrid(true);
    grid->views().setZoom(2, Pane::anatomy);
    // Set on anatomy but stored under axial; the emission and fused cameras read the same entry
    // and so get an equal scale.
    EXPECT_EQ(grid->views().zoom(), (Zooms{{Pane::axial, 2}}));
    EXPECT_FLOAT_EQ(grid->views().camera(Pane::emission, {100, 100}).scale, grid->views().camera(Pane::anatomy, {100, 100}).scale);
    EXPECT_FLOAT_EQ(grid->views().camera(Pane::fused, {100, 100}).scale, grid->views().camera(Pane::anatomy, {100, 100}).scale);

    grid->views().setZoom(3, Pane::mip);
    EXPECT_EQ(grid->views().zoom(), (Zooms{{Pane::axial, 2}, {Pane::mip, 3}}));
    grid->views().setPan({4, 5}, Pane::mip);
    // The pan sits under mip alone, because this projection neither uses the shared key nor passes
    // its pan to the clinical panes.
    EXPECT_EQ(grid->views().pan(), (std::map<Pane, Vec2>{{Pane::mip, Vec2{4, 5}}}));
}

TEST_F(PaneLinks, UnsynchronizedPanesFollowOnlyWhenMarkedAndLinked)
{
    auto grid = clinicalGrid(false);
    grid->rows().toggleMark(Pane::anatomy);
    grid->rows().toggleMark(Pane::emission);
    grid->rows().linkMarkedPanes();
    ASSERT_EQ(grid->rows().linkedSelection(), (std::set<int>{0, 1}));

    // Slots 0 and 1 are linked now, so a move in either reaches the other, stored under that
    // pane's own key. Fused still reads the shared location, which the move left at zero.
    grid->views().setPaneLocation({1, 1, 1}, Pane::anatomy);
    EXPECT_EQ(grid->views().sliceLocationFor(Pane::emission), (Vec3{1, 1, 1}));
    EXPECT_EQ(grid->views().sliceLocationFor(Pane::fused), Vec3{}) << "not linked";

    grid->views().setZoom(1.5f, Pane::emission);
    grid->views().setPan({2, 3}, Pane::emission);
    EXPECT_EQ(grid->views().zoom(), (Zooms{{Pane::anatomy, 1.5f}, {Pane::emission, 1.5f}}));
    EXPECT_EQ(grid->views().pan(), (std::map<Pane, Vec2>{{Pane::anatomy, Vec2{2, 3}}, {Pane::emission, Vec2{2, 3}}}));
}

TEST_F(PaneLinks, MarksAndLinksLiveOnTheOwner)
{
    auto grid = clinicalGrid(true);
    grid->rows().toggleMark(Pane::fused);
    EXPECT_TRUE(grid->rows().markedPanes->empty()) << "synchronized panes are not marked";

    grid->views().synchronized.set(false);
    grid->rows().toggleMark(Pane::fused);
    EXPECT_EQ(grid->rows().markedPanes(), (std::set<int>{2}));
    grid->rows().linkMarkedPanes();
    EXPECT_TRUE(grid->rows().linkedSelection->empty()) << "one marked pane links nothing";
    grid->rows().toggleMark(Pane::fused);
    EXPECT_TRUE(grid->rows().markedPanes->empty()) << "a second toggle unmarks";

    auto row = addRow(*grid, 6);
    grid->rows().preset.set(PaneGridPreset{2, 4, false}); // shows slots 0 … 7
    row->rows().toggleMark(Pane::axial);
    // Row and owner mark into the same set: axial in the row counts as slot 6, the row's place,
    // and anatomy as slot 0.
    grid->rows().toggleMark(Pane::anatomy);
    EXPECT_EQ(grid->rows().markedPanes(), (std::set<int>{0, 6}));
    // The 2 × 2 grid shows slots 0 … 3, so of the marks 0 and 6 one remains, too few to link. The
    // mark on 6 survives and counts again once the 2 × 4 grid is back.
    grid->rows().preset.set(PaneGridPreset::quad());
    grid->rows().linkMarkedPanes();
    EXPECT_TRUE(grid->rows().linkedSelection->empty()) << "slot 6 is not shown";
    grid->rows().preset.set(PaneGridPreset{2, 4, false});
    row->rows().linkMarkedPanes();
    EXPECT_EQ(grid->rows().linkedSelection(), (std::set<int>{0, 6}));
    EXPECT_EQ(grid->rows().markedPanes(), (std::set<int>{0, 6})) << "linking keeps the marks";

    row->rows().unlinkPanes();
    EXPECT_TRUE(grid->rows().linkedSelection->empty());
    EXPECT_TRUE(grid->rows().markedPanes->empty());
}

TEST_F(PaneLinks, LinkingPushesTheFocusedPanesView)
{
    auto grid = clinicalGrid(false);
    // Focus picks the source: linking copies this pane's view to the other linked pane, so fused
    // loses its zoom of 4 and its pan of (9, 9).
    grid->focus(Pane::anatomy);
    grid->views().paneLocations.set({{Pane::anatomy, Vec3{0, 0, 1}}});
    grid->views().zoom.set({{Pane::anatomy, 2}, {Pane::fused, 4}});
    grid->views().pan.set({{Pane::fused, Vec2{9, 9}}});
    grid->setAnatomicalWindow(QStringLiteral("Brain"), Pane::anatomy, false, 80, 40);
    grid->setEmissionRange({1, 4}, Pane::anatomy, false);
    grid->rows().toggleMark(Pane::anatomy);
    grid->rows().toggleMark(Pane::fused);
    grid->rows().linkMarkedPanes();

    EXPECT_EQ(grid->views().sliceLocationFor(Pane::fused), (Vec3{0, 0, 1}));
    EXPECT_EQ(grid->views().zoom().at(Pane::fused), 2);
    EXPECT_EQ(grid->views().pan().at(Pane::fused), (Vec2{0, 0})) << "no pan stored pushes (0, 0)";
    EXPECT_EQ(grid->intensity(Pane::fused).anatomicalSetting, brain);
    EXPECT_EQ(grid->intensity(Pane::fused).emission, (ClosedRange{1, 4}));
    EXPECT_EQ(grid->views().sliceLocationFor(Pane::emission), Vec3{}) << "not linked";
}

TEST_F(PaneLinks, ComparisonRowsFollowWithinTheirRowUntilScanLinked)
{
    ComparisonRows family;
    family.rows[0]->views().setPaneLocation({0, 0, 1}, Pane::anatomy);
    EXPECT_EQ(family.locations(), (std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {}, {}}));
    EXPECT_FALSE(family.primary->views().sharedCursor()) << "rows of a comparison keep no shared cursor";

    // An offset of 0 already links the rows; what counts is that one is set. A move in slot 3 then
    // reaches slots 0 to 2 as well.
    family.primary->rows().scanOffset.set(0.0f);
    family.rows[3]->views().setPaneLocation({0, 0, 0.5f}, Pane::anatomy);
    EXPECT_EQ(family.locations(), (std::vector<Vec3>(4, Vec3{0, 0, 0.5f})));
}

TEST_F(PaneLinks, ComparisonRowsZoomWithinTheirRow)
{
    ComparisonRows family;
    // The leader is slot 1, so slot 0 shows that following also runs backwards; slots 2 and 3, the
    // prior row, get no entry at all.
    family.rows[1]->views().setZoom(2, Pane::anatomy);
    for (std::size_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(family.rows[slot]->views().zoom(), (slot < 2 ? Zooms{{Pane::axial, 2}} : Zooms{})) << slot;
}

TEST_F(PaneLinks, AProjectionFollowsZoomOnlyWhenLinkedExplicitly)
{
    ComparisonRows family;
    // Outside a comparison the rows are synchronized with each other, so slot 2 now follows slot
    // 0, which it would not do while comparing.
    family.primary->rows().comparing.set(false);
    family.rows[1]->views().projectionOverrides.set({{Pane::anatomy, true}});
    family.rows[0]->views().setZoom(2, Pane::anatomy);
    EXPECT_EQ(family.rows[1]->views().zoom(), Zooms{}) << "synchronized, not linked";
    EXPECT_EQ(family.rows[2]->views().zoom(), (Zooms{{Pane::axial, 2}}));

    // The link makes the projection follow, and its value goes under anatomy because a projection
    // does not use the shared axial key. In the other direction slot 0, a slice pane, stores the
    // value under axial.
    family.primary->rows().linkedSelection.set({0, 1});
    family.rows[0]->views().setZoom(3, Pane::anatomy);
    EXPECT_EQ(family.rows[1]->views().zoom(), (Zooms{{Pane::anatomy, 3}})) << "forced: under its own key";

    family.rows[1]->views().setZoom(5, Pane::anatomy);
    EXPECT_EQ(family.rows[0]->views().zoom(), (Zooms{{Pane::axial, 5}})) << "a linked projection leads too";
}

TEST_F(PaneLinks, AnEqualValueIsNotWrittenAgain)
{
    ComparisonRows family;
    family.rows[0]->views().setZoom(2, Pane::anatomy);
    family.rows[0]->views().setPan({1, 2}, Pane::anatomy);
    // Counting starts after the first zoom and pan have spread, so it sees just the repeats and
    // the one real change.
    Announcements follower(*family.rows[1]);
    family.rows[0]->views().setZoom(2, Pane::anatomy);
    family.rows[0]->views().setPan({1, 2}, Pane::anatomy);
    EXPECT_EQ(follower.willChange, 0);
    family.rows[0]->views().setPan({1, 3}, Pane::anatomy);
    EXPECT_EQ(follower.view, 1) << "one differing component is a change";
    EXPECT_EQ(family.rows[1]->views().pan().at(Pane::axial), (Vec2{1, 3}));
}

TEST_F(PaneLinks, TheObliqueTabNeverSpreadsZoomOrPan)
{
    auto oblique = std::make_shared<Workspace>();
    oblique->tabs().isObliqueSession = true;
    oblique->anatomy.set(ct());
    oblique->views().setZoom(2, Pane::axial);
    oblique->views().setPan({1, 1}, Pane::axial);
    EXPECT_EQ(oblique->views().zoom(), (Zooms{{Pane::axial, 2}}));
    EXPECT_EQ(oblique->views().pan().size(), 1u);
}

TEST_F(PaneLinks, AnExportPreviewZoomsThePaneItselfAndItsPlan)
{
    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.anatomy.set(ct());
    // Stored under fused and not under the shared axial key, and written to batchPlan as well, so
    // the plan carries the framing set in the preview.
    preview.views().setZoom(2, Pane::fused);
    preview.views().setPan({3, 4}, Pane::fused);
    EXPECT_EQ(preview.views().zoom(), (Zooms{{Pane::fused, 2}}));
    EXPECT_EQ(preview.tabs().batchPlan->zoom(), (Zooms{{Pane::fused, 2}}));
    EXPECT_EQ(preview.tabs().batchPlan->pan(), (std::map<Pane, Vec2>{{Pane::fused, Vec2{3, 4}}}));
}

TEST_F(PaneLinks, APaneShowingAReferenceSeriesNeverFollows)
{
    ComparisonRows family;
    // A series without frames is enough to keep the pane out. Slot 1 would otherwise follow slot
    // 0, its neighbour in the current row.
    family.rows[1]->referenceSeries.set(ReferenceSeries{});
    family.rows[0]->views().setPaneLocation({0, 0, 1}, Pane::anatomy);
    family.rows[0]->views().setZoom(2, Pane::anatomy);
    EXPECT_EQ(family.rows[1]->views().sliceLocation(), Vec3{});
    EXPECT_EQ(family.rows[1]->views().zoom(), Zooms{});
}

TEST_F(PaneLinks, TheFirstUnlinkedMoveLeavesTheCursorWhereThePaneWas)
{
    auto grid = clinicalGrid(false);
    grid->views().paneLocations.set({{Pane::anatomy, Vec3{0, 0, 1}}});
    // Unsynchronized, the cursor takes the old position (0, 0, 1) while the pane moves on;
    // synchronized, as below, it takes the new one.
    grid->views().setPaneLocation({0.5f, 0.5f, 0}, Pane::anatomy);
    ASSERT_TRUE(grid->views().sharedCursor());
    EXPECT_EQ(grid->views().sharedCursor()->point, (Vec3{0, 0, 1}));
    EXPECT_EQ(grid->views().paneLocations(), (Locations{{Pane::anatomy, Vec3{0.5f, 0.5f, 0}}}));

    auto synchronizedGrid = clinicalGrid(true);
    synchronizedGrid->views().setPaneLocation({0, 1, 0}, Pane::anatomy);
    ASSERT_TRUE(synchronizedGrid->views().sharedCursor());
    EXPECT_EQ(synchronizedGrid->views().sharedCursor()->point, (Vec3{0, 1, 0}));
    EXPECT_EQ(synchronizedGrid->views().sliceLocation(), (Vec3{0, 1, 0}));

    Workspace empty;
    empty.views().setPaneLocation({2, 2, 2}, Pane::anatomy);
    EXPECT_EQ(empty.views().sliceLocation(), (Vec3{2, 2, 2})) << "stored even without a volume";
    EXPECT_FALSE(empty.views().sharedCursor());
}

TEST_F(PaneLinks, TheCrosshairIsTheSharedCursorOutsideComparisonsAndDetectorViews)
{
    ComparisonRows family;
    // The cursor is held by the owner and read through the row. The row's own location differs,
    // (1, 1, 1) against (5, 5, 5), so each check shows which of the two was used.
    family.primary->views().sharedCursor.set(PatientCursor{Vec3{5, 5, 5}, QStringLiteral("1.2.3")});
    family.rows[0]->views().sliceLocation.set({1, 1, 1});
    EXPECT_EQ(family.rows[0]->views().cursorLocation(Pane::anatomy), (Vec3{1, 1, 1})) << "comparing";
    family.primary->rows().comparing.set(false);
    EXPECT_EQ(family.rows[0]->views().cursorLocation(Pane::anatomy), (Vec3{5, 5, 5}));

    auto planar = makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("COUNTS")});
    planar->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false};
    family.rows[0]->nuclear.set(planar);
    EXPECT_EQ(family.rows[0]->views().cursorLocation(Pane::anatomy), (Vec3{1, 1, 1})) << "detector view";
    family.primary->views().sharedCursor.set(std::nullopt);
    // Removing the planar volume ends the detector view, which leaves the missing cursor as the
    // cause of the fallback.
    family.rows[0]->nuclear.set(nullptr);
    EXPECT_EQ(family.rows[0]->views().cursorLocation(Pane::anatomy), (Vec3{1, 1, 1})) << "no cursor";
}

TEST_F(PaneLinks, VisiblePanesAreTheSlotsInUseInAscendingOrder)
{
    ComparisonRows family;
    // Neither the permuted order nor the maximised slot 2 affects the walk, which goes 0, 2, 3.
    // Slot 1 is skipped because its row has lost its volume, and slots 4 and 5 have no row.
    family.primary->rows().paneOrder.set({3, 1, 2, 0, 4, 5});
    family.primary->rows().maximizedAssignment.set(2);
    family.rows[1]->anatomy.set(nullptr);
    std::vector<Workspace *> reached;
    family.primary->forEachVisiblePane([&](Workspace &workspace, Pane pane) {
        EXPECT_EQ(pane, Pane::anatomy);
        reached.push_back(&workspace);
    });
    EXPECT_EQ(reached, (std::vector<Workspace *>{family.rows[0].get(), family.rows[2].get(), family.rows[3].get()}));
}

} // namespace
