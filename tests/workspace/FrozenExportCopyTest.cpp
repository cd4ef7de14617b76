/*
 * Checks which parts of a workspace reach the separate one that frozenExportCopy returns. The
 * tests give a source recognisable values, take the copy and compare the two: images, windows,
 * palettes, slabs and fusion choices go along, while view position, rows, notes and sessions start
 * afresh. Further tests cover which marks the copy burns in and how oblique contexts and a fusion
 * partner alter the result.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class FrozenExportCopy : public WorkspaceTest
{
};

TEST_F(FrozenExportCopy, CopiesWhatIsShownAndNothingElse)
{
    Workspace source;
    source.anatomy.set(ct());
    source.nuclear.set(petSUV());
    source.windows.set({{Pane::axial, PaneIntensity{{Vec2{80, 40}, QStringLiteral("Brain")}, {1, 3}}}});
    source.alpha.set(0.35f);
    source.palettes.set(PanePalettes{Palette::jet, {{Pane::mip, Palette::iron}}});
    source.slabs.set({{Pane::coronal, SlabSettings{6, SlabMode::average}}});
    source.addedFusion.set({Pane::anatomy});
    source.clearedFusion.set({Pane::fused});
    // Yaw, slice position and the extra row are set only to be missed below: with defaults in the
    // source, the copy could not be shown to leave them behind.
    source.views().yaw.set(15);
    source.views().sliceLocation.set(Vec3{1, 2, 3});
    addRow(source, 4);

    const std::shared_ptr<Workspace> copy = source.tabs().frozenExportCopy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), &source);
    EXPECT_TRUE(copy->tabs().isFrozenExport);
    EXPECT_EQ(copy->anatomy(), source.anatomy());
    EXPECT_EQ(copy->nuclear(), source.nuclear());
    EXPECT_EQ(copy->rows().gridLayout(), GridLayout::mpr);
    EXPECT_EQ(copy->windows(), source.windows());
    EXPECT_EQ(copy->alpha(), 0.35f);
    EXPECT_EQ(copy->palettes(), source.palettes());
    EXPECT_EQ(copy->slabs(), source.slabs());
    EXPECT_EQ(copy->addedFusion(), source.addedFusion());
    EXPECT_EQ(copy->clearedFusion(), source.clearedFusion());
    EXPECT_FALSE(copy->views().rotating());
    EXPECT_FALSE(copy->tabs().isBatchPreview);
    // Everything else is at its initial value.
    EXPECT_EQ(copy->views().yaw(), 0.0f);
    EXPECT_EQ(copy->views().sliceLocation(), Vec3{});
    EXPECT_TRUE(copy->rows().assignedPanes->empty());
    EXPECT_NE(copy->tabs().batchPlan, source.tabs().batchPlan);
    EXPECT_NE(copy->studies().browserSession, source.studies().browserSession);
    EXPECT_NE(copy->marks().patientNotes, source.marks().patientNotes);

    // Later changes of the source do not reach the copy.
    source.alpha.set(0.9f);
    source.windows.set({});
    EXPECT_EQ(copy->alpha(), 0.35f);
    // The source's map is empty by now, so the one entry left proves the copy holds its own.
    EXPECT_EQ(copy->windows().size(), 1u);
}

TEST_F(FrozenExportCopy, APreviewsCopyBurnsInThePreviewsMarks)
{
    ImageMeasurement length;
    length.tool = DrawTool::measure;
    ImageMeasurement circle;
    circle.tool = DrawTool::roi;
    ImageMeasurement older;

    Workspace preview;
    preview.tabs().isBatchPreview = true;
    preview.marks().measurements.set({length, circle});
    preview.tabs().exportMarks = {older};
    // In a batch preview the live measurements become the copy's exportMarks, in their order, and
    // replace the marks the preview itself held there.
    EXPECT_EQ(preview.tabs().frozenExportCopy()->tabs().exportMarks, (std::vector<ImageMeasurement>{length, circle}));

    // A copy of a copy keeps the marks it was made with.
    Workspace frozen;
    frozen.tabs().exportMarks = {older};
    frozen.marks().measurements.set({length});
    EXPECT_EQ(frozen.tabs().frozenExportCopy()->tabs().exportMarks, (std::vector<ImageMeasurement>{older}));
}

TEST_F(FrozenExportCopy, ObliqueContextsClearTheThreeObliquePanes)
{
    ObliqueFamily family = obliqueFamily();
    // Both an oblique workspace and an export laid over one count as oblique contexts. Clearing
    // axial alone widens to all three planes in the copy.
    for (Workspace *workspace : {family.oblique.get(), family.exportOverOblique.get()}) {
        workspace->clearedFusion.set({Pane::axial});
        const auto copy = workspace->tabs().frozenExportCopy();
        EXPECT_EQ(copy->clearedFusion(), (std::set<Pane>{Pane::sagittal, Pane::axial, Pane::coronal}));
    }
    // Elsewhere a cleared axial pane is just that pane.
    Workspace plain;
    plain.clearedFusion.set({Pane::axial});
    EXPECT_EQ(plain.tabs().frozenExportCopy()->clearedFusion(), (std::set<Pane>{Pane::axial}));
}

TEST_F(FrozenExportCopy, TheCopysWeightDoesNotReachAPartner)
{
    ObliqueFamily family = obliqueFamily();
    // The weight is set on the oblique workspace and read by the export through its partner. The
    // copy takes the value 0.2 but no partner, so changing the copy's weight later cannot reach
    // back.
    family.oblique->alpha.set(0.2f);
    const auto copy = family.exportOverOblique->tabs().frozenExportCopy();
    EXPECT_EQ(copy->fusionPartner(), nullptr);
    EXPECT_EQ(copy->alpha(), 0.2f);
    EXPECT_TRUE(copy->tabs().isBatchPreview);
}

} // namespace
