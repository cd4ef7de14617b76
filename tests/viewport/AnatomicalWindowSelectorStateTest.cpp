/*
 * Checks the state behind a window selector: which pane it acts on for a given focus, which CT or
 * MR windows it offers there, how it names the current one and how it applies a new one. Tests
 * build a workspace, mostly focus a pane, and put the selector state over that workspace and the
 * fixture's preset library. The state reads the workspace at each call, so it follows focus and
 * window changes made after it was built. The popover is driven in order: open, then manage or
 * edit, then choose, apply or dismiss.
 */
#include "viewport/AnatomicalWindowSelectorState.h"

#include "pane/CTWindowLibrary.h"
#include "platform/UserDefaults.h"
#include "viewport/WindowControlsFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace windowcontrolstest;

class AnatomicalSelector : public ::testing::Test
{
protected:
    void SetUp() override { usePreferences(); }

    // Declaration order matters: the folder must exist before the defaults take a path in it, and
    // the defaults before the library that is given them. Destruction runs in reverse, so the
    // folder goes last. Each test gets its own fixture, so a preset saved in one is not in the
    // file of another.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.ini"))};
    CTWindowLibrary library{defaults, [] { return true; }};
};

std::shared_ptr<Volume> mr()
{
    return makeVolume(QStringLiteral("MR"), QString(), VolumeWindow{1200, 600});
}

TEST_F(AnatomicalSelector, PanesWithoutAnatomyOfTheirOwnActOnCTOnly)
{
    Scene workspace = petCT();
    const AnatomicalWindowSelectorState state(*workspace, library);
    struct Case {
        Pane focused;
        Pane target;
    };
    // One state object serves all four cases, so the target must be worked out from the focus at
    // the time of the call, not at construction.
    for (const Case c : {Case{Pane::emission, Pane::anatomy}, Case{Pane::mip, Pane::anatomy},
                         Case{Pane::fused, Pane::fused}, Case{Pane::coronal, Pane::coronal}}) {
        workspace->focus(c.focused);
        EXPECT_EQ(state.targetPane(), c.target) << rawValue(c.focused).toStdString();
    }

    // The value shows, and a preset changes, the window of "CT Only".
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 2000, 300);
    workspace->focus(Pane::emission);
    // The window was applied to the anatomy pane without a name, so "Bone" is found by its
    // numbers, 2000 and 300, and read from the target pane rather than the focused one.
    EXPECT_EQ(state.value(), QStringLiteral("Bone"));
    AnatomicalWindowSelectorState acting(*workspace, library);
    acting.open();
    acting.choosePreset(CTWindowPreset::standard()[1]);
    // The preset lands on the anatomy pane although the emission pane has the focus; the emission
    // pane's own window reads 400, 40.
    EXPECT_EQ(workspace->intensity(Pane::anatomy).window(), (Vec2{1500, -600}));
    EXPECT_EQ(workspace->intensity(Pane::emission).window(), (Vec2{400, 40}));
    EXPECT_FALSE(acting.isOpen());
}

TEST_F(AnatomicalSelector, CTOffersBuiltInsThenSavedAndNamesTheMatch)
{
    library.save(QStringLiteral("Wide"), Vec2{400, 40});
    Scene workspace = petCT();
    workspace->focus(Pane::anatomy);
    const AnatomicalWindowSelectorState state(*workspace, library);
    const std::vector<CTWindowPreset> presets = state.presets();
    // Seven built-ins and the one saved above. The count is asserted because indexes 6 and 7 are
    // read next.
    ASSERT_EQ(presets.size(), 8u);
    EXPECT_EQ(presets[6].name, QStringLiteral("Vascular"));
    EXPECT_EQ(presets[7].name, QStringLiteral("Wide"));
    EXPECT_EQ(state.title(), QStringLiteral("CT Window"));
    EXPECT_TRUE(state.isEnabled());
    EXPECT_TRUE(state.offersManage());
    EXPECT_TRUE(state.editorCanSave());

    EXPECT_EQ(state.value(), QStringLiteral("Soft Tissue"));
    // "Wide" was saved as 400, 40, the usual soft tissue numbers, so the numbers alone cannot tell
    // the two apart; the name passed here decides.
    workspace->applyCTWindow(Pane::anatomy, QStringLiteral("Wide"), 400, 40);
    EXPECT_EQ(state.value(), QStringLiteral("Wide"));
    // No name and no preset with these numbers gives "Custom", while the editor still gets the
    // exact values.
    workspace->applyCTWindow(Pane::anatomy, std::nullopt, 333, 33);
    EXPECT_EQ(state.value(), QStringLiteral("Custom"));
    EXPECT_EQ(state.editorCurrent(), (Vec2{333, 33}));
}

TEST_F(AnatomicalSelector, MROffersItsOwnWindowAndSoftTissueOnly)
{
    Scene workspace = scene(mr(), nullptr);
    workspace->focus(Pane::anatomy);
    AnatomicalWindowSelectorState state(*workspace, library);
    const std::vector<CTWindowPreset> presets = state.presets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0], (CTWindowPreset{QStringLiteral("DICOM"), Vec2{1200, 600}}));
    EXPECT_EQ(presets[1], (CTWindowPreset{QStringLiteral("MR soft tissue"), Vec2{800, 400}}));
    EXPECT_EQ(state.title(), QStringLiteral("MR Window"));
    EXPECT_FALSE(state.offersManage());
    EXPECT_FALSE(state.editorCanSave());
    EXPECT_EQ(state.value(), QStringLiteral("Custom"));

    state.open();
    // Without the manage offer this call has no effect: it must not open the editor either. A
    // custom window can still be typed.
    state.startManaging();
    EXPECT_FALSE(state.isManaging());
    EXPECT_FALSE(state.isEditing());
    state.startCustom();
    EXPECT_TRUE(state.isEditing());
    // A typed window without a name is shown by the first preset it equals.
    state.applyEdited(Vec2{800, 400}, std::nullopt);
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(state.value(), QStringLiteral("MR soft tissue"));
    // The name shown is looked up from the numbers and is not written back to the setting.
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting.presetName, std::nullopt);
}

TEST_F(AnatomicalSelector, WithoutAnatomyTheValueIsADashAndTheControlIsOff)
{
    Scene workspace = scene(nullptr, petSUV());
    const AnatomicalWindowSelectorState state(*workspace, library);
    // With only an emission volume there is no window to name, and the title falls back to the CT
    // wording.
    EXPECT_EQ(state.value(), QStringLiteral("\u2014"));
    EXPECT_EQ(state.title(), QStringLiteral("CT Window"));
    EXPECT_FALSE(state.isEnabled());
    EXPECT_FALSE(state.editorCanSave());
}

TEST_F(AnatomicalSelector, PopoverOpensOnTheMenuAndKeepsTheEditorChoiceWhenDismissed)
{
    Scene workspace = petCT();
    workspace->focus(Pane::anatomy);
    AnatomicalWindowSelectorState state(*workspace, library);
    EXPECT_TRUE(state.tipEnabled());
    state.open();
    EXPECT_TRUE(state.isOpen());
    EXPECT_FALSE(state.tipEnabled());
    EXPECT_FALSE(state.isEditing());

    state.startManaging();
    EXPECT_TRUE(state.isManaging());
    EXPECT_TRUE(state.isEditing());
    // Dismissing closes the popover but leaves both editor flags as they were; the next open
    // resets them and starts on the menu.
    state.dismiss();
    EXPECT_FALSE(state.isOpen());
    EXPECT_TRUE(state.tipEnabled());
    EXPECT_TRUE(state.isEditing());
    EXPECT_TRUE(state.isManaging());

    state.open();
    EXPECT_FALSE(state.isEditing());
    EXPECT_FALSE(state.isManaging());
    state.startCustom();
    EXPECT_TRUE(state.isEditing());
    EXPECT_FALSE(state.isManaging());
    // Applying with a name stores the window and the name together, and closes the popover.
    state.applyEdited(Vec2{555, 55}, QStringLiteral("Mine"));
    EXPECT_FALSE(state.isOpen());
    EXPECT_EQ(workspace->intensity(Pane::anatomy).anatomicalSetting,
              (AnatomicalWindow{Vec2{555, 55}, QStringLiteral("Mine")}));
}

} // namespace
