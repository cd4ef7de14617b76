/*
 * Asks the command rules which toolbar commands may run and which count as selected, using
 * CommandContext values filled in by hand. A context has three parts: active holds the volumes and
 * pane state, shown the tool and view state, and windowWorkspace the loading, study and browser
 * state. The tests start from petCt(), empty() or a default context, change a few fields and
 * compare isEnabled, isSelected or slabAvailable with the expected answer. No Workspace is built,
 * so a combination can be tested without the steps that would lead to it.
 */
#include "app/CommandAvailability.h"

#include <gtest/gtest.h>

using namespace CommandAvailability;

namespace {

// A study with a CT and a PET loaded, the fused pane focused.
CommandContext petCt()
{
    CommandContext context;
    context.active.hasPrimaryVolume = true;
    context.active.hasAnatomy = true;
    context.active.hasNuclear = true;
    context.active.focusedPaneHasVolume = true;
    context.windowWorkspace.hasStudies = true;
    return context;
}

CommandContext empty()
{
    // Relies on the member defaults: no volume, no study, no reference series and no load running.
    return {};
}

} // namespace

TEST(CommandAvailability, CommandsThatAreAlwaysAvailable)
{
    for (const WorkCommand command :
         {WorkCommand::layout, WorkCommand::fit, WorkCommand::link, WorkCommand::lines, WorkCommand::zoom,
          WorkCommand::measure, WorkCommand::roi, WorkCommand::reset, WorkCommand::browser,
          WorkCommand::flipVertical}) {
        // The least favourable context, with nothing loaded and a load running. A command enabled
        // here depends on neither.
        CommandContext loading = empty();
        loading.windowWorkspace.loading = true;
        EXPECT_TRUE(isEnabled(command, loading)) << rawValue(command).toStdString();
    }
}

TEST(CommandAvailability, DetectorViewDisablesTheReconstructions)
{
    CommandContext context = petCt();
    context.active.showsDetectorView = true;
    // The list comes from commands(section), so a command added to the reconstruction section is
    // covered without an edit here.
    for (const ToolSection section : allCases<ToolSection>())
        for (const WorkCommand command : commands(section)) {
            if (section == ToolSection::reconstruction)
                EXPECT_FALSE(isEnabled(command, context)) << rawValue(command).toStdString();
        }
    EXPECT_TRUE(isEnabled(WorkCommand::cine, context));
    // The same context without the detector view shows that the refusals above come from that
    // flag.
    EXPECT_TRUE(isEnabled(WorkCommand::orthogonal, petCt()));
    EXPECT_TRUE(isEnabled(WorkCommand::slab, petCt()));
}

TEST(CommandAvailability, SaveAndExportRunOnADetectorViewToo)
{
    CommandContext context = petCt();
    EXPECT_TRUE(isEnabled(WorkCommand::batchExport, context));
    EXPECT_TRUE(isEnabled(WorkCommand::save, context)) << "the PNG save of a pane";
    // A planar detector view: its own export behind both commands.
    context.active.showsDetectorView = true;
    EXPECT_TRUE(isEnabled(WorkCommand::save, context));
    EXPECT_TRUE(isEnabled(WorkCommand::batchExport, context));
    // A reference series shown instead has nothing to save.
    context.active.showsReferenceSeries = true;
    // showsDetectorView is still set and the volumes are still there, so the reference series has
    // to win over both.
    EXPECT_FALSE(isEnabled(WorkCommand::save, context));
    EXPECT_FALSE(isEnabled(WorkCommand::batchExport, context));
}

TEST(CommandAvailability, SnapshotNeedsAnImageAndNoSnapshotRunning)
{
    CommandContext context = petCt();
    EXPECT_TRUE(isEnabled(WorkCommand::snapshot, context));
    context.windowWorkspace.snapshotBusy = true;
    EXPECT_FALSE(isEnabled(WorkCommand::snapshot, context));

    CommandContext reference = empty();
    reference.active.showsReferenceSeries = true;
    EXPECT_TRUE(isEnabled(WorkCommand::snapshot, reference)) << "a reference frame";
    reference.active.showsDetectorView = true;
    EXPECT_TRUE(isEnabled(WorkCommand::snapshot, reference)) << "a planar view";
    EXPECT_FALSE(isEnabled(WorkCommand::snapshot, empty()));
}

TEST(CommandAvailability, ObliqueTabCannotSynchronize)
{
    CommandContext context = petCt();
    EXPECT_TRUE(isEnabled(WorkCommand::sync, context));
    // One flag does two things: it blocks sync and marks oblique as selected, while the oblique
    // button stays enabled.
    context.shown.isObliqueSession = true;
    EXPECT_FALSE(isEnabled(WorkCommand::sync, context));
    EXPECT_TRUE(isEnabled(WorkCommand::oblique, context));
    EXPECT_TRUE(isSelected(WorkCommand::oblique, context));
}

TEST(CommandAvailability, SavedWorkspaceNeedsAStudyAndNoLoading)
{
    for (const WorkCommand command : {WorkCommand::saveWorkspace, WorkCommand::restoreWorkspace}) {
        CommandContext context = petCt();
        EXPECT_TRUE(isEnabled(command, context));
        context.windowWorkspace.loading = true;
        EXPECT_FALSE(isEnabled(command, context));
        // Starting again clears loading, so the next refusal can come from the missing study
        // alone.
        context = petCt();
        context.windowWorkspace.hasStudies = false;
        EXPECT_FALSE(isEnabled(command, context));
    }
    // Import and prior also wait for a running load, but import needs no study to be open.
    CommandContext loading = petCt();
    loading.windowWorkspace.loading = true;
    EXPECT_FALSE(isEnabled(WorkCommand::importStudy, loading));
    EXPECT_FALSE(isEnabled(WorkCommand::prior, loading));
    EXPECT_TRUE(isEnabled(WorkCommand::importStudy, empty()));
}

TEST(CommandAvailability, CineOnVolumesOrMultiFrameReferenceSeries)
{
    EXPECT_TRUE(isEnabled(WorkCommand::cine, petCt()));
    EXPECT_FALSE(isEnabled(WorkCommand::cine, empty()));
    CommandContext reference = empty();
    reference.active.showsReferenceSeries = true;
    // One frame gives cine nothing to play; two is the smallest count that does.
    reference.active.referenceFrameCount = 1;
    EXPECT_FALSE(isEnabled(WorkCommand::cine, reference));
    reference.active.referenceFrameCount = 2;
    EXPECT_TRUE(isEnabled(WorkCommand::cine, reference));
    // A reference series hides the volumes from the pane commands.
    CommandContext both = petCt();
    both.active.showsReferenceSeries = true;
    // One frame again: if the volumes of petCt() still counted, cine would be enabled through
    // them.
    both.active.referenceFrameCount = 1;
    EXPECT_FALSE(isEnabled(WorkCommand::cine, both));
    EXPECT_FALSE(isEnabled(WorkCommand::orthogonal, both));
    EXPECT_FALSE(isEnabled(WorkCommand::mip, both));
    EXPECT_FALSE(isEnabled(WorkCommand::slab, both));
}

TEST(CommandAvailability, PaneCommandsNeedTheFocusedPanesVolume)
{
    CommandContext context = petCt();
    // hasPrimaryVolume stays true, which separates the command that needs some volume from those
    // that need one in the focused pane.
    context.active.focusedPaneHasVolume = false;
    EXPECT_TRUE(isEnabled(WorkCommand::orthogonal, context)) << "needs only a primary volume";
    EXPECT_FALSE(isEnabled(WorkCommand::oblique, context));
    EXPECT_FALSE(isEnabled(WorkCommand::mip, context));
    EXPECT_FALSE(isEnabled(WorkCommand::cine, context));
}

TEST(CommandAvailability, SlabFollowsThePanesVolumeAndProjection)
{
    struct Case {
        Pane pane;
        bool anatomy;
        bool nuclear;
        bool available;
    };
    // Emission needs the nuclear volume and anatomy the anatomy volume, whatever else is loaded.
    // Axial is content with a nuclear volume alone and fused with an anatomy volume alone.
    const Case cases[] = {
        {Pane::emission, true, false, false}, {Pane::emission, false, true, true},
        {Pane::anatomy, false, true, false},  {Pane::anatomy, true, false, true},
        {Pane::axial, false, true, true},     {Pane::fused, true, false, true},
    };
    for (const Case &c : cases) {
        CommandContext context;
        context.active.focusedPane = c.pane;
        context.active.hasAnatomy = c.anatomy;
        context.active.hasNuclear = c.nuclear;
        // Each case loads one of the two, so a primary volume is present throughout and a false
        // result comes from the pane's own rule.
        context.active.hasPrimaryVolume = c.anatomy || c.nuclear;
        EXPECT_EQ(slabAvailable(context), c.available) << rawValue(c.pane).toStdString();
    }
    CommandContext projection = petCt();
    // Both volumes are loaded, yet a projection rules the slab out, and isEnabled has to agree
    // with slabAvailable.
    projection.active.focusedShowsProjection = true;
    EXPECT_FALSE(slabAvailable(projection));
    EXPECT_FALSE(isEnabled(WorkCommand::slab, projection));
}

TEST(CommandAvailability, ToolButtonsSelectedByTheShownTool)
{
    CommandContext context;
    // Four tools share the measure button, which stays selected whichever of them is in use.
    for (const DrawTool tool : {DrawTool::measure, DrawTool::angle, DrawTool::circleAngle, DrawTool::perpendicular}) {
        context.shown.tool = tool;
        EXPECT_TRUE(isSelected(WorkCommand::measure, context)) << rawValue(tool).toStdString();
        EXPECT_FALSE(isSelected(WorkCommand::roi, context));
    }
    for (const DrawTool tool : planarRegionTools) {
        context.shown.tool = tool;
        EXPECT_TRUE(isSelected(WorkCommand::roi, context)) << rawValue(tool).toStdString();
        EXPECT_FALSE(isSelected(WorkCommand::measure, context));
    }
    context.shown.tool = DrawTool::voi;
    EXPECT_TRUE(isSelected(WorkCommand::voi, context));
    EXPECT_FALSE(isSelected(WorkCommand::roi, context)) << "the sphere is no planar region";
    context.shown.tool = DrawTool::zoom;
    EXPECT_TRUE(isSelected(WorkCommand::zoom, context));
    EXPECT_FALSE(isSelected(WorkCommand::pan, context));
    // The cursor has no button: the commands that stand for a draw tool must all be unselected
    // while it is in use.
    context.shown.tool = DrawTool::cursor;
    for (const WorkCommand command : allCases<WorkCommand>())
        if (drawTool(command))
            EXPECT_FALSE(isSelected(command, context)) << rawValue(command).toStdString();
}

TEST(CommandAvailability, StateButtonsSelectedByTheirWorkspace)
{
    CommandContext context = petCt();
    // These start switched off, so a later true can be traced to the field set just before it.
    context.shown.synchronized = false;
    context.shown.referenceLines = false;
    context.windowWorkspace.browserVisible = false;
    EXPECT_FALSE(isSelected(WorkCommand::sync, context));
    EXPECT_FALSE(isSelected(WorkCommand::lines, context));
    EXPECT_FALSE(isSelected(WorkCommand::link, context));
    EXPECT_FALSE(isSelected(WorkCommand::browser, context));
    context.shown.hasScanOffset = true;
    EXPECT_TRUE(isSelected(WorkCommand::link, context));
    // Link has two causes. The offset is cleared first, so the linked panes have to select it on
    // their own.
    context.shown.hasScanOffset = false;
    context.shown.hasLinkedPanes = true;
    EXPECT_TRUE(isSelected(WorkCommand::link, context));

    context.active.focusedFlip = {-1, 1};
    EXPECT_TRUE(isSelected(WorkCommand::flipHorizontal, context));
    EXPECT_FALSE(isSelected(WorkCommand::flipVertical, context));
    context.active.focusedFlip = {1, -1};
    EXPECT_TRUE(isSelected(WorkCommand::flipVertical, context));

    context.active.focusedSlabThickness = 5;
    EXPECT_TRUE(isSelected(WorkCommand::slab, context));
    // The thickness stays at 5, so it is the projection that unselects slab.
    context.active.focusedShowsProjection = true;
    EXPECT_FALSE(isSelected(WorkCommand::slab, context)) << "no slab on a projection";
    EXPECT_TRUE(isSelected(WorkCommand::mip, context));

    context.windowWorkspace.showsOrthogonalRows = true;
    context.windowWorkspace.showingExport = true;
    context.active.focusedPlaying = true;
    EXPECT_TRUE(isSelected(WorkCommand::orthogonal, context));
    EXPECT_TRUE(isSelected(WorkCommand::batchExport, context));
    EXPECT_TRUE(isSelected(WorkCommand::cine, context));
    // These commands have no lasting state to show, so they stay unselected even with the flags
    // set above.
    for (const WorkCommand command : {WorkCommand::layout, WorkCommand::fit, WorkCommand::reset,
                                      WorkCommand::importStudy, WorkCommand::prior, WorkCommand::save,
                                      WorkCommand::snapshot, WorkCommand::saveWorkspace,
                                      WorkCommand::restoreWorkspace})
        EXPECT_FALSE(isSelected(command, context)) << rawValue(command).toStdString();
}
