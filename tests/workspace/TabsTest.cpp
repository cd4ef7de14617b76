/*
 * Checks the two extra tabs a workspace can open from its focused pane: an export tab and an
 * oblique tab. Both are workspaces themselves, held by shared pointer, so the tests tell reuse
 * from a new tab by comparing pointers. What a tab receives depends on the pane focused before the
 * call, on which volumes share a frame, and on the source workspace's view and marks. The last
 * tests follow the choice of a thin CT for the oblique tab and the link that keeps its metal
 * reduction in step with the thick one.
 */
#include "workspace/Workspace.h"

#include "mar/MetalReduction.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class Tabs : public WorkspaceTest
{
};

// A box of 1 × 1 mm pixels whose slice spacing is the thickness. With the defaults it has 8 × 8 ×
// 8 voxels and belongs to study S, the study petOn uses too, so that the frame alone decides
// whether the two go together.
std::shared_ptr<Volume> ctOn(const QString &frame, float thickness = 3, const QString &study = QStringLiteral("S"),
                             std::array<std::int64_t, 3> size = {8, 8, 8}, Vec3 origin = {})
{
    return box({.frame = frame, .size = size, .spacing = {1, 1, thickness}, .origin = origin, .depths = {},
                .study = study});
}

std::shared_ptr<Volume> petOn(const QString &frame)
{
    return box({.modality = QStringLiteral("PT"), .frame = frame, .depths = {}, .study = QStringLiteral("S")});
}

// A window's workspace showing a pair, focused on a pane.
void showPair(Workspace &workspace, const std::shared_ptr<Volume> &anatomy, const std::shared_ptr<Volume> &emission,
              Pane focused)
{
    // The volumes are listed before the pair is loaded, and the focus is set last, since it
    // decides what a tab opened afterwards will show. The position is the centre of the CT, or of
    // the PET when there is no CT, so one of the two must be given.
    workspace.volumes.set({anatomy, emission});
    workspace.studies().loadVolumes(anatomy, emission, (anatomy ? anatomy : emission)->center());
    workspace.focus(focused);
}

TEST_F(Tabs, ExportReusesTheTabOfTheSamePaneRoleAndVolumes)
{
    Workspace workspace;
    showPair(workspace, ctOn(QStringLiteral("1")), petOn(QStringLiteral("1")), Pane::fused);
    workspace.tabs().openExportTab(workspace);
    // Holding the pointer keeps the first tab alive through the test. A later tab therefore cannot
    // sit at the same address and pass for it.
    const std::shared_ptr<Workspace> first = workspace.tabs().exportTab();
    ASSERT_TRUE(first);
    EXPECT_TRUE(workspace.tabs().showingExport());
    EXPECT_FALSE(workspace.tabs().showingObliqueTab());
    EXPECT_TRUE(first->tabs().isBatchPreview);
    EXPECT_EQ(first->rows().gridLayout(), GridLayout::mpr);
    EXPECT_FALSE(first->referenceLines());
    EXPECT_EQ(first->focusedPane(), Pane::axial);
    // The export has notes of its own, while the oblique tab shares those of the window.
    EXPECT_NE(first->marks().patientNotes, workspace.marks().patientNotes);

    // Closing only hides the export. The tab stays, and with pane role and volumes unchanged the
    // next call shows it again.
    workspace.tabs().closeExport(false);
    workspace.tabs().openExportTab(workspace);
    EXPECT_EQ(workspace.tabs().exportTab(), first);
    EXPECT_TRUE(workspace.tabs().showingExport());

    // The same volumes from another pane role need a new tab. From the CT pane the emission has no
    // weight, hence an alpha of 0.
    workspace.focus(Pane::anatomy);
    workspace.tabs().openExportTab(workspace);
    ASSERT_TRUE(workspace.tabs().exportTab());
    EXPECT_NE(workspace.tabs().exportTab(), first);
    EXPECT_EQ(workspace.tabs().exportTab()->tabs().batchSourceRole, std::optional<Pane>(Pane::anatomy));
    EXPECT_FLOAT_EQ(workspace.tabs().exportTab()->alpha(), 0.0f);
}

TEST_F(Tabs, ExportKeepsTheVolumesThePaneRoleCanShowTogether)
{
    struct Case {
        const char *name;
        QString emissionFrame;
        Pane focused;
        bool keepsAnatomy;
        bool keepsEmission;
        float weight;
    };
    // In different frames the volume that does not belong to the pane's role is dropped. In one
    // frame both stay, and the weight alone hides the CT: 1 shows the PET, 0 the CT.
    const Case cases[] = {
        {"PET Only, other frame", QStringLiteral("2"), Pane::emission, false, true, 1},
        {"PET Only, one frame", QStringLiteral("1"), Pane::emission, true, true, 1},
        {"CT Only, other frame", QStringLiteral("2"), Pane::anatomy, true, false, 0},
    };
    for (const Case &test : cases) {
        Workspace workspace;
        const auto anatomy = ctOn(QStringLiteral("1"));
        const auto emission = petOn(test.emissionFrame);
        showPair(workspace, anatomy, emission, test.focused);
        // A value that is neither 0 nor 1, so the expected weights must come from the pane role
        // and cannot be a copy of the window's alpha.
        workspace.alpha.set(0.3f);
        workspace.tabs().openExportTab(workspace);
        const std::shared_ptr<Workspace> tab = workspace.tabs().exportTab();
        ASSERT_TRUE(tab) << test.name;
        EXPECT_EQ(tab->anatomy(), test.keepsAnatomy ? anatomy : nullptr) << test.name;
        EXPECT_EQ(tab->nuclear(), test.keepsEmission ? emission : nullptr) << test.name;
        EXPECT_FLOAT_EQ(tab->alpha(), test.weight) << test.name;
    }
}

TEST_F(Tabs, ExportShowsTheNotedMarksOfItsVolumesOnceAndNumbersOn)
{
    Workspace workspace;
    const auto anatomy = ctOn(QStringLiteral("1"));
    const auto emission = petOn(QStringLiteral("1"));
    showPair(workspace, anatomy, emission, Pane::fused);

    // Marks are matched to the tab by the volume they were made on. Two of them name the PET that
    // is shown, the third a random id that no volume here has.
    ImageMeasurement elsewhere;
    elsewhere.emissionSourceID = emission->id;
    elsewhere.number = 7;
    elsewhere.seriesNumber = 2;
    ImageMeasurement own;
    own.emissionSourceID = emission->id;
    own.number = 3;
    own.seriesNumber = 5;
    ImageMeasurement unrelated;
    unrelated.emissionSourceID = QUuid::createUuid();
    unrelated.number = 40;
    // A row of the window noted one mark; the workspace lists its own.
    const std::shared_ptr<Workspace> row = addRow(workspace, 1);
    // The row also holds the unrelated mark, so taking over the row's list unfiltered would fail
    // the test.
    row->marks().measurements.set({elsewhere, unrelated});
    workspace.marks().measurements.set({own});

    workspace.tabs().openExportTab(workspace);
    const std::shared_ptr<Workspace> tab = workspace.tabs().exportTab();
    ASSERT_TRUE(tab);
    std::vector<QUuid> shown;
    for (const ImageMeasurement &mark : tab->marks().measurements())
        shown.push_back(mark.id);
    // The workspace's own mark comes first, then the one from the row.
    EXPECT_EQ(shown, (std::vector<QUuid>{own.id, elsewhere.id}));
    // Numbering goes on after the highest number taken over: 3 and 7 give 8. The 40 of the
    // unrelated mark must not count.
    EXPECT_EQ(tab->marks().nextMeasurementNumber, 8);
    // The name counter holds the highest series number in use, not the next one: 5 and 2 give 5.
    // Both marks have the default tool and thus share one prefix.
    EXPECT_EQ(tab->marks().nameCounters[labelPrefix(own.tool)], 5);
}

TEST_F(Tabs, ExportOverTheObliqueTabOpensAndClosesThere)
{
    Workspace workspace;
    showPair(workspace, ctOn(QStringLiteral("1")), petOn(QStringLiteral("1")), Pane::fused);
    workspace.tabs().openObliqueSession();
    const std::shared_ptr<Workspace> oblique = workspace.tabs().obliqueTab();
    ASSERT_TRUE(oblique);
    EXPECT_TRUE(oblique->tabs().isObliqueSession);
    EXPECT_TRUE(workspace.tabs().showingObliqueTab());
    // The sagittal focus is set so that the export can be seen to take it over, where an export of
    // the window starts on the axial pane.
    oblique->focus(Pane::sagittal);

    // The call goes to the window's tabs, but the source is the oblique workspace. The export is
    // therefore kept by the oblique tab, and the window's own export stays unset.
    workspace.tabs().openExportTab(*oblique);
    const std::shared_ptr<Workspace> over = oblique->tabs().exportOverOblique();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->tabs().obliqueExportHost.data(), oblique.get());
    EXPECT_EQ(over->focusedPane(), Pane::sagittal);
    EXPECT_FALSE(workspace.tabs().exportTab());
    EXPECT_FALSE(workspace.tabs().showingExport());
    EXPECT_TRUE(workspace.tabs().showingObliqueTab());

    // A second call for the same source closes the export over the oblique tab, whereas an export
    // of the window is shown again.
    workspace.tabs().openExportTab(*oblique);
    EXPECT_FALSE(oblique->tabs().exportOverOblique());

    // An export tab never opens another one.
    workspace.tabs().openExportTab(*over);
    EXPECT_FALSE(workspace.tabs().exportTab());
}

TEST_F(Tabs, ClosingTheExportReturnsToTheObliqueTabOnlyWhenThereIsOne)
{
    Workspace workspace;
    showPair(workspace, ctOn(QStringLiteral("1")), petOn(QStringLiteral("1")), Pane::fused);
    workspace.tabs().openExportTab(workspace);
    // The argument asks to go back to the oblique tab. None has been opened yet, so the window
    // shows neither tab, though the export itself is kept.
    workspace.tabs().closeExport(true);
    EXPECT_FALSE(workspace.tabs().showingExport());
    EXPECT_FALSE(workspace.tabs().showingObliqueTab());
    EXPECT_TRUE(workspace.tabs().exportTab());

    // Now there is an oblique tab. Opening the export hides it without discarding it, and closing
    // with true brings it back.
    workspace.tabs().openObliqueSession();
    workspace.tabs().openExportTab(workspace);
    EXPECT_FALSE(workspace.tabs().showingObliqueTab());
    workspace.tabs().closeExport(true);
    EXPECT_TRUE(workspace.tabs().showingObliqueTab());

    // Unlike closing an export, this discards the tab.
    workspace.tabs().closeObliqueSession();
    EXPECT_FALSE(workspace.tabs().showingObliqueTab());
    EXPECT_FALSE(workspace.tabs().obliqueTab());
}

TEST_F(Tabs, ObliqueTabIsReusedForTheSameVolumesAndCopiesTheView)
{
    Workspace workspace;
    const auto anatomy = ctOn(QStringLiteral("1"));
    const auto emission = petOn(QStringLiteral("1"));
    // The PET pane has the focus, so the oblique tab takes the PET alone and leaves the CT out,
    // although both share a frame.
    showPair(workspace, anatomy, emission, Pane::emission);
    // Set before the tab opens, so that the copied threshold can be recognised in it.
    workspace.marks().threshold.set(3.5f);
    workspace.tabs().openObliqueSession();
    const std::shared_ptr<Workspace> oblique = workspace.tabs().obliqueTab();
    ASSERT_TRUE(oblique);
    EXPECT_EQ(oblique->anatomy(), nullptr);
    EXPECT_EQ(oblique->nuclear(), emission);
    EXPECT_EQ(oblique->marks().patientNotes, workspace.marks().patientNotes);
    EXPECT_EQ(oblique->rows().preset(), (PaneGridPreset{1, 3, false}));
    EXPECT_EQ(oblique->focusedPane(), Pane::axial);
    EXPECT_FALSE(oblique->views().synchronized());
    EXPECT_FLOAT_EQ(oblique->marks().threshold(), 3.5f);
    EXPECT_EQ(oblique->palettes().standard, Palette::inverse);

    // Closing and opening again gives a new tab, while a second call with the tab still open keeps
    // it. The first tab is held by its pointer, so the comparison of addresses is reliable.
    workspace.tabs().closeObliqueSession();
    workspace.tabs().openObliqueSession();
    const std::shared_ptr<Workspace> again = workspace.tabs().obliqueTab();
    workspace.tabs().openObliqueSession();
    EXPECT_EQ(workspace.tabs().obliqueTab(), again);
    EXPECT_NE(again, oblique);

    // The CT pane asks for other volumes than the open PET tab has, so that tab is replaced and
    // not reused.
    workspace.focus(Pane::anatomy);
    workspace.tabs().openObliqueSession();
    EXPECT_NE(workspace.tabs().obliqueTab(), again);
    EXPECT_EQ(workspace.tabs().obliqueTab()->anatomy(), anatomy);
    // The CT alone may take the PET of its frame as fusion.
    EXPECT_EQ(workspace.tabs().obliqueTab()->tabs().obliqueFusionCandidate, emission);
}

TEST_F(Tabs, ObliqueCTAloneOffersTheLinkableEmissionOfItsStudy)
{
    const auto anatomy = ctOn(QStringLiteral("1"));
    const auto ofStudy = petOn(QStringLiteral("1"));
    // One PET shares the frame but not the study, the next the study but not the frame. Either
    // condition alone must not be enough to offer a PET for fusion.
    auto otherStudy = box({.modality = QStringLiteral("PT"), .frame = QStringLiteral("1"), .size = {8, 8, 12},
                           .depths = {}, .study = QStringLiteral("T")});
    auto otherFrame = box({.modality = QStringLiteral("PT"), .frame = QStringLiteral("2"), .size = {8, 8, 12},
                           .depths = {}, .study = QStringLiteral("S")});
    struct Case {
        const char *name;
        std::vector<std::shared_ptr<Volume>> emission;
        std::shared_ptr<Volume> expected;
    };
    // The matching PET is listed last, so picking simply the first PET would fail.
    const Case cases[] = {
        {"of its study and frame", {otherStudy, otherFrame, ofStudy}, ofStudy},
        {"none that links", {otherStudy, otherFrame}, nullptr},
    };
    for (const Case &test : cases) {
        Workspace workspace;
        std::vector<std::shared_ptr<Volume>> all{anatomy};
        all.insert(all.end(), test.emission.begin(), test.emission.end());
        workspace.volumes.set(all);
        // No emission is loaded. The candidate has to be found among the workspace's volumes.
        workspace.studies().loadVolumes(anatomy, nullptr, anatomy->center());
        workspace.focus(Pane::anatomy);
        workspace.tabs().openObliqueSession();
        ASSERT_TRUE(workspace.tabs().obliqueTab()) << test.name;
        EXPECT_EQ(workspace.tabs().obliqueTab()->tabs().obliqueFusionCandidate, test.expected) << test.name;
    }
}

TEST_F(Tabs, ThinSliceCTComesFromTheSameAcquisitionStudyAndFrame)
{
    usePreferences([](StationConfiguration &station) { station.thinCT = true; });
    // The thick CT spans z −12 … 12; a thin one must cover −10.8 … 10.8.
    const auto thick = ctOn(QStringLiteral("1"), 3, QStringLiteral("S"), {8, 8, 8}, {0, 0, -10.5f});
    // 22 slices of 1 mm with the first centre at −10.5 span −11 … 11, which covers the required
    // range.
    const auto covering = ctOn(QStringLiteral("1"), 1, QStringLiteral("S"), {8, 8, 22}, {0, 0, -10.5f});
    const auto otherStudy = ctOn(QStringLiteral("1"), 1, QStringLiteral("T"), {8, 8, 22}, {0, 0, -10.5f});
    const auto otherFrame = ctOn(QStringLiteral("2"), 1, QStringLiteral("S"), {8, 8, 22}, {0, 0, -10.5f});
    // 20 slices of 1 mm from −9.5 span only −10 … 10 and miss 10.8 at both ends.
    const auto tooShort = ctOn(QStringLiteral("1"), 1, QStringLiteral("S"), {8, 8, 20}, {0, 0, -9.5f});
    // 12 slices of 2 mm from −11 span −12 … 12. The range is covered, so the thickness is the one
    // thing that rules this CT out.
    const auto thickToo = ctOn(QStringLiteral("1"), 2, QStringLiteral("S"), {8, 8, 12}, {0, 0, -11});

    struct Case {
        const char *name;
        std::vector<std::shared_ptr<Volume>> acquisition;
        std::shared_ptr<Volume> expected;
    };
    // When no candidate fits, the result is the thick CT itself, not null. The last case surrounds
    // the fitting CT with others to show that they are passed over.
    const Case cases[] = {
        {"a covering thin CT", {thick, covering}, covering},
        {"another study", {thick, otherStudy}, thick},
        {"another frame", {thick, otherFrame}, thick},
        {"short of the pulled corners", {thick, tooShort}, thick},
        {"thicker than 1.5 mm", {thick, thickToo}, thick},
        {"the first that fits", {thick, otherFrame, covering, otherStudy}, covering},
    };
    for (const Case &test : cases) {
        Workspace workspace;
        BrowserStudy study;
        study.id = QStringLiteral("S");
        BrowserAcquisition acquisition;
        acquisition.id = QStringLiteral("a");
        acquisition.volumes = test.acquisition;
        study.acquisitions = {acquisition};
        // A thin CT of another acquisition is never used.
        BrowserAcquisition later;
        later.id = QStringLiteral("b");
        // This CT would fit in each case above. That the thick one is still expected in four of
        // them shows that the search stays within the thick CT's own acquisition.
        later.volumes = {covering};
        study.acquisitions.push_back(later);
        workspace.studies().browserStudies.set({study});
        EXPECT_EQ(workspace.tabs().thinSliceCT(thick), test.expected) << test.name;
    }

    {
        // Held by no acquisition: the workspace's volumes are the candidates.
        Workspace workspace;
        workspace.volumes.set({thick, covering});
        EXPECT_EQ(workspace.tabs().thinSliceCT(thick), covering);
        // Changed while the workspace exists: the same volumes now give back the thick CT, so the
        // preference is read when the function is called.
        usePreferences([](StationConfiguration &station) { station.thinCT = false; });
        EXPECT_EQ(workspace.tabs().thinSliceCT(thick), thick);
    }
}

TEST_F(Tabs, ObliqueTabShowsTheThinCTAndMirrorsItsMetalReduction)
{
    usePreferences([](StationConfiguration &station) { station.thinCT = true; });
    const auto thick = ctOn(QStringLiteral("1"), 3, QStringLiteral("S"), {8, 8, 8}, {0, 0, -10.5f});
    const auto thin = ctOn(QStringLiteral("1"), 1, QStringLiteral("S"), {8, 8, 22}, {0, 0, -10.5f});
    Workspace workspace;
    workspace.volumes.set({thick, thin});
    workspace.studies().loadVolumes(thick, nullptr, thick->center());
    workspace.focus(Pane::anatomy);

    workspace.tabs().openObliqueSession();
    const std::shared_ptr<Workspace> oblique = workspace.tabs().obliqueTab();
    ASSERT_TRUE(oblique);
    // The thick CT was loaded and focused, but the tab shows the thin one in its place. It still
    // refers to the thick CT through a weak pointer, which has to be locked to compare it.
    ASSERT_EQ(oblique->anatomy(), thin);
    EXPECT_EQ(oblique->linkedMARSource.lock(), thick);

    // Set on the thick CT and read from the thin one, then switched off on the thin CT and read
    // from the thick one. The link must carry changes both ways.
    metalReductionOf(*thick).select(true, MARStrength::high, thick);
    EXPECT_TRUE(metalReductionOf(*thin).enabled());
    EXPECT_EQ(metalReductionOf(*thin).strength(), MARStrength::high);
    metalReductionOf(*thin).select(false, MARStrength::high, thin);
    EXPECT_FALSE(metalReductionOf(*thick).enabled());
}

} // namespace
