/*
 * Checks which parts of a workspace react when the station's preferences change from one
 * configuration to another. Each test builds a pair of configurations with `changed`, hands both
 * to `applyPreferenceChanges`, and reads the windows, fusion weight, batch settings, palettes or
 * announcements afterwards. The call is told the old values as well as the new ones, so the order
 * of the two arguments decides what counts as a change. Several tests first show that a setting is
 * ignored under the wrong conditions and then that it is applied under the right ones.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace workspacetest;

class PreferenceChanges : public WorkspaceTest
{
};

constexpr auto everyPane = allCases<Pane>();

// Starts again from the defaults on each call, so edits never add up: two results differ only in
// the fields their own edits touched. A test that needs several edited fields at once has to set
// them in one lambda.
StationConfiguration changed(const std::function<void(StationConfiguration &)> &edit)
{
    StationConfiguration configuration = StationConfiguration::defaults();
    edit(configuration);
    return configuration;
}

// A primary with two rows (one with a row of its own) and the three tabs.
struct Family {
    // Must stay declared before `members`, whose initializer copies this pointer.
    std::shared_ptr<Workspace> primary = std::make_shared<Workspace>();
    std::vector<std::shared_ptr<Workspace>> members{primary};

    Family()
    {
        auto row = addRow(*primary, 0);
        auto other = addRow(*primary, 4);
        // A row below a row: a change handed on only to the primary's direct rows would miss it.
        auto nested = addRow(*other, 1);
        auto oblique = std::make_shared<Workspace>();
        oblique->tabs().isObliqueSession = true;
        primary->tabs().obliqueTab.set(oblique);
        auto exported = std::make_shared<Workspace>();
        exported->tabs().isBatchPreview = true;
        primary->tabs().exportTab.set(exported);
        auto overOblique = std::make_shared<Workspace>();
        overOblique->tabs().isBatchPreview = true;
        // The link back to the host is given as a bare pointer, while `obliqueTab` and `members`
        // hold the owning pointers.
        overOblique->tabs().obliqueExportHost = oblique.get();
        oblique->tabs().exportOverOblique.set(overOblique);
        // Makes seven workspaces with the primary in front, so the loops over `members` also cover
        // the one on which the change is applied.
        members.insert(members.end(), {row, other, nested, oblique, exported, overOblique});
    }
};

TEST_F(PreferenceChanges, ADefaultCTWindowReachesEveryPaneOfTheWholeFamily)
{
    Family family;
    for (const auto &member : family.members) {
        member->anatomy.set(ct());
        // With synchronisation off, the new window is still expected in each pane of each
        // workspace.
        member->views().synchronized.set(false);
    }
    const StationConfiguration before = StationConfiguration::defaults();
    const StationConfiguration lung = changed([](StationConfiguration &c) { c.ctStartup = QStringLiteral("Lung"); });
    // Only the primary is told. The other six workspaces have to be reached from it through rows
    // and tabs.
    family.primary->applyPreferenceChanges(before, lung);
    for (const auto &member : family.members)
        for (const Pane pane : everyPane)
            EXPECT_EQ(member->intensity(pane).anatomicalSetting,
                      (AnatomicalWindow{Vec2{1500, -600}, QStringLiteral("Lung")}));

    // A name that is no built-in preset: the volume's own default window.
    const StationConfiguration custom = changed([](StationConfiguration &c) { c.ctStartup = QStringLiteral("Mine"); });
    // The old side is now `lung`, which matches what the first call left behind. The name goes
    // from "Lung" to "Mine", and the window falls back from 1500/-600 to 400/40 without a preset
    // name.
    family.primary->applyPreferenceChanges(lung, custom);
    for (const auto &member : family.members)
        EXPECT_EQ(member->intensity(Pane::mip).anatomicalSetting,
                  (AnatomicalWindow{Vec2{400, 40}, std::nullopt}));
}

TEST_F(PreferenceChanges, TheAnatomicalWindowFollowsOnlyItsOwnModalitysSetting)
{
    const StationConfiguration before = StationConfiguration::defaults();
    // Each of these two configurations edits one modality's setting, and each is first applied to
    // the workspace showing the other modality.
    const StationConfiguration contrast = changed([](StationConfiguration &c) { c.mrContrast = true; });
    const StationConfiguration lung = changed([](StationConfiguration &c) { c.ctStartup = QStringLiteral("Lung"); });

    Workspace withCT;
    withCT.anatomy.set(ct());
    withCT.applyPreferenceChanges(before, contrast);
    // An empty map, not merely an unchanged window, shows that no pane was written.
    EXPECT_TRUE(withCT.windows->empty());

    Workspace withMR;
    Volume::Parameters p;
    p.modality = QStringLiteral("MR");
    p.size = {10, 10, 1};
    // A ramp from 0 to 99 fills the 10 × 10 × 1 voxels and gives the volume a spread of values to
    // derive its percentile window from. The assertion below guards the later dereference of that
    // optional.
    for (int i = 0; i < 100; ++i)
        p.voxels.push_back(float(i));
    // The volume's own window, to which the panes return once the contrast setting is switched off
    // again.
    p.window = Volume::Window{500, 250};
    auto volume = Volume::create(std::move(p));
    ASSERT_TRUE(volume->percentileWindow);
    withMR.anatomy.set(volume);
    withMR.applyPreferenceChanges(before, lung);
    EXPECT_TRUE(withMR.windows->empty());

    withMR.applyPreferenceChanges(before, contrast);
    const Volume::Window percentile = *volume->percentileWindow;
    for (const Pane pane : everyPane)
        EXPECT_EQ(withMR.intensity(pane).anatomicalSetting,
                  (AnatomicalWindow{Vec2{percentile.width, percentile.level}, std::nullopt}));
    // Swapping the arguments switches the setting off: the percentile window gives way to the
    // volume's own 500/250.
    withMR.applyPreferenceChanges(contrast, before);
    EXPECT_EQ(withMR.intensity(Pane::axial).anatomicalSetting, (AnatomicalWindow{Vec2{500, 250}, std::nullopt}));

    // Without an anatomy nothing is written.
    Workspace empty;
    empty.applyPreferenceChanges(before, lung);
    EXPECT_TRUE(empty.windows->empty());
}

TEST_F(PreferenceChanges, TheFusionWeightFollowsOnlyWithBothVolumes)
{
    const StationConfiguration before = StationConfiguration::defaults();
    const StationConfiguration heavier = changed([](StationConfiguration &c) { c.balance = 0.8; });
    ObliqueFamily family = obliqueFamily();
    Workspace &oblique = *family.oblique;
    oblique.anatomy.set(ct());
    // A start value other than 0.8, so that a write made with only the CT present would show.
    oblique.alpha.set(0.3f);
    oblique.applyPreferenceChanges(before, heavier);
    EXPECT_EQ(oblique.alpha(), 0.3f);

    oblique.nuclear.set(petSUV());
    // Created after the nuclear volume is set, so the counter sees only what the preference change
    // causes on the partner.
    Announcements ofExport(*family.exportOverOblique);
    // The same pair as before. Only the added PET volume makes the difference between 0.3 staying
    // and 0.8 being written.
    oblique.applyPreferenceChanges(before, heavier);
    EXPECT_EQ(oblique.alpha(), 0.8f);
    // The partner follows through the weight's own write (and then applies
    // the change itself, without both volumes: nothing more).
    EXPECT_EQ(family.exportOverOblique->alpha(), 0.8f);
    EXPECT_EQ(ofExport.willChange, 1);

    // A NaN on either side counts as a change.
    const StationConfiguration broken = changed([](StationConfiguration &c) { c.balance = std::nan(""); });
    oblique.alpha.set(0.1f);
    oblique.applyPreferenceChanges(broken, broken);
    EXPECT_TRUE(std::isnan(oblique.alpha()));
}

TEST_F(PreferenceChanges, TheSUVWindowFollowsOnlyAnSUVVolume)
{
    const StationConfiguration before = StationConfiguration::defaults();
    // Only the upper end is edited. The 0 in the expected range 0 to 8 is the default lower end.
    const StationConfiguration narrower = changed([](StationConfiguration &c) { c.suvMax = 8; });
    Workspace suv;
    suv.nuclear.set(petSUV());
    suv.applyPreferenceChanges(before, narrower);
    for (const Pane pane : everyPane)
        EXPECT_EQ(suv.intensity(pane).emission, (ClosedRange{0, 8}));

    Workspace activity;
    // A PET volume in BQML: the modality alone is not enough, the unit has to be an SUV too.
    activity.nuclear.set(makeVolume({.modality = QStringLiteral("PT"), .unit = QStringLiteral("BQML")}));
    activity.applyPreferenceChanges(before, narrower);
    EXPECT_TRUE(activity.windows->empty());

    // An inverted pair is not written.
    const StationConfiguration inverted = changed([](StationConfiguration &c) {
        // The lower end moves from 0 to 9 while the upper stays 8. The pair counts as changed, yet
        // 9 to 8 is no range, so the earlier 0 to 8 stays.
        c.suvMin = 9;
        c.suvMax = 8;
    });
    suv.applyPreferenceChanges(narrower, inverted);
    EXPECT_EQ(suv.intensity(Pane::axial).emission, (ClosedRange{0, 8}));
}

TEST_F(PreferenceChanges, ExportFormatAndBurnIn)
{
    struct Case {
        const char *format;
        BatchFormat expected;
    };
    // "Animated GIF" stands for a text that names none of the expected formats, and it ends up as
    // DICOM.
    for (const Case &c : {Case{"MP4 Cine", BatchFormat::mp4}, Case{"JPEG", BatchFormat::jpeg},
                          Case{"Animated GIF", BatchFormat::dicom}}) {
        Workspace workspace;
        Workspace preview;
        preview.tabs().isBatchPreview = true;
        // PNG is the expected result of no case, so even the DICOM fallback has to be written to
        // pass.
        workspace.tabs().batchPreferences->format = BatchFormat::png;
        const StationConfiguration before = StationConfiguration::defaults();
        const StationConfiguration after = changed([&](StationConfiguration &s) {
            s.format = QString::fromLatin1(c.format);
            s.burn = true;
        });
        workspace.applyPreferenceChanges(before, after);
        // Both workspaces get the same change. Preferences follow in both, but the current plan
        // follows only in the preview; for "MP4 Cine" the ordinary workspace's plan stays DICOM
        // without overlays.
        preview.applyPreferenceChanges(before, after);
        EXPECT_EQ(workspace.tabs().batchPreferences->format, c.expected) << c.format;
        EXPECT_TRUE(workspace.tabs().batchPreferences->overlays);
        EXPECT_EQ(workspace.tabs().batchPlan->format(), BatchFormat::dicom); // not a preview
        EXPECT_FALSE(workspace.tabs().batchPlan->overlays());
        EXPECT_EQ(preview.tabs().batchPreferences->format, c.expected);
        EXPECT_EQ(preview.tabs().batchPlan->format(), c.expected);
        EXPECT_TRUE(preview.tabs().batchPlan->overlays());
    }
}

TEST_F(PreferenceChanges, TheColourMapChangesOnlyForANamedMap)
{
    Workspace workspace;
    // Two overrides with different fates: choosing a new map drops the one for the fused pane and
    // keeps the one for the emission pane.
    workspace.palettes.set(PanePalettes{Palette::metal, {{Pane::fused, Palette::jet}, {Pane::emission, Palette::pet}}});
    const StationConfiguration before = StationConfiguration::defaults();
    // An unknown name must leave the standard map and both overrides as they were, not clear them
    // or fall back to some default.
    workspace.applyPreferenceChanges(before, changed([](StationConfiguration &c) { c.lut = QStringLiteral("Nope"); }));
    EXPECT_EQ(workspace.palettes->standard, Palette::metal);
    EXPECT_EQ(workspace.palettes->overrides.size(), 2u);
    workspace.applyPreferenceChanges(before, changed([](StationConfiguration &c) { c.lut = QStringLiteral("UCLA"); }));
    EXPECT_EQ(workspace.palettes(), (PanePalettes{Palette::ucla, {{Pane::emission, Palette::pet}}}));
}

TEST_F(PreferenceChanges, DisplaySettingsAnnounceAChangeAndOthersNothing)
{
    Workspace workspace;
    // Both volumes are set before the first counter exists, so their own announcements are not
    // counted.
    workspace.anatomy.set(ct());
    workspace.nuclear.set(petSUV());
    const StationConfiguration before = StationConfiguration::defaults();
    struct Case {
        const char *name;
        std::function<void(StationConfiguration &)> edit;
        // Expected number of `willChange` announcements: 1 for a setting that alters the picture,
        // 0 for one that does not.
        int announcements;
    };
    const Case cases[] = {
        {"normalization", [](StationConfiguration &c) { c.normalization = QStringLiteral("SUVbsa"); }, 1},
        {"adcColor", [](StationConfiguration &c) { c.adcColor = QStringLiteral("Color"); }, 1},
        {"quality", [](StationConfiguration &c) { c.quality = QStringLiteral("Full"); }, 1},
        {"fps", [](StationConfiguration &c) { c.fps = 30; }, 0},
        {"lengthUnit", [](StationConfiguration &c) { c.lengthUnit = QStringLiteral("cm"); }, 0},
        {"nothing", [](StationConfiguration &) {}, 0},
    };
    for (const Case &c : cases) {
        // A new counter for each case, so the counts start from zero. The old side is the defaults
        // each time, which keeps the cases independent of their order.
        Announcements seen(workspace);
        workspace.applyPreferenceChanges(before, changed(c.edit));
        EXPECT_EQ(seen.willChange, c.announcements) << c.name;
        // The per-view counts are checked only where an announcement is due; for the other cases
        // the zero above is the whole claim.
        if (c.announcements) {
            // Every view redraws.
            EXPECT_EQ(seen.image, 1) << c.name;
            EXPECT_EQ(seen.overlay, 1) << c.name;
            EXPECT_EQ(seen.session, 1) << c.name;
        }
    }
}

} // namespace
