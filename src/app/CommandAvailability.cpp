/*
 * Answers two questions about a toolbar command from a CommandContext alone: whether it may run,
 * and whether its button shows it in effect. The volume tests at the top supply the image
 * conditions for isEnabled, and slabAvailable also feeds isSelected. A detector view turns down
 * four commands before the per-command rules are reached. A command without a case of its own is
 * enabled by the one function and unselected by the other.
 */
#include "app/CommandAvailability.h"

namespace CommandAvailability {

bool hasVolume(const CommandContext &context)
{
    return context.active.hasPrimaryVolume && !context.active.showsReferenceSeries;
}

bool paneHasVolume(const CommandContext &context)
{
    return !context.active.showsReferenceSeries && context.active.focusedPaneHasVolume;
}

bool slabAvailable(const CommandContext &context)
{
    const CommandContext::Active &active = context.active;
    if (active.showsReferenceSeries || active.focusedShowsProjection)
        return false;
    switch (active.focusedPane) {
    case Pane::emission: return active.hasNuclear;
    case Pane::anatomy: return active.hasAnatomy;
    default: return active.hasPrimaryVolume;
    }
}

bool isEnabled(WorkCommand command, const CommandContext &context)
{
    const CommandContext::Active &active = context.active;
    const CommandContext::WindowWorkspace &windowWorkspace = context.windowWorkspace;
    // This test comes before the switch because the volume tests do not look at showsDetectorView:
    // with a primary volume present, orthogonal would otherwise pass hasVolume. Save and
    // batchExport are left out, so they still follow hasVolume in a detector view.
    if (active.showsDetectorView
        && (command == WorkCommand::orthogonal || command == WorkCommand::oblique || command == WorkCommand::mip
            || command == WorkCommand::slab))
        return false;
    switch (command) {
    case WorkCommand::sync:
        return !context.shown.isObliqueSession;
    case WorkCommand::cine:
        if (paneHasVolume(context))
            return true;
        // A reference series fails paneHasVolume, so it is judged by its frames: two can play, one
        // cannot.
        return active.showsReferenceSeries && active.referenceFrameCount >= 2;
    case WorkCommand::orthogonal:
    case WorkCommand::save:
    case WorkCommand::batchExport:
        return hasVolume(context);
    case WorkCommand::oblique:
    case WorkCommand::mip:
        return paneHasVolume(context);
    case WorkCommand::slab:
        return slabAvailable(context);
    case WorkCommand::importStudy:
    case WorkCommand::prior:
        return !windowWorkspace.loading;
    case WorkCommand::snapshot:
        return !windowWorkspace.snapshotBusy && (active.hasPrimaryVolume || active.showsReferenceSeries);
    case WorkCommand::saveWorkspace:
    case WorkCommand::restoreWorkspace:
        return !windowWorkspace.loading && windowWorkspace.hasStudies;
    default:
        return true;
    }
}

bool isSelected(WorkCommand command, const CommandContext &context)
{
    const CommandContext::Active &active = context.active;
    const CommandContext::Shown &shown = context.shown;
    switch (command) {
    case WorkCommand::zoom:
    case WorkCommand::pan:
    case WorkCommand::rotate:
    case WorkCommand::slices:
    case WorkCommand::voi:
    case WorkCommand::arrow:
    case WorkCommand::annotate:
        // An empty optional equals no tool, so a command that drawTool does not map would read as
        // unselected.
        return drawTool(command) == shown.tool;
    case WorkCommand::measure:
        return isLineTool(shown.tool);
    case WorkCommand::roi:
        for (const DrawTool tool : planarRegionTools)
            if (tool == shown.tool)
                return true;
        return false;
    case WorkCommand::sync:
        return shown.synchronized;
    case WorkCommand::link:
        return shown.hasLinkedPanes || shown.hasScanOffset;
    case WorkCommand::lines:
        return shown.referenceLines;
    case WorkCommand::flipVertical:
        // Each axis has its own factor and the sign alone decides: {1, -1} marks flipVertical and
        // leaves flipHorizontal unmarked.
        return active.focusedFlip.y < 0;
    case WorkCommand::flipHorizontal:
        return active.focusedFlip.x < 0;
    case WorkCommand::cine:
        return active.focusedPlaying;
    case WorkCommand::orthogonal:
        return context.windowWorkspace.showsOrthogonalRows;
    case WorkCommand::oblique:
        return shown.isObliqueSession;
    case WorkCommand::mip:
        return active.focusedShowsProjection;
    case WorkCommand::slab:
        // Thickness alone is not enough: with a thickness of 10 and a projection on the focused
        // pane, slabAvailable is false and the button stays unmarked.
        return slabAvailable(context) && active.focusedSlabThickness > 0;
    case WorkCommand::batchExport:
        return context.windowWorkspace.showingExport;
    case WorkCommand::browser:
        return context.windowWorkspace.browserVisible;
    default:
        return false;
    }
}

} // namespace CommandAvailability
