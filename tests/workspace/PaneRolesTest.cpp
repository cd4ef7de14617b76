/*
 * Checks how a workspace decides what each pane shows: its role, and from that its volume, fusion
 * weight and palette. The role depends on the loaded volumes, on the kind of session and on the
 * sets of added and cleared fusions. Clearing fusion saves the current weight and restoring brings
 * it back. An oblique workspace and the export over it are partners that pass weights and cleared
 * fusions to each other, and the tests count announcements to prove that such a change does not
 * echo between them.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace workspacetest;

class PaneRoles : public WorkspaceTest
{
};

constexpr auto everyPane = allCases<Pane>();

std::string title(Pane pane)
{
    return rawValue(pane).toStdString();
}

TEST_F(PaneRoles, RoleTable)
{
    const auto ctVolume = ct();
    const auto pet = petSUV();
    // Held for the whole test, so that the host is alive while the case that points at it is
    // checked.
    const auto obliqueHost = std::make_shared<Workspace>();
    struct Case {
        const char *name;
        std::function<void(Workspace &)> arrange;
        std::map<Pane, Pane> roles;
        // Lets a case state one role for a whole session kind instead of listing each pane.
        std::optional<Pane> others; // of the panes not listed; absent: their own kind
    };
    const auto load = [&](bool anatomy, bool nuclear) {
        // Captures by value: the two flags are parameters of a call that has returned by the time
        // the case is arranged.
        return [=](Workspace &w) {
            if (anatomy)
                w.anatomy.set(ctVolume);
            if (nuclear)
                w.nuclear.set(pet);
        };
    };
    // In a preview the weight itself picks the role: 1 gives emission, 0 gives anatomy and 0.5
    // gives fused, except for the MIP, which then shows emission.
    const auto preview = [&](float alpha, bool anatomy = true) {
        return [=](Workspace &w) {
            load(anatomy, true)(w);
            w.tabs().isBatchPreview = true;
            w.alpha.set(alpha);
        };
    };
    const Case cases[] = {
        {"CT only", load(true, false), {{Pane::mip, Pane::anatomy}}, std::nullopt},
        {"both", load(true, true), {{Pane::mip, Pane::emission}}, std::nullopt},
        {"PET only", load(false, true), {{Pane::mip, Pane::emission}}, std::nullopt},
        {"nothing", load(false, false), {{Pane::mip, Pane::anatomy}}, std::nullopt},
        {"export preview, alpha 1", preview(1), {}, Pane::emission},
        {"export preview, alpha 0.5", preview(0.5f), {{Pane::mip, Pane::emission}}, Pane::fused},
        {"export preview, alpha 0", preview(0), {}, Pane::anatomy},
        {"export preview without anatomy", preview(0, false), {}, Pane::emission},
        {"export preview without emission",
         [&](Workspace &w) {
             load(true, false)(w);
             w.tabs().isBatchPreview = true;
             // A weight of 1 would ask for emission, but a role needs its volume, so the panes
             // fall back to anatomy. The case before is the mirror image: weight 0 without anatomy
             // gives emission.
             w.alpha.set(1);
         },
         {},
         Pane::anatomy},
        {"oblique session, both",
         [&](Workspace &w) {
             load(true, true)(w);
             w.tabs().isObliqueSession = true;
         },
         {},
         Pane::fused},
        {"oblique session, PET only",
         [&](Workspace &w) {
             load(false, true)(w);
             w.tabs().isObliqueSession = true;
         },
         {},
         Pane::emission},
        {"oblique session, CT only",
         [&](Workspace &w) {
             load(true, false)(w);
             w.tabs().isObliqueSession = true;
         },
         {},
         Pane::anatomy},
        {"export over the oblique tab",
         [&](Workspace &w) {
             load(true, true)(w);
             w.tabs().isBatchPreview = true;
             w.alpha.set(1);
             // The host outranks the weight: the same preview at weight 1 without a host gives
             // emission, with it each pane is fused. The host has no volumes here, so the role
             // rests on those of the exporting workspace.
             w.tabs().obliqueExportHost = obliqueHost.get();
         },
         {},
         Pane::fused},
        {"added fusion",
         [&](Workspace &w) {
             load(true, true)(w);
             w.addedFusion.set({Pane::anatomy});
         },
         {{Pane::anatomy, Pane::fused}, {Pane::mip, Pane::emission}},
         std::nullopt},
        {"added fusion without emission",
         [&](Workspace &w) {
             load(true, false)(w);
             // Adding fusion has no effect without an emission volume: the anatomy pane keeps its
             // own role.
             w.addedFusion.set({Pane::anatomy});
         },
         {{Pane::mip, Pane::anatomy}}, std::nullopt},
        {"cleared fusion wins",
         [&](Workspace &w) {
             load(true, true)(w);
             w.addedFusion.set({Pane::fused});
             // The pane is in both sets, and the cleared one decides, so it shows anatomy.
             w.clearedFusion.set({Pane::fused});
         },
         {{Pane::fused, Pane::anatomy}, {Pane::mip, Pane::emission}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        // A new workspace for each case, so that no volume, flag or weight is carried over.
        Workspace workspace;
        c.arrange(workspace);
        for (const Pane pane : everyPane) {
            const auto listed = c.roles.find(pane);
            // A listed role comes first, then the common one, then the pane itself. For "CT only"
            // the MIP is listed as anatomy, while coronal is in neither and is expected to be
            // coronal.
            const Pane expected = listed != c.roles.end() ? listed->second : c.others.value_or(pane);
            EXPECT_EQ(workspace.role(pane), expected) << c.name << ", " << title(pane);
        }
    }
}

// Loads and unloads volumes step by step on one workspace, so the order of the steps matters. The
// weight set at the start stays 0.7; what changes is the effective weight: 0.7 with no volume, 0
// with CT alone, 0.7 with both and 1 with PET alone.
TEST_F(PaneRoles, VolumesAndWeightFollowTheRoles)
{
    const auto ctVolume = ct();
    const auto pet = petSUV();
    Workspace workspace;
    workspace.alpha.set(0.7f);
    EXPECT_EQ(workspace.effectiveAlpha(), 0.7f); // nothing loaded
    workspace.anatomy.set(ctVolume);
    EXPECT_EQ(workspace.volume(Pane::fused), ctVolume);
    EXPECT_EQ(workspace.volume(Pane::mip), ctVolume);
    EXPECT_EQ(workspace.effectiveAlpha(), 0.0f);
    // The pane's role is still fused with CT alone, but showing fusion takes both volumes.
    EXPECT_FALSE(workspace.showsFusion(Pane::fused));

    workspace.nuclear.set(pet);
    EXPECT_EQ(workspace.volume(Pane::mip), pet);
    EXPECT_EQ(workspace.volume(Pane::emission), pet);
    EXPECT_EQ(workspace.volume(Pane::anatomy), ctVolume);
    EXPECT_EQ(workspace.volume(Pane::axial), ctVolume);
    EXPECT_EQ(workspace.primaryVolume(), ctVolume);
    EXPECT_EQ(workspace.effectiveAlpha(), 0.7f);
    EXPECT_TRUE(workspace.showsFusion(Pane::fused));
    EXPECT_TRUE(workspace.showsFusion(Pane::axial));
    EXPECT_FALSE(workspace.showsFusion(Pane::mip));
    EXPECT_FALSE(workspace.showsFusion(Pane::anatomy));
    // A reference series, even one without content, ends fusion although both volumes are still
    // loaded. It stays set for the checks below.
    workspace.referenceSeries.set(ReferenceSeries{});
    EXPECT_FALSE(workspace.showsFusion(Pane::fused));

    workspace.anatomy.set(nullptr);
    EXPECT_EQ(workspace.primaryVolume(), pet);
    EXPECT_EQ(workspace.volume(Pane::anatomy), nullptr);
    // A fused pane falls back to the PET volume, whereas the anatomy pane is left with none.
    EXPECT_EQ(workspace.volume(Pane::fused), pet);
    EXPECT_EQ(workspace.effectiveAlpha(), 1.0f);
}

// The weight is saved per pane at the moment of clearing, so later changes to it do not touch the
// saved one: 0.6 is saved, 0.3 is set, and restoring gives 0.6 again and drops the entry.
TEST_F(PaneRoles, ClearingFusionKeepsTheWeightAndRestoringBringsItBack)
{
    Workspace workspace;
    workspace.anatomy.set(ct());
    workspace.nuclear.set(petSUV());
    workspace.alpha.set(0.6f);
    workspace.clearFusion(Pane::fused);
    EXPECT_EQ(workspace.role(Pane::fused), Pane::anatomy);
    EXPECT_TRUE(workspace.isFusionCleared(Pane::fused));
    EXPECT_EQ(workspace.alpha(), 0.6f);
    EXPECT_EQ(workspace.savedBalances, (std::map<Pane, float>{{Pane::fused, 0.6f}}));
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);

    workspace.alpha.set(0.3f);
    // Moves the focus away, so that the last check proves that restoring brings it back to the
    // pane.
    workspace.focus(Pane::axial);
    workspace.restoreFusion(Pane::fused);
    EXPECT_EQ(workspace.alpha(), 0.6f);
    EXPECT_FALSE(workspace.isFusionCleared(Pane::fused));
    EXPECT_TRUE(workspace.savedBalances.empty());
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
}

TEST_F(PaneRoles, FusionCommandsThatDoNotApplyChangeNothing)
{
    Workspace workspace;
    workspace.anatomy.set(ct());
    workspace.focus(Pane::axial);
    // Counts from here on, so that loading the volume and setting the focus are not included.
    Announcements seen(workspace);
    workspace.clearFusion(Pane::fused); // no emission volume: nothing fuses
    workspace.restoreFusion(Pane::fused); // nothing cleared
    // A command that does not apply must stop before any write, since even writing an equal value
    // is announced.
    EXPECT_EQ(seen.willChange, 0);
    EXPECT_EQ(workspace.focusedPane(), Pane::axial);

    // Cleared, but the emission volume went: restoring waits for both.
    workspace.clearedFusion.set({Pane::fused});
    workspace.savedBalances[Pane::fused] = 0.2f;
    // The cleared mark has to survive this call, or the fusion would be back as soon as an
    // emission volume is loaded.
    workspace.restoreFusion(Pane::fused);
    EXPECT_TRUE(workspace.isFusionCleared(Pane::fused));
    EXPECT_EQ(workspace.focusedPane(), Pane::axial);
}

// The export is marked as cleared before its partner is. Clearing on the oblique side must then
// leave the export's set alone, which would announce a change, but still save the weight there for
// a later restore.
TEST_F(PaneRoles, APartnerAlreadyClearedIsNotWrittenAgain)
{
    ObliqueFamily family = obliqueFamily();
    family.oblique->anatomy.set(ct());
    family.oblique->nuclear.set(petSUV());
    family.exportOverOblique->clearedFusion.set({Pane::axial});
    Announcements ofExport(*family.exportOverOblique);
    family.oblique->clearFusion(Pane::axial);
    EXPECT_EQ(ofExport.willChange, 0);
    EXPECT_EQ(family.exportOverOblique->savedBalances.at(Pane::axial), family.oblique->alpha());
}

// In an oblique session the panes share one fusion, kept under the axial key whichever pane the
// command names. Clearing at sagittal and restoring at coronal therefore act on the same entry,
// and each command works from either partner.
TEST_F(PaneRoles, ObliqueSessionsClearAndRestoreEveryPaneTogether)
{
    ObliqueFamily family = obliqueFamily();
    Workspace &oblique = *family.oblique;
    Workspace &exported = *family.exportOverOblique;
    // Each partner gets volumes of its own; fusion is passed between them, and the roles checked
    // below need both volumes on each side.
    for (Workspace *workspace : {&oblique, &exported}) {
        workspace->anatomy.set(ct());
        workspace->nuclear.set(petSUV());
    }
    oblique.alpha.set(0.45f);
    oblique.clearFusion(Pane::sagittal);
    EXPECT_EQ(oblique.clearedFusion(), (std::set<Pane>{Pane::axial}));
    EXPECT_EQ(oblique.focusedPane(), Pane::sagittal);
    for (const Pane pane : everyPane) {
        EXPECT_EQ(oblique.role(pane), Pane::anatomy) << title(pane);
        EXPECT_TRUE(oblique.isFusionCleared(pane)) << title(pane);
        // The export over the tab is cleared with it.
        EXPECT_EQ(exported.role(pane), Pane::anatomy) << title(pane);
    }
    // The weight was set on the oblique workspace alone; the export saves 0.45 because it had
    // already received it.
    EXPECT_EQ(exported.savedBalances, (std::map<Pane, float>{{Pane::axial, 0.45f}}));

    // Overwrites the weight on both sides, so that 0.45 can come back just from the saved entry.
    oblique.alpha.set(0.9f);
    exported.restoreFusion(Pane::coronal);
    EXPECT_TRUE(oblique.clearedFusion->empty());
    EXPECT_TRUE(exported.clearedFusion->empty());
    EXPECT_TRUE(oblique.savedBalances.empty());
    EXPECT_EQ(exported.alpha(), 0.45f);
    EXPECT_EQ(oblique.alpha(), 0.45f);
}

// A write is passed to the partner, whose own write finds the first side equal and goes no
// further. So one change counts once on each side.
TEST_F(PaneRoles, AWeightReachesThePartnerWithOneWriteEach)
{
    ObliqueFamily family = obliqueFamily();
    Announcements ofOblique(*family.oblique);
    Announcements ofExport(*family.exportOverOblique);
    family.oblique->alpha.set(0.4f);
    EXPECT_EQ(family.oblique->alpha(), 0.4f);
    EXPECT_EQ(family.exportOverOblique->alpha(), 0.4f);
    EXPECT_EQ(ofOblique.willChange, 1);
    EXPECT_EQ(ofExport.willChange, 1);

    // From the other side.
    family.exportOverOblique->alpha.set(0.8f);
    EXPECT_EQ(family.oblique->alpha(), 0.8f);
    EXPECT_EQ(ofOblique.willChange, 2);
    EXPECT_EQ(ofExport.willChange, 2);

    // Equal on the partner: not written there.
    family.oblique->alpha.set(0.8f);
    // The side that is written to announces even an equal value, so its count rises to 3 while the
    // partner's stays at 2.
    EXPECT_EQ(ofOblique.willChange, 3);
    EXPECT_EQ(ofExport.willChange, 2);
}

// NaN is not equal to itself, so a plain comparison of the two weights would never find them equal
// and the partners would write to each other without end.
TEST_F(PaneRoles, ANaNWeightStopsAfterOneHop)
{
    ObliqueFamily family = obliqueFamily();
    Announcements ofOblique(*family.oblique);
    Announcements ofExport(*family.exportOverOblique);
    family.oblique->alpha.set(std::nanf(""));
    EXPECT_TRUE(std::isnan(family.oblique->alpha()));
    EXPECT_TRUE(std::isnan(family.exportOverOblique->alpha()));
    EXPECT_EQ(ofOblique.willChange, 1);
    EXPECT_EQ(ofExport.willChange, 1);
}

// The link between partners must not keep the other side alive or outlast it. Once the oblique
// workspace is released the partner reads as null, and setting the weight has to work without one.
TEST_F(PaneRoles, APartnerThatWentIsNoPartner)
{
    ObliqueFamily family = obliqueFamily();
    Workspace &exported = *family.exportOverOblique;
    auto keep = family.exportOverOblique;
    family.primary.reset();
    family.oblique.reset();
    EXPECT_EQ(exported.fusionPartner(), nullptr);
    exported.alpha.set(0.1f);
    // Without a partner each pane has its own key again instead of the shared axial one.
    EXPECT_EQ(exported.fusionKey(Pane::coronal), Pane::coronal);
}

// A pane's own palette comes before the standard one, so axial, without an entry, gets rainbow.
// The MIP is a special case: inverse in the starting layout, but the standard palette when shown
// alone or in the MPR grid.
TEST_F(PaneRoles, Palettes)
{
    Workspace workspace;
    workspace.palettes.set(PanePalettes{Palette::rainbow, {{Pane::fused, Palette::jet}, {Pane::emission, Palette::pet}}});
    EXPECT_EQ(workspace.palette(Pane::mip), Palette::inverse); // clinical, no single pane
    EXPECT_EQ(workspace.palette(Pane::emission), Palette::pet);
    EXPECT_EQ(workspace.palette(Pane::axial), Palette::rainbow);
    EXPECT_EQ(workspace.fusionPalette(), Palette::jet);
    workspace.rows().singlePane.set(Pane::mip);
    EXPECT_EQ(workspace.palette(Pane::mip), Palette::rainbow);
    workspace.rows().singlePane.set(std::nullopt);
    workspace.rows().gridLayout.set(GridLayout::mpr);
    EXPECT_EQ(workspace.palette(Pane::mip), Palette::rainbow);

    Announcements seen(workspace);
    // Changes the standard palette and removes the fused pane's own entry, which would otherwise
    // hide the new one. The emission entry stays, and the whole change is a single announcement.
    workspace.setFusionPalette(Palette::iron);
    EXPECT_EQ(seen.willChange, 1);
    EXPECT_EQ(workspace.palettes(), (PanePalettes{Palette::iron, {{Pane::emission, Palette::pet}}}));
    EXPECT_EQ(workspace.fusionPalette(), Palette::iron);

    // The opposite way: this writes an entry for the one pane, leaves the standard palette at iron
    // and moves the focus.
    workspace.setPalette(Palette::stern, Pane::fused);
    EXPECT_EQ(workspace.focusedPane(), Pane::fused);
    EXPECT_EQ(workspace.palettes->standard, Palette::iron);
    EXPECT_EQ(workspace.fusionPalette(), Palette::stern);
}

TEST_F(PaneRoles, InverseEmissionNeedsTheEmissionRoleAndTheInverseMap)
{
    Workspace workspace;
    workspace.nuclear.set(petSUV());
    EXPECT_TRUE(workspace.showsInverseEmission(Pane::emission));
    EXPECT_TRUE(workspace.showsInverseEmission(Pane::mip));
    // With PET alone the pane still has the fused role, so it does not count as inverse emission
    // even though it draws the PET volume.
    EXPECT_FALSE(workspace.showsInverseEmission(Pane::fused));
    workspace.setPalette(Palette::pet, Pane::emission);
    EXPECT_FALSE(workspace.showsInverseEmission(Pane::emission));
    workspace.anatomy.set(ct());
    // The map alone is not enough: this pane now has the inverse palette but the anatomy role.
    workspace.setPalette(Palette::inverse, Pane::anatomy);
    EXPECT_FALSE(workspace.showsInverseEmission(Pane::anatomy));
}

} // namespace
