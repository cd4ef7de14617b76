/*
 * Checks the anatomical window and the emission range of the panes: how values are clamped or
 * refused, which panes a write reaches and how often it is announced. A pane without an entry in
 * `windows` answers a default, and writes create entries for one pane or for all seven. Ranges
 * come from direct setters, from bounds on the window bar, from drags, or from the station
 * preferences when a volume is loaded. The upper limit for them depends on the unit of the
 * emission volume and, for linked rows, on the neighbours.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace workspacetest;

class Windows : public WorkspaceTest
{
};

// Taken from the enumeration itself, so a new pane joins these loops by itself, while the literal
// counts of 7 below would need changing.
constexpr auto everyPane = allCases<Pane>();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Width comes first and level second, the order of `AnatomicalWindow::values`. Without a name the
// window is a manual one, which compares unequal to a preset of the same numbers.
AnatomicalWindow window(float width, float level, std::optional<QString> name = std::nullopt)
{
    return AnatomicalWindow{Vec2{width, level}, std::move(name)};
}

// Reads through `intensity`, so a pane without an entry would be compared by its default 0 … 10.
// The pane is printed because callers loop over all of them.
void expectRange(const Workspace &workspace, Pane pane, double lower, double upper)
{
    const ClosedRange range = workspace.intensity(pane).emission;
    EXPECT_DOUBLE_EQ(range.lower, lower) << rawValue(pane).toStdString();
    EXPECT_DOUBLE_EQ(range.upper, upper) << rawValue(pane).toStdString();
}

// An emission volume that is not in SUV. The callers in these tests pass eight voxels.
std::shared_ptr<Volume> counts(std::vector<float> voxels)
{
    return makeVolume({.modality = QStringLiteral("NM"), .unit = QStringLiteral("counts"), .voxels = voxels});
}

TEST_F(Windows, APaneWithoutEntryHasTheDefaultIntensity)
{
    Workspace workspace;
    const PaneIntensity intensity = workspace.intensity(Pane::coronal);
    EXPECT_EQ(intensity.anatomicalSetting, window(400, 40));
    EXPECT_EQ(intensity.emission, (ClosedRange{0, 10}));
}

TEST_F(Windows, CTWindowWidthIsAtLeastOneAndNonFiniteValuesAreIgnored)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    // 0.3 and −20 both become width 1, while the level of 50 is kept: a narrow window is
    // corrected, not refused.
    workspace.applyCTWindow(Pane::anatomy, std::nullopt, 0.3f, 50);
    EXPECT_EQ(workspace.intensity(Pane::anatomy).anatomicalSetting, window(1, 50));
    workspace.applyCTWindow(Pane::anatomy, std::nullopt, -20, 50);
    EXPECT_EQ(workspace.intensity(Pane::anatomy).anatomicalSetting, window(1, 50));
    EXPECT_EQ(workspace.lastAnatomyPane, Pane::anatomy);

    // Counting starts here, after the accepted writes. One non-finite number, in width or level,
    // must stop the call before it makes an entry, announces anything or changes
    // `lastAnatomyPane`.
    Announcements seen(workspace);
    workspace.applyCTWindow(Pane::fused, std::nullopt, std::nanf(""), 40);
    workspace.applyCTWindow(Pane::fused, std::nullopt, 400, infinity);
    workspace.applyCTWindow(Pane::fused, std::nullopt, -infinity, 40);
    EXPECT_EQ(seen.willChange, 0);
    EXPECT_EQ(workspace.lastAnatomyPane, Pane::anatomy);
    EXPECT_EQ(workspace.windows->count(Pane::fused), 0u);
}

TEST_F(Windows, OneWriteReachesAllPanesWhenSynchronizedAndPublishesOnlyChanges)
{
    Workspace workspace;
    workspace.focus(Pane::emission);
    Announcements seen(workspace);
    // Without a pane the focused one is meant, here `emission`, which is then remembered as the
    // last anatomy pane. Seven entries change, but in one announcement.
    workspace.applyCTWindow(std::nullopt, QStringLiteral("Lung"), 1500, -600);
    ASSERT_EQ(workspace.windows->size(), 7u);
    for (const Pane pane : everyPane)
        EXPECT_EQ(workspace.intensity(pane).anatomicalSetting, window(1500, -600, QStringLiteral("Lung")));
    EXPECT_EQ(workspace.lastAnatomyPane, Pane::emission);
    EXPECT_EQ(seen.willChange, 1);
    EXPECT_EQ(seen.windowsAnnounced.size(), 1u);

    // The same window and name again: nothing published.
    workspace.applyCTWindow(Pane::axial, QStringLiteral("Lung"), 1500, -600);
    EXPECT_EQ(seen.willChange, 1);
    // The same numbers without the name are a change.
    workspace.applyCTWindow(Pane::axial, std::nullopt, 1500, -600);
    EXPECT_EQ(seen.willChange, 2);
    EXPECT_EQ(workspace.intensity(Pane::mip).anatomicalSetting, window(1500, -600));
    // The emission range of each entry is the default one.
    EXPECT_EQ(workspace.intensity(Pane::mip).emission, (ClosedRange{0, 10}));
}

TEST_F(Windows, UnsynchronizedWritesOnlyThePaneUnlessAllPanesOrOblique)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.setAnatomicalWindow(std::nullopt, Pane::sagittal, false, 80, 40);
    EXPECT_EQ(workspace.windows->size(), 1u);
    // The flag for all panes overrides the missing synchronisation, so the count goes from 1 entry
    // to 7.
    workspace.setAnatomicalWindow(std::nullopt, Pane::sagittal, true, 90, 40);
    EXPECT_EQ(workspace.windows->size(), 7u);

    Workspace oblique;
    oblique.views().synchronized.set(false);
    // An oblique session treats its panes as one: the range is given for `axial` with the flag
    // off, and still reaches every pane.
    oblique.tabs().isObliqueSession = true;
    oblique.setEmissionRange(ClosedRange{1, 4}, Pane::axial, false);
    for (const Pane pane : everyPane)
        expectRange(oblique, pane, 1, 4);
}

TEST_F(Windows, EmissionRangesThatCannotBeStoredAreIgnored)
{
    Workspace workspace;
    Announcements seen(workspace);
    for (const ClosedRange range : {ClosedRange{5, 2}, ClosedRange{nan, 2}, ClosedRange{0, double(infinity)}})
        workspace.setEmissionRange(range, Pane::emission, true);
    EXPECT_EQ(seen.willChange, 0);
    // Equal bounds are accepted. Only a reversed range, a NaN or an infinity is refused, so this
    // write is the first to be announced.
    workspace.setEmissionRange(ClosedRange{3, 3}, Pane::emission, false);
    EXPECT_EQ(seen.willChange, 1);
}

TEST_F(Windows, MovingACTWindowEdge)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.anatomy.set(ct());
    // The default 400/40 spans −160 … 240. The upper edge is asked to go to −200, below the lower
    // edge, and is held at −160 + 1 = −159: width 1, level −159.5.
    workspace.moveCTWindowEdge(true, Pane::anatomy, -200);
    EXPECT_EQ(workspace.intensity(Pane::anatomy).anatomicalSetting, window(1, -159.5f));

    workspace.setAnatomicalWindow(QStringLiteral("Soft Tissue"), Pane::anatomy, false, 400, 40);
    // The upper edge stays at 240, so the width is 240 + 360 = 600 and the level the middle, −60.
    workspace.moveCTWindowEdge(false, Pane::anatomy, -360); // lower edge from −160 to −360
    EXPECT_EQ(workspace.intensity(Pane::anatomy).anatomicalSetting, window(600, -60));
    // 5000 is held at 240 − 1 = 239, which gives width 1 and level 239.5.
    workspace.moveCTWindowEdge(false, Pane::anatomy, 5000); // held one below the upper edge
    EXPECT_EQ(workspace.intensity(Pane::anatomy).anatomicalSetting, window(1, 239.5f));
}

TEST_F(Windows, MovingAnEdgeNeedsACTAnatomyPaneAndSoundValues)
{
    struct Case {
        const char *name;
        std::function<void(Workspace &)> arrange;
        Pane pane;
        double value;
    };
    // Each case breaks one condition: a CT must be loaded, the pane must be the anatomy one, the
    // value finite and the stored width sound. The other conditions hold, so a refusal points to
    // the one under test.
    const Case cases[] = {
        {"MR", [](Workspace &w) { w.anatomy.set(mr()); }, Pane::anatomy, 100},
        {"no anatomy", [](Workspace &) {}, Pane::anatomy, 100},
        {"not an anatomy pane", [](Workspace &w) { w.anatomy.set(ct()); }, Pane::axial, 100},
        {"NaN value", [](Workspace &w) { w.anatomy.set(ct()); }, Pane::anatomy, nan},
        {"infinite value", [](Workspace &w) { w.anatomy.set(ct()); }, Pane::anatomy, -double(infinity)},
        {"negative stored width",
         [](Workspace &w) {
             w.anatomy.set(ct());
             w.windows.set({{Pane::anatomy, PaneIntensity{window(-50, 40), {0, 10}}}});
         },
         Pane::anatomy, 100},
        {"NaN stored width",
         [](Workspace &w) {
             w.anatomy.set(ct());
             w.windows.set({{Pane::anatomy, PaneIntensity{window(std::nanf(""), 40), {0, 10}}}});
         },
         Pane::anatomy, 100},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        c.arrange(workspace);
        // Taken after `arrange`, since some cases store an entry of their own that must survive.
        const PaneWindows before = workspace.windows();
        Announcements seen(workspace);
        workspace.moveCTWindowEdge(true, c.pane, c.value);
        EXPECT_EQ(seen.willChange, 0) << c.name;
        EXPECT_EQ(workspace.windows().size(), before.size()) << c.name;
    }
}

TEST_F(Windows, DefaultEmissionWindowOfAnSUVVolume)
{
    usePreferences([](StationConfiguration &station) {
        station.suvMin = 0;
        station.suvMax = 7;
        station.lut = QStringLiteral("Rainbow");
    });
    Workspace workspace;
    workspace.views().synchronized.set(false);
    // The threshold, limit and palettes start from values unlike the expected ones, so each
    // assertion proves a write.
    workspace.marks().threshold.set(9);
    workspace.nativeWindowLimit = 500;
    workspace.palettes.set(PanePalettes{Palette::jet, {{Pane::emission, Palette::pet}}});
    const auto pet = petSUV();
    workspace.applyDefaultEmissionWindow(pet.get());
    for (const Pane pane : everyPane)
        expectRange(workspace, pane, 0, 7);
    // The limit is the larger of 30 and the preferred maximum: 7 gives 30, and 40 further down
    // gives 40. The earlier 500 is replaced, not kept as a maximum.
    EXPECT_EQ(workspace.nativeWindowLimit, 30.0f);
    EXPECT_EQ(workspace.marks().threshold(), 2.5f);
    // The preference replaces the standard palette, while the emission pane keeps its own choice.
    EXPECT_EQ(workspace.palettes(), (PanePalettes{Palette::rainbow, {{Pane::emission, Palette::pet}}}));

    usePreferences([](StationConfiguration &station) { station.suvMax = 40; });
    // Without a volume the SUV preferences apply. These preferences name no palette, and "Rainbow"
    // does not carry over from the earlier call, hence `metal`.
    workspace.applyDefaultEmissionWindow(nullptr);
    expectRange(workspace, Pane::fused, 0, 40);
    EXPECT_EQ(workspace.nativeWindowLimit, 40.0f);
    EXPECT_EQ(workspace.palettes->standard, Palette::metal);
}

TEST_F(Windows, DefaultEmissionWindowOfACountsVolumeFollowsItsMaximum)
{
    struct Case {
        std::vector<float> voxels;
        double upper;
        float limit;
        float threshold;
    };
    // The upper bound is the largest voxel but at least 1, the limit is that bound but at least
    // 30, and the threshold is 40 % of the bound: 0.4 · 1200 = 480. For a maximum of 0.2, or −1
    // among all negative voxels, the bound is 1 and the threshold 0.4.
    const Case cases[] = {
        {{0, 5, 1200, 3, 0, 0, 7, 1}, 1200, 1200, 480},
        {{0.2f, 0.1f, 0, 0, 0, 0, 0.2f, 0}, 1, 30, 0.4f},
        {{-5, -1, -2, -3, -4, -6, -7, -8}, 1, 30, 0.4f},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.applyDefaultEmissionWindow(counts(c.voxels).get());
        for (const Pane pane : everyPane)
            expectRange(workspace, pane, 0, c.upper);
        EXPECT_EQ(workspace.nativeWindowLimit, c.limit);
        EXPECT_FLOAT_EQ(workspace.marks().threshold(), c.threshold);
    }
}

TEST_F(Windows, DefaultEmissionWindowSkipsAnUnsoundPreferenceRange)
{
    // A reversed range and a NaN on either side. No window is stored, but the limit must still
    // come out finite and at least 30, and the threshold takes its SUV default.
    for (const std::pair<double, double> &range : {std::pair{8.0, 2.0}, std::pair{nan, 7.0}, std::pair{0.0, nan}}) {
        usePreferences([&](StationConfiguration &station) {
            station.suvMin = range.first;
            station.suvMax = range.second;
        });
        Workspace workspace;
        workspace.applyDefaultEmissionWindow(petSUV().get());
        EXPECT_TRUE(workspace.windows->empty());
        EXPECT_TRUE(std::isfinite(workspace.nativeWindowLimit));
        EXPECT_GE(workspace.nativeWindowLimit, 30.0f);
        EXPECT_EQ(workspace.marks().threshold(), 2.5f);
    }
}

TEST_F(Windows, EmissionBoundsFromTheWindowBar)
{
    usePreferences([](StationConfiguration &station) { station.suvMax = 7; });
    struct Case {
        const char *name;
        bool lower;
        ClosedRange start;
        double value;
        ClosedRange result;
    };
    // The bounds keep a gap of 0.01: a lower bound of 9.995 under an upper of 10 is held at 9.99.
    // The lower never goes below 0 and the upper not beyond the limit, which is 30 here because
    // the preferred maximum of 7 is smaller.
    const Case cases[] = {
        {"lower close to the upper", true, {0, 10}, 9.995, {10 - 0.01, 10}},
        {"lower below 0", true, {0, 10}, -3, {0, 10}},
        {"lower inside", true, {0, 10}, 4.5, {4.5, 10}},
        {"upper below the lower", false, {2, 10}, 0, {2, 2 + 0.01}},
        {"upper beyond the limit", false, {2, 10}, 10000, {2, 30}},
        {"upper inside", false, {2, 10}, 12.5, {2, 12.5}},
        // A bound whose float neighbour is farther than the gap.
        {"lower below a huge upper", true, {0, 1e9}, 1e9, {double(std::nextafter(1e9f, 0.0f)), 1e9}},
        {"upper held above the lower", false, {25, 30}, 0, {25, 25.01}},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.nuclear.set(petSUV());
        // The start range is stored directly, without passing the setters and their clamping.
        workspace.windows.set({{Pane::emission, PaneIntensity{AnatomicalWindow(), c.start}}});
        workspace.views().synchronized.set(false);
        if (c.lower)
            workspace.setEmissionLower(c.value, Pane::emission);
        else
            workspace.setEmissionUpper(c.value, Pane::emission);
        expectRange(workspace, Pane::emission, c.result.lower, c.result.upper);
        EXPECT_EQ(workspace.lastEmissionPane, Pane::emission) << c.name;
    }
}

TEST_F(Windows, EmissionBoundsLeaveUnsoundRangesAlone)
{
    Workspace workspace;
    workspace.views().synchronized.set(false);
    workspace.focus(Pane::emission);
    // An upper bound below 0 leaves no room for a lower bound.
    workspace.windows.set({{Pane::emission, PaneIntensity{AnatomicalWindow(), {-5, -2}}}});
    // The lower bound must lie between 0 and the upper bound less the gap. With an upper bound of
    // −2 that interval is empty, so the call changes nothing. No pane is given, so the focused one
    // is used.
    workspace.setEmissionLower(1);
    expectRange(workspace, Pane::emission, -5, -2);
    // A limit below the lower bound leaves no room for an upper bound (an
    // SUV limit of 30 under a stored 40 … 45).
    workspace.nuclear.set(petSUV());
    workspace.windows.set({{Pane::emission, PaneIntensity{AnatomicalWindow(), {40, 45}}}});
    // The mirror case: the upper bound would have to be above 40 and at most 30.
    workspace.setEmissionUpper(41);
    expectRange(workspace, Pane::emission, 40, 45);
    // Values that are not finite.
    workspace.windows.set({{Pane::emission, PaneIntensity{AnatomicalWindow(), {1, 5}}}});
    for (const double value : {nan, double(infinity), -double(infinity)}) {
        workspace.setEmissionLower(value);
        workspace.setEmissionUpper(value);
    }
    expectRange(workspace, Pane::emission, 1, 5);
}

TEST_F(Windows, DraggingEmissionBounds)
{
    struct Case {
        const char *name;
        bool fused;
        float dx;
        float dy;
        ClosedRange result;
    };
    // A pixel is worth 0.05: 20 pixels move a bound by 1. On the emission pane dx moves the lower
    // bound and dy, counted upwards, the upper one. On the fused pane dx changes the width and dy
    // the centre. "Fused wider" gives width 11 about 5, that is −0.5 … 10.5, which is shifted to 0
    // … 11 so as not to start below 0.
    const Case cases[] = {
        {"lower up", false, 20, 0, {1, 10}},
        {"upper up", false, 0, -20, {0, 11}},
        {"lower past the upper", false, 400, 0, {10 - 0.01, 10}},
        {"upper past the lower", false, 0, 400, {0, 0.01}},
        {"both beyond the limit", false, 1000, -1000, {30 * 0.999, 30 * 0.999 + 0.01}},
        {"fused wider", true, 20, 0, {0, 11}},
        {"fused lower centre", true, 0, 20, {0, 10}},
        {"fused higher centre", true, 0, -20, {1, 11}},
        {"fused narrowest", true, -1000, 0, {5 - 0.005, 5 + 0.005}},
        {"fused widest", true, 1000, 0, {0, 30}},
        {"fused unmoved", true, 0, 0, {0, 10}},
    };
    for (const Case &c : cases) {
        Workspace workspace;
        workspace.nuclear.set(petSUV()); // limit 30 with the default preferences
        // The range at the start of the drag is passed in, and the offsets count from it, not from
        // the value last stored.
        if (c.fused)
            workspace.dragFusedEmissionRange(ClosedRange{0, 10}, Pane::fused, c.dx, c.dy);
        else
            workspace.dragEmissionRange(ClosedRange{0, 10}, Pane::emission, c.dx, c.dy);
        const Pane pane = c.fused ? Pane::fused : Pane::emission;
        const ClosedRange range = workspace.intensity(pane).emission;
        EXPECT_NEAR(range.lower, c.result.lower, 1e-9) << c.name;
        EXPECT_NEAR(range.upper, c.result.upper, 1e-9) << c.name;
        EXPECT_EQ(workspace.lastEmissionPane, pane) << c.name;
    }
}

TEST_F(Windows, BoundsThatCrossMoveTogether)
{
    // Both bounds moved and crossed: a gap at the lower bound's
    // proportional position, within 0 … limit − gap.
    Workspace workspace;
    workspace.nuclear.set(petSUV());
    // Each bound moves by 120 · 0.05 = 6: the lower from 0 to 6, the upper from 10 to 4, so they
    // end 2 past each other.
    workspace.dragEmissionRange(ClosedRange{0, 10}, Pane::emission, 120, 120);
    // NL = 6, NU = 4, t = (10 − 0.01) / (10 + 2).
    const double first = 6 * (10 - 0.01) / 12;
    const ClosedRange range = workspace.intensity(Pane::emission).emission;
    EXPECT_NEAR(range.lower, first, 1e-12);
    EXPECT_NEAR(range.upper, first + 0.01, 1e-12);
}

TEST_F(Windows, EmissionWindowLimit)
{
    usePreferences([](StationConfiguration &station) { station.suvMax = 45; });
    Workspace workspace;
    EXPECT_EQ(workspace.emissionWindowLimit(), 45.0f); // no emission volume: SUVbw
    EXPECT_EQ(workspace.emissionDisplayUnit(), QStringLiteral("SUVbw"));
    workspace.nuclear.set(counts({0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(workspace.emissionDisplayUnit(), QStringLiteral("counts"));
    // The preferred SUV maximum of 45 does not apply to counts, so the limit falls back to 30.
    EXPECT_EQ(workspace.emissionWindowLimit(), 30.0f);
    workspace.views().synchronized.set(false);
    // A stored range beyond the limit raises it, even on a pane other than the one in focus, so
    // the window bar can show the whole range.
    workspace.setEmissionRange(ClosedRange{0, 75}, Pane::mip, false);
    EXPECT_EQ(workspace.emissionWindowLimit(), 75.0f);
}

TEST_F(Windows, ScanLinkedRowsShareOneEmissionScale)
{
    Workspace primary;
    auto current = addRow(primary, 0);
    auto prior = addRow(primary, 4);
    current->nuclear.set(counts({0, 0, 0, 0, 0, 0, 0, 1}));
    prior->nuclear.set(counts({0, 0, 0, 0, 0, 0, 0, 1}));
    // Before the rows are linked, this limit of 900 must not affect `current`, which stays at 30.
    prior->nativeWindowLimit = 900;
    EXPECT_EQ(current->emissionWindowLimit(), 30.0f);
    // Setting an offset links the rows, and the larger limit of the two then holds for both.
    primary.rows().scanOffset.set(12.5f);
    EXPECT_EQ(current->emissionWindowLimit(), 900.0f);
    // A row in another unit has no common scale with counts, so it drops out and `current` returns
    // to its own 30.
    prior->nuclear.set(makeVolume({.modality = QStringLiteral("PT"), .unit = QStringLiteral("BQML")}));
    EXPECT_EQ(current->emissionWindowLimit(), 30.0f);
}

TEST_F(Windows, WindowTargetOfAPane)
{
    Workspace workspace;
    EXPECT_EQ(workspace.windowTarget(Pane::fused), std::nullopt);
    EXPECT_EQ(workspace.windowTarget(Pane::anatomy), std::nullopt);
    workspace.nuclear.set(petSUV());
    // With the emission volume alone the fused pane has just one thing to adjust, whatever
    // `fusedWindowTarget` says.
    EXPECT_EQ(workspace.windowTarget(Pane::fused), WindowTarget::emission);
    EXPECT_EQ(workspace.windowTarget(Pane::anatomy), std::nullopt);
    workspace.anatomy.set(ct());
    // With both volumes loaded the stored choice decides for the fused pane; the other two keep
    // the target of their own volume.
    workspace.fusedWindowTarget.set(WindowTarget::emission);
    EXPECT_EQ(workspace.windowTarget(Pane::fused), WindowTarget::emission);
    EXPECT_EQ(workspace.windowTarget(Pane::anatomy), WindowTarget::anatomy);
    EXPECT_EQ(workspace.windowTarget(Pane::emission), WindowTarget::emission);
    // The stored choice still says emission, but without that volume the fused pane has to fall
    // back to the anatomy.
    workspace.nuclear.set(nullptr);
    EXPECT_EQ(workspace.windowTarget(Pane::fused), WindowTarget::anatomy);
    EXPECT_EQ(workspace.windowTarget(Pane::emission), std::nullopt);
}

TEST_F(Windows, FocusedEmissionUpper)
{
    Workspace workspace;
    workspace.focus(Pane::mip);
    // The range is stored for `mip` alone, so the answer 6.5 shows that the focused pane is read;
    // the other panes would give the default 10.
    workspace.windows.set({{Pane::mip, PaneIntensity{AnatomicalWindow(), {1, 6.5}}}});
    EXPECT_EQ(workspace.focusedEmissionUpper(), 6.5f);
}

} // namespace
