/*
 * Checks the free functions that turn a PaneFacts value into what a viewport pane shows: its
 * title, window bars, buttons, chip, border and magnifier size. The tests start from the petCT
 * baseline or a default PaneFacts, change a few flags and compare the returned value. Several
 * tests go on changing the same facts step by step, so the order of their lines matters.
 */
#include "viewport/PaneFacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Flags not set here, such as showsFusion or isBatchPreview, keep the defaults of PaneFacts, and
// the tests rely on those being off.
PaneFacts petCT(Pane pane, Pane role)
{
    PaneFacts facts;
    facts.pane = pane;
    facts.role = role;
    facts.plane = pane;
    facts.hasVolume = true;
    facts.hasAnatomy = true;
    facts.anatomyModality = QStringLiteral("CT");
    facts.hasEmission = true;
    facts.emissionModality = QStringLiteral("PT");
    return facts;
}

} // namespace

// The rules are tried in a fixed order. Two rows set two flags at once to pin it down: detector
// view before batch preview, and batch preview before projection.
TEST(PaneTitle, FirstRuleThatAppliesNamesThePane)
{
    PaneFacts spect = petCT(Pane::fused, Pane::fused);
    spect.emissionModality = QStringLiteral("NM");

    PaneFacts mip = petCT(Pane::mip, Pane::mip);
    mip.showsProjection = true;

    PaneFacts oblique = petCT(Pane::sagittal, Pane::sagittal);
    oblique.isObliqueSession = true;

    PaneFacts planar = petCT(Pane::axial, Pane::axial);
    planar.showsDetectorView = true;
    planar.isBatchPreview = true; // the detector view wins

    PaneFacts preview = petCT(Pane::coronal, Pane::coronal);
    preview.isBatchPreview = true;
    preview.showsProjection = true; // the preview wins over the projection

    PaneFacts mr = petCT(Pane::anatomy, Pane::anatomy);
    mr.anatomyModality = QStringLiteral("MR");

    // The role, not the pane, decides which modalities a projection title names: mip gives PET/CT,
    // anatomy gives CT alone and emission gives PET alone.
    PaneFacts ctMip = petCT(Pane::mip, Pane::anatomy);
    ctMip.showsProjection = true;

    PaneFacts petMip = petCT(Pane::mip, Pane::emission);
    petMip.showsProjection = true;

    // A fused pane keeps CT in its title even with no anatomy and an empty modality text.
    PaneFacts emissionOnly = petCT(Pane::fused, Pane::fused);
    emissionOnly.hasAnatomy = false;
    emissionOnly.anatomyModality.clear();

    PaneFacts plain = petCT(Pane::axial, Pane::axial);
    plain.plane = Pane::coronal; // the plane shown, not the pane's name

    const std::pair<PaneFacts, const char *> cases[] = {
        {spect, "Fused SPECT/CT"},
        {mip, "3D PET/CT MIP"},
        {oblique, "SAGITTAL"},
        {planar, "Planar NM view"},
        {preview, "Coronal export preview"},
        {mr, "MR Only"},
        {ctMip, "3D CT MIP"},
        {petMip, "3D PET MIP"},
        {petCT(Pane::emission, Pane::emission), "PET Only"},
        {emissionOnly, "Fused PET/CT"},
        {plain, "Coronal"},
    };
    for (const auto &[facts, title] : cases)
        EXPECT_EQ(paneTitle(facts), QString::fromUtf8(title));
}

TEST(PaneTitle, EmissionLabelIsPETWithoutAnEmissionVolume)
{
    PaneFacts facts;
    EXPECT_EQ(emissionLabel(facts), "PET");
    facts.hasEmission = true;
    facts.emissionModality = QStringLiteral("NM");
    EXPECT_EQ(emissionLabel(facts), "SPECT");
}

TEST(PaneWindows, BarsFollowRoleModalityAndFusion)
{
    // MR anatomy gets no CT window and the anatomy role gets no emission window, which leaves zero
    // bars.
    PaneFacts mrOnly = petCT(Pane::anatomy, Pane::anatomy);
    mrOnly.anatomyModality = QStringLiteral("MR");
    EXPECT_FALSE(showsCTWindow(mrOnly));
    EXPECT_FALSE(showsEmissionWindow(mrOnly));
    EXPECT_EQ(windowBarCount(mrOnly), 0);

    EXPECT_TRUE(showsCTWindow(petCT(Pane::anatomy, Pane::anatomy)));
    EXPECT_TRUE(showsEmissionWindow(petCT(Pane::emission, Pane::emission)));
    EXPECT_TRUE(showsEmissionWindow(petCT(Pane::fused, Pane::fused)));
    EXPECT_FALSE(showsEmissionWindow(petCT(Pane::axial, Pane::axial)));

    // A slice gains the emission bar once fusion is shown. An emission volume is needed as well:
    // the next case loses the bar without one, even in the emission role.
    PaneFacts fusedSlice = petCT(Pane::axial, Pane::axial);
    fusedSlice.showsFusion = true;
    EXPECT_TRUE(showsEmissionWindow(fusedSlice));

    PaneFacts noEmission = petCT(Pane::emission, Pane::emission);
    noEmission.hasEmission = false;
    EXPECT_FALSE(showsEmissionWindow(noEmission));

    // An export preview counts both bars although fusion is not shown. Showing a projection
    // removes both again.
    PaneFacts preview = petCT(Pane::axial, Pane::axial);
    preview.exportPreviewPane = true;
    EXPECT_EQ(windowBarCount(preview), 2);
    preview.showsProjection = true;
    EXPECT_EQ(windowBarCount(preview), 0);
}

TEST(PaneWindows, ColumnHeightLeavesRoomForTheCorners)
{
    // A height of 100 gives 32, which leaves 68 for the corners. The same margin at 40 would give
    // −28, so the result is held at 1. NaN also ends at 1, and a tall pane stops at 210.
    EXPECT_DOUBLE_EQ(columnHeight({300, 100}, false), 32);
    EXPECT_DOUBLE_EQ(columnHeight({300, 1000}, false), 210);
    EXPECT_NEAR(columnHeight({300, 60}, true), 34.8, 1e-9);
    EXPECT_DOUBLE_EQ(columnHeight({300, 40}, false), 1);
    EXPECT_DOUBLE_EQ(columnHeight({300, std::numeric_limits<double>::quiet_NaN()}, false), 1);
}

TEST(PaneControls, FusionToggleFormsAndTexts)
{
    PaneFacts plain = petCT(Pane::axial, Pane::axial);
    EXPECT_FALSE(fusionToggle(plain, true));

    PaneFacts fused = petCT(Pane::fused, Pane::fused);
    fused.showsFusion = true;
    const auto unfuse = fusionToggle(fused, true);
    ASSERT_TRUE(unfuse);
    EXPECT_EQ(unfuse->symbol, "xmark");
    EXPECT_EQ(unfuse->label, "Unfuse Fused PET/CT");
    EXPECT_EQ(unfuse->help, "Remove the emission overlay");

    // A cleared pane and one that was never fused both have showsFusion off. fusionCleared tells
    // them apart, and with it set the toggle offers to restore the overlay instead of being
    // absent.
    PaneFacts cleared = fused;
    cleared.showsFusion = false;
    cleared.fusionCleared = true;
    const auto restore = fusionToggle(cleared, true);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->symbol, "F");
    EXPECT_EQ(restore->label, "Restore fusion in Fused PET/CT");
    EXPECT_EQ(restore->help, "Restore the emission overlay");
    EXPECT_EQ(fusionToggle(cleared, false)->symbol, "square.on.square");

    cleared.hasEmission = false;
    EXPECT_FALSE(fusionToggle(cleared, true));
}

TEST(PaneControls, SlabAndCineButtonsAndChips)
{
    PaneFacts slice = petCT(Pane::axial, Pane::axial);
    EXPECT_TRUE(showsSlabButton(slice, true));
    EXPECT_FALSE(showsSlabButton(slice, false));
    EXPECT_FALSE(showsCineButton(slice, true));
    EXPECT_EQ(paneChip(slice, false), PaneChip::planeChip);
    EXPECT_EQ(paneChip(slice, true), PaneChip::frameLabel);

    // The slab button belongs to slices and the cine button to projections, so the expectations
    // are the reverse of those above. Both also need the second argument to be true.
    PaneFacts projection = petCT(Pane::mip, Pane::mip);
    projection.showsProjection = true;
    EXPECT_FALSE(showsSlabButton(projection, true));
    EXPECT_TRUE(showsCineButton(projection, true));
    EXPECT_FALSE(showsCineButton(projection, false));
    EXPECT_EQ(paneChip(projection, false), PaneChip::none);
    // The export preview flag turns the chip of a projection from none into the orientation chip.
    projection.exportPreviewPane = true;
    EXPECT_EQ(paneChip(projection, false), PaneChip::exportOrientation);
    projection.hasVolume = false;
    EXPECT_FALSE(showsCineButton(projection, true));

    PaneFacts detector = slice;
    detector.showsDetectorView = true;
    EXPECT_FALSE(showsSlabButton(detector, true));

    EXPECT_DOUBLE_EQ(cineButtonTrailingInset(false), 16);
    EXPECT_DOUBLE_EQ(cineButtonTrailingInset(true), 44);
}

TEST(PaneControls, BorderOnFocusedSelectedPaneOrEveryObliquePane)
{
    // Outside an oblique session the border needs all three flags; each of these calls drops one
    // of them.
    PaneFacts slice = petCT(Pane::axial, Pane::axial);
    EXPECT_FALSE(paneBorder(slice, true, true, false, 1));
    EXPECT_FALSE(paneBorder(slice, true, false, true, 1));
    EXPECT_FALSE(paneBorder(slice, false, true, true, 1));
    const auto accent = paneBorder(slice, true, true, true, 0.5);
    ASSERT_TRUE(accent);
    EXPECT_FALSE(accent->planeColoured);
    EXPECT_DOUBLE_EQ(accent->width, 0.75);

    // In an oblique session the first flag alone is enough for a border in the plane's colour. The
    // third flag widens it from 1 to 1.75, and without the first there is still no border.
    slice.isObliqueSession = true;
    EXPECT_DOUBLE_EQ(paneBorder(slice, true, false, false, 1)->width, 1);
    EXPECT_DOUBLE_EQ(paneBorder(slice, true, false, true, 1)->width, 1.75);
    EXPECT_TRUE(paneBorder(slice, true, false, true, 1)->planeColoured);
    EXPECT_FALSE(paneBorder(slice, false, false, true, 1));
}

TEST(PaneControls, MagnifierSide)
{
    // At 100 wide the side is 12 less than the width, and at 60 high it is 40 less than the
    // height. A pane of 5 by 5 would go negative either way, so the side is held at 1.
    EXPECT_DOUBLE_EQ(magnifierSide({400, 400}), 136);
    EXPECT_DOUBLE_EQ(magnifierSide({100, 400}), 88);
    EXPECT_DOUBLE_EQ(magnifierSide({400, 60}), 20);
    EXPECT_DOUBLE_EQ(magnifierSide({5, 5}), 1);
}
