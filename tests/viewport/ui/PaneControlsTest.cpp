// The actions of the small controls over a pane, on a real workspace, and
// the play/pause glyph drawn offscreen.

#include "viewport/ui/PaneControls.h"

#include "pane/ui/SlabOptions.h"
#include "viewport/ui/WorkspaceScene.h"
#include "workspace/Workspace.h"

#include <QLayout>

#include <gtest/gtest.h>

namespace {

// Coronal holds the focus at the start, so the first toggle has to move it to axial as well as
// start playback. The second call finds axial already focused and only flips the playing state
// back.
TEST(PaneControlsTest, PlayFocusesThenToggles)
{
    viewporttest::WorkspaceScene scene = viewporttest::petCTScene();
    Workspace &workspace = *scene.model;
    workspace.focus(Pane::coronal);
    ASSERT_FALSE(workspace.views().isPlaying(Pane::axial));
    PaneControls::togglePlayback(workspace, Pane::axial);
    EXPECT_EQ(workspace.focusedPane(), Pane::axial);
    EXPECT_TRUE(workspace.views().isPlaying(Pane::axial));
    PaneControls::togglePlayback(workspace, Pane::axial);
    EXPECT_FALSE(workspace.views().isPlaying(Pane::axial));
}

TEST(PaneControlsTest, FusionToggleDecidesByTheStateWhenBuilt)
{
    viewporttest::WorkspaceScene scene = viewporttest::petCTScene();
    Workspace &workspace = *scene.model;
    ASSERT_TRUE(workspace.showsFusion(Pane::fused));
    // The direction is settled here, not when the action runs. That is why the action is kept and
    // run twice, while the way back needs a second one built from the cleared state.
    const auto clear = PaneControls::fusionToggle(workspace, Pane::fused);
    clear();
    EXPECT_TRUE(workspace.isFusionCleared(Pane::fused));
    clear(); // built while fused: it clears again
    EXPECT_TRUE(workspace.isFusionCleared(Pane::fused));
    PaneControls::fusionToggle(workspace, Pane::fused)();
    EXPECT_FALSE(workspace.isFusionCleared(Pane::fused));

    const auto late = PaneControls::fusionToggle(workspace, Pane::fused);
    // The reference `workspace` dangles after this reset, so from here on only the action may be
    // run.
    scene.model.reset();
    late(); // the workspace is gone: nothing
}

TEST(PaneControlsTest, SlabPopoverEditsThePanesSlabInsetTwelve)
{
    viewporttest::WorkspaceScene scene = viewporttest::petCTScene();
    // The popover comes back as a bare pointer, so the test takes ownership. It is declared after
    // the scene and therefore destroyed before the workspace it edits.
    std::unique_ptr<QWidget> popover(PaneControls::slabPopover(*scene.model, Pane::axial));
    ASSERT_NE(popover->layout(), nullptr);
    EXPECT_EQ(popover->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
    EXPECT_NE(popover->findChild<SlabOptions *>(), nullptr);
}

TEST(PaneControlsTest, APlanWithoutStacksStartsNoExportBoxDrag)
{
    viewporttest::WorkspaceScene scene = viewporttest::petCTScene();
    const Camera camera = viewporttest::sliceCamera(200, 200);
    for (const Pane pane : {Pane::axial, Pane::coronal})
        EXPECT_FALSE(PaneControls::beginBatchDrag(*scene.model, pane, camera, {100, 100}));
}

TEST(PlaybackGlyphTest, PlateAndSymbol)
{
    viewporttest::useDefaultPreferences();
    PlaybackGlyph glyph;
    // The sample points below depend on this size: (2, 11) is the left side at mid height, and the
    // 12 × 12 box from (6, 5) is centred in 24 × 22.
    ASSERT_EQ(glyph.size(), QSize(24, 22));
    const auto draw = [&] {
        QImage image(glyph.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        glyph.render(&image);
        return image;
    };
    const QImage play = draw();
    // Black at 0.65 over white: 89 grey; the rounded corner stays white.
    EXPECT_NEAR(play.pixelColor(2, 11).red(), 89, 6);
    EXPECT_GT(play.pixelColor(0, 0).red(), 200);
    int bright = 0;
    // The plate alone is near 89, so a red value above 200 inside this box can only be the symbol.
    for (int y = 5; y < 17; ++y)
        for (int x = 6; x < 18; ++x)
            bright += play.pixelColor(x, y).red() > 200 ? 1 : 0;
    EXPECT_GT(bright, 10);

    glyph.setPlaying(true);
    EXPECT_NE(draw(), play);
}

} // namespace
