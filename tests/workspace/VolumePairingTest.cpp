/*
 * Checks how the study browser picks an anatomy and an emission volume, where the cursor goes,
 * which notice appears and which panes or windows result. `hold` fills a workspace with one
 * grouped study for `pairVolumes`, which chooses by rank, acquisition, frame and overlap. Other
 * tests bypass that choice with `loadVolumes` or `fuseVolume`, or lay out MR sequences with
 * `chooseInitialLayout`. Results are read back from `anatomy`, `nuclear`, `pairingNotice` and the
 * view state.
 */
#include "workspace/Workspace.h"

#include "pane/CTWindowPreset.h"
#include "workspace/StudyFixture.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace workspacetest;

class VolumePairing : public WorkspaceTest
{
};

// Differs from the frame that `scan` gives by default, so fusing a volume with this frame onto a
// default one counts as unverified.
const QString foreignFrame = QStringLiteral("9.9.9");

// The modality is overwritten after the spec is copied, so callers cannot end up with another one
// by accident.
std::shared_ptr<Volume> pet(ScanSpec spec = {})
{
    spec.modality = QStringLiteral("PT");
    return scan(spec);
}

// A workspace whose browser holds the volumes as one study, grouped into
// acquisitions by their times.
void hold(Workspace &workspace, const std::vector<std::shared_ptr<Volume>> &volumes)
{
    // `group` must run after the volumes are assigned, since it sorts them into acquisitions. The
    // workspace then needs the volumes in two places: in the browser's study and in its own list.
    BrowserStudy study;
    study.id = QStringLiteral("1.2.840.10");
    study.volumes = volumes;
    study.group();
    workspace.studies().browserStudies.set({study});
    workspace.volumes.set(volumes);
}

TEST_F(VolumePairing, CandidateOrderDecidesByTheFirstRuleThatDiffers)
{
    struct Case {
        const char *name;
        std::shared_ptr<Volume> first;
        std::shared_ptr<Volume> second;
    };
    // Where it can, a case sets a later rule against the one it tests. In the third, the corrected
    // PT has side 2 and loses on size to side 4, yet must come first; in the fourth, scatter
    // correction likewise outweighs the larger side.
    const Case cases[] = {
        {"more slices first, whatever the modality", scan({.modality = QStringLiteral("PT"), .slices = 300}),
         scan({.slices = 120})},
        {"CT before PT at equal slices", scan({}), pet()},
        {"attenuation corrected PT before a larger one without",
         pet({.side = 2, .corrections = {QStringLiteral("ATTN")}}), pet({.side = 4})},
        {"scatter decides between two corrected PT",
         pet({.corrections = {QStringLiteral("ATTN"), QStringLiteral("SCAT")}}),
         pet({.side = 4, .corrections = {QStringLiteral("ATTN")}})},
        {"larger PT without corrections", pet({.side = 4}), pet({})},
        {"larger CT", scan({.side = 4}), scan({})},
    };
    // Both directions are checked, because a comparison that said true for either order would pass
    // the first line alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(StudyBrowserState::ranksBefore(*c.first, *c.second));
        EXPECT_FALSE(StudyBrowserState::ranksBefore(*c.second, *c.first));
    }
    // Neither may precede the other: a comparison for a standard sort must be a strict ordering,
    // and answering true for equals would make the sort undefined.
    const auto a = scan({});
    const auto b = scan({});
    EXPECT_FALSE(StudyBrowserState::ranksBefore(*a, *b)) << "equal volumes are not ordered";
    EXPECT_FALSE(StudyBrowserState::ranksBefore(*b, *a));
}

TEST_F(VolumePairing, PairsTheLongestAnatomyWithItsEmissionAtTheOverlapCentre)
{
    Workspace workspace;
    // The long CT comes last in the list and the short one first, so picking by list position
    // would fail.
    const auto shortCT = scan({.slices = 2});
    const auto longCT = scan({.slices = 6});
    const auto emission = pet({.slices = 6, .origin = {5, 5, 5}});
    hold(workspace, {shortCT, emission, longCT});
    workspace.studies().pairVolumes();
    EXPECT_EQ(workspace.anatomy(), longCT);
    EXPECT_EQ(workspace.nuclear(), emission);
    EXPECT_EQ(workspace.studies().pairingNotice(), QString());
    // The shifted origin of the emission volume keeps the overlap from being the whole CT. The
    // overlap centre is an optional value and is dereferenced here, so the volumes must overlap.
    EXPECT_EQ(workspace.views().sliceLocation(), *longCT->overlapCenter(*emission));
    EXPECT_EQ(workspace.views().sharedCursor()->point, workspace.views().sliceLocation());
}

TEST_F(VolumePairing, TakesAPairWithinOneAcquisitionWhileOneExists)
{
    Workspace workspace;
    // The first acquisition's CT is the longest, but its PET has no partner
    // there; the second acquisition holds a complete pair.
    const auto earlyCT = scan({.slices = 8, .minute = 480});
    const auto lateCT = scan({.slices = 6, .minute = 900});
    const auto latePET = pet({.slices = 6, .minute = 900});
    hold(workspace, {earlyCT, lateCT, latePET});
    // Guards the premise: minutes 480 and 900 must fall into separate acquisitions, or the
    // expectations below would prove nothing.
    ASSERT_EQ(workspace.studies().browserStudies().front().acquisitions.size(), 2u);
    workspace.studies().pairVolumes();
    EXPECT_EQ(workspace.anatomy(), lateCT);
    EXPECT_EQ(workspace.nuclear(), latePET);

    // Without a same-acquisition pair the second pass pairs across them.
    Workspace across;
    // Now the one CT and the one PET lie 420 minutes apart, and no acquisition holds both.
    const auto otherPET = pet({.slices = 6, .minute = 900});
    hold(across, {earlyCT, otherPET});
    across.studies().pairVolumes();
    EXPECT_EQ(across.anatomy(), earlyCT);
    EXPECT_EQ(across.nuclear(), otherPET);
}

TEST_F(VolumePairing, VolumesThatCannotPairFallBackToTheFirstAnatomyAlone)
{
    struct Case {
        const char *name;
        ScanSpec emission;
    };
    // Each emission volume breaks one condition for pairing: it has too few slices, names no
    // frame, or belongs to another study.
    const Case cases[] = {
        {"single slice", {.modality = QStringLiteral("PT"), .slices = 1}},
        {"empty frame", {.modality = QStringLiteral("PT"), .frame = QString()}},
        {"other study", {.modality = QStringLiteral("PT"), .study = QStringLiteral("4.4")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for each case, so that no emission volume is left over from the previous
        // one.
        Workspace workspace;
        const auto anatomy = scan({});
        hold(workspace, {anatomy, scan(c.emission)});
        workspace.studies().pairVolumes();
        EXPECT_EQ(workspace.anatomy(), anatomy);
        EXPECT_FALSE(workspace.nuclear()) << "no emission volume was shown before";
        EXPECT_EQ(workspace.views().sliceLocation(), anatomy->center());
    }
}

TEST_F(VolumePairing, WorkspaceWithoutVolumesEndsWithNothingShown)
{
    Workspace workspace;
    // The pair is shown but never entered in `workspace.volumes`. Pairing works from that list,
    // finds it empty and must clear both volumes as well as the old notice.
    workspace.studies().loadVolumes(scan({}), pet(), {});
    workspace.studies().pairingNotice.set(QStringLiteral("old"));
    workspace.studies().pairVolumes();
    EXPECT_FALSE(workspace.anatomy());
    EXPECT_FALSE(workspace.nuclear());
    EXPECT_EQ(workspace.studies().pairingNotice(), QString());
}

TEST_F(VolumePairing, ForeignFrameWithoutOverlapWarnsAndCentresOnTheAnatomy)
{
    Workspace workspace;
    const auto anatomy = scan({});
    workspace.studies().loadVolumes(anatomy, nullptr, anatomy->center());
    // At 500 on every axis the volume lies far from the CT, so there is no overlap centre to move
    // to. The cursor stays at the centre of the anatomy, and the notice carries both sentences,
    // one for the frame and one for the overlap.
    const auto far = pet({.frame = foreignFrame, .origin = {500, 500, 500}});
    workspace.studies().fuseVolume(far);
    EXPECT_EQ(workspace.studies().pairingNotice(),
              QStringLiteral("Manual overlay uses stored coordinates. A shared frame of reference is unverified. "
                             "The selected volumes do not overlap."));
    EXPECT_EQ(workspace.anatomy(), anatomy);
    EXPECT_EQ(workspace.nuclear(), far);
    EXPECT_EQ(workspace.views().sliceLocation(), anatomy->center());
}

TEST_F(VolumePairing, FusingChoosesTheCursorAndNoticeByFrameAndOverlap)
{
    {
        // An empty frame always warns, even against an empty one; the cursor
        // stays where both volumes hold it.
        Workspace workspace;
        // Two empty frames are equal as strings, but equality of nothing does not prove a shared
        // frame, hence the notice.
        const auto anatomy = scan({.frame = QString()});
        workspace.studies().loadVolumes(anatomy, nullptr, {5, 5, 5});
        workspace.studies().fuseVolume(pet({.frame = QString()}));
        EXPECT_EQ(workspace.studies().pairingNotice(),
                  QStringLiteral("Manual overlay uses stored coordinates. A shared frame of reference is unverified."));
        EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{5, 5, 5}));
    }
    {
        // A cursor outside the emission volume moves to the overlap centre.
        Workspace workspace;
        const auto anatomy = scan({.slices = 10});
        // The frames match here, so no notice is due; only the position of the cursor is at issue.
        workspace.studies().loadVolumes(anatomy, nullptr, {5, 5, 80});
        const auto emission = pet({.slices = 2});
        workspace.studies().fuseVolume(emission);
        EXPECT_EQ(workspace.studies().pairingNotice(), QString());
        EXPECT_EQ(workspace.views().sliceLocation(), *anatomy->overlapCenter(*emission));
    }
    {
        // Alone, centred on itself, and the focused pane fuses again.
        Workspace workspace;
        workspace.clearedFusion.set({Pane::fused, Pane::mip});
        // The offset of 100 along x keeps this volume's centre away from the start location, so
        // the cursor must really have moved.
        const auto emission = pet({.origin = {100, 0, 0}});
        workspace.studies().fuseVolume(emission);
        EXPECT_EQ(workspace.nuclear(), emission);
        EXPECT_FALSE(workspace.anatomy());
        EXPECT_EQ(workspace.views().sliceLocation(), emission->center());
        EXPECT_EQ(workspace.studies().pairingNotice(), QString());
    }
}

TEST_F(VolumePairing, MRSequencesTakeOneSlotEachInKindOrderAndLocalisersNone)
{
    // Four slices by default make a sequence that deserves a slot; passing 1 makes a localiser.
    const auto mrOf = [](const char *kind, std::int64_t slices = 4) {
        return scan({.modality = QStringLiteral("MR"), .slices = slices, .mrKind = QString::fromLatin1(kind)});
    };
    {
        Workspace workspace;
        const auto dwi = mrOf("DWI");
        const auto t2 = mrOf("T2");
        const auto t1 = mrOf("T1", 6);
        const auto localiser = mrOf("T1", 1);
        // Listed in the order DWI, localiser, T2, T1, but the slots must read T1, T2, DWI. The
        // localiser is dropped although its kind is T1.
        workspace.volumes.set({dwi, localiser, t2, t1});
        workspace.studies().loadVolumes(t1, nullptr, {});
        workspace.studies().chooseInitialLayout();
        EXPECT_EQ(workspace.rows().preset(), (PaneGridPreset{1, 3, false}));
        // Stops the test before `at(0)` to `at(2)` are read from a shorter list.
        ASSERT_EQ(workspace.rows().assignedPanes().size(), 3u);
        EXPECT_EQ(workspace.rows().assignedPanes().at(0)->anatomy(), t1);
        EXPECT_EQ(workspace.rows().assignedPanes().at(1)->anatomy(), t2);
        EXPECT_EQ(workspace.rows().assignedPanes().at(2)->anatomy(), dwi);
        EXPECT_EQ(workspace.rows().activeAssignment(), 0);
        // Slot 1 shows `t2` but stands at the centre of `t1`, the volume the workspace itself had
        // loaded.
        EXPECT_EQ(workspace.rows().assignedPanes().at(1)->views().sliceLocation(), t1->center()) << "shared frame, synchronised";
    }
    {
        Workspace workspace;
        const auto t1 = mrOf("T1");
        const auto flair = mrOf("FLAIR");
        // Four sequences fill the quad grid instead of a single line of three. FLAIR, second in
        // the list, goes to index 2.
        workspace.volumes.set({mrOf("DWI"), flair, mrOf("T2"), t1});
        workspace.studies().loadVolumes(t1, nullptr, {});
        workspace.studies().chooseInitialLayout();
        EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());
        EXPECT_EQ(workspace.rows().assignedPanes().at(2)->anatomy(), flair);
    }
    {
        Workspace workspace;
        const auto flair = mrOf("FLAIR");
        // After the one-slice T1 is dropped a single sequence remains, so no slots are made and
        // the preset stays at the quad.
        workspace.volumes.set({flair, mrOf("T1", 1)});
        workspace.studies().loadVolumes(flair, nullptr, {});
        workspace.studies().chooseInitialLayout();
        EXPECT_TRUE(workspace.rows().assignedPanes().empty()) << "one sequence is not a layout";
        EXPECT_EQ(workspace.rows().preset(), PaneGridPreset::quad());
    }
}

TEST_F(VolumePairing, LoadingTheSamePairAgainKeepsMarksAndWindowsButResetsTheView)
{
    Workspace workspace;
    const auto anatomy = scan({});
    const auto emission = pet();
    workspace.studies().loadVolumes(anatomy, emission, {1, 1, 1});

    // The mark is tied to the anatomy volume, so it stays meaningful while that volume remains
    // loaded.
    ImageMeasurement mark;
    mark.targetVolume = anatomy;
    workspace.marks().measurements.set({mark});
    workspace.setAnatomicalWindow(QStringLiteral("Lung"), Pane::anatomy, true, 1500, -600);
    // From here on every piece of view state gets a value other than its default, so that each
    // reset below can be told from a value that was never set.
    workspace.clearedFusion.set({Pane::fused});
    workspace.views().zoom.set({{Pane::axial, 2.0f}});
    workspace.views().pan.set({{Pane::axial, Vec2{3, 4}}});
    workspace.views().paneRoll.set({{Pane::axial, 0.5f}});
    workspace.views().paneFlips.set({{Pane::axial, Vec2{-1, 1}}});
    workspace.views().yaw.set(20);
    workspace.views().paneLocations.set({{Pane::sagittal, Vec3{1, 2, 3}}});
    workspace.views().cinePane.set(Pane::axial);

    // The same two volume objects with a new location: the choices made for the pair stay, the
    // view starts afresh at {7, 7, 7}.
    workspace.studies().loadVolumes(anatomy, emission, {7, 7, 7});
    EXPECT_EQ(workspace.marks().measurements().size(), 1u);
    EXPECT_EQ(workspace.intensity(Pane::fused).anatomicalSetting.presetName, QStringLiteral("Lung"));
    EXPECT_EQ(workspace.clearedFusion(), std::set<Pane>{Pane::fused});
    EXPECT_TRUE(workspace.views().zoom().empty());
    EXPECT_TRUE(workspace.views().pan().empty());
    EXPECT_TRUE(workspace.views().paneRoll().empty());
    EXPECT_TRUE(workspace.views().paneFlips().empty());
    EXPECT_TRUE(workspace.views().paneLocations().empty());
    EXPECT_EQ(workspace.views().yaw(), 0.0f);
    EXPECT_FALSE(workspace.views().cinePane());
    EXPECT_EQ(workspace.views().sliceLocation(), (Vec3{7, 7, 7}));
    EXPECT_EQ(workspace.views().sharedCursor()->point, (Vec3{7, 7, 7}));

    // Another anatomy is a new pair: marks and fusion marks go.
    workspace.studies().loadVolumes(scan({}), emission, {7, 7, 7});
    EXPECT_TRUE(workspace.marks().measurements().empty());
    EXPECT_TRUE(workspace.clearedFusion().empty());
}

TEST_F(VolumePairing, AnatomyWindowFollowsTheStartupSettings)
{
    // `settings` changes the station preferences before loading. `percentile` says whether the
    // volume also has a percentile window, and `expected` works out the window from the finished
    // volume.
    struct Case {
        const char *name;
        std::function<void(StationConfiguration &)> settings;
        QString modality;
        bool percentile;
        std::optional<QString> presetName;
        std::function<VolumeWindow(const Volume &)> expected;
    };
    // The result of the search is dereferenced without a check, so the standard presets must
    // contain "Lung".
    const auto lung = [] {
        const auto &presets = CTWindowPreset::standard();
        return *std::find_if(presets.begin(), presets.end(),
                             [](const CTWindowPreset &p) { return p.name == QLatin1String("Lung"); });
    }();
    // The percentile window counts only for MR with contrast switched on. The unknown CT preset
    // and the MR without contrast have one too, and must still fall back to the default window.
    const Case cases[] = {
        {"CT preset by name", [](StationConfiguration &c) { c.ctStartup = QStringLiteral("Lung"); },
         QStringLiteral("CT"), false, QStringLiteral("Lung"),
         [&](const Volume &) { return VolumeWindow{lung.window.x, lung.window.y}; }},
        {"unknown CT preset", [](StationConfiguration &c) { c.ctStartup = QStringLiteral("No Such Window"); },
         QStringLiteral("CT"), true, std::nullopt, [](const Volume &v) { return v.defaultWindow; }},
        {"MR with contrast and a percentile window", [](StationConfiguration &c) { c.mrContrast = true; },
         QStringLiteral("MR"), true, std::nullopt, [](const Volume &v) { return *v.percentileWindow; }},
        {"MR without contrast", [](StationConfiguration &c) { c.mrContrast = false; }, QStringLiteral("MR"), true,
         std::nullopt, [](const Volume &v) { return v.defaultWindow; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Preferences are set before the workspace is constructed and the volume loaded, so both
        // see them.
        usePreferences(c.settings);
        const auto volume = scan({.modality = c.modality});
        // {321, 12} and {77, 33} share no number, so a wrong source shows up at once in the
        // comparison.
        volume->defaultWindow = {321, 12};
        if (c.percentile)
            volume->percentileWindow = VolumeWindow{77, 33};
        Workspace workspace;
        // Without synchronisation a window written to one pane does not spread, so all three panes
        // agree only if loading writes to each of them.
        workspace.views().synchronized.set(false);
        workspace.studies().loadVolumes(volume, nullptr, {});
        const VolumeWindow expected = c.expected(*volume);
        for (const Pane pane : {Pane::anatomy, Pane::fused, Pane::sagittal}) {
            const AnatomicalWindow window = workspace.intensity(pane).anatomicalSetting;
            EXPECT_EQ(window.values, (Vec2{expected.width, expected.level})) << rawValue(pane).toStdString();
            EXPECT_EQ(window.presetName, c.presetName);
        }
    }
}

TEST_F(VolumePairing, OnlyAPrimaryMovesTheSharedCursor)
{
    Workspace primary;
    // The row belongs to `primary`. Loading into it moves the row's own location to {3, 3, 3} but
    // must leave the shared cursor unset until the primary loads a volume itself.
    const auto row = addRow(primary, 1);
    const auto volume = scan({});
    row->studies().loadVolumes(volume, nullptr, {3, 3, 3});
    EXPECT_FALSE(primary.views().sharedCursor());
    EXPECT_EQ(row->views().sliceLocation(), (Vec3{3, 3, 3}));
    primary.studies().loadVolumes(volume, nullptr, {4, 4, 4});
    EXPECT_EQ(primary.views().sharedCursor()->point, (Vec3{4, 4, 4}));
}

} // namespace
