/*
 * Holds the tables and switches that give a command its tooltip, icon, drawing tool, tool choices
 * and section. The help texts and icon suffixes are found by the command's case index, so they
 * match the enum by position alone, while the section arrays and the switches name their commands.
 * The File menu draws on the same data, taking its study commands and their icons from here.
 */
#include "app/WorkCommand.h"
#include "platform/PlatformText.h"

namespace {

// What each command does, in case order; the tooltip puts the title before it.
constexpr std::array<const char *, 30> helpTexts{
    "Choose the viewport grid and arrangement",
    "Fit all visible panes and reset their pan",
    "Link or unlink slice position, pan, zoom and orientation",
    "Link selected panes or align current and prior scan levels",
    "Show or hide crosshair reference lines",
    "Drag up to magnify or down to reduce the image",
    "Drag to move the image. Hold the right mouse button to pan with any tool",
    "Drag to rotate the image or MIP",
    "Drag vertically to move through slices",
    "Mirror the selected viewport from top to bottom",
    "Mirror the selected viewport from left to right",
    "Draw a 3D spherical volume of interest",
    "Drag from the tail to the anatomical target",
    "Restore the original plane and MIP angles (\u2318R)",
    "Play or pause slices or rotation in the selected viewport",
    "Choose length, angle, circle and angle, or perpendicular calipers",
    "Choose a region shape for intensity statistics",
    "Drag the tip to the target or the tail to position the text. Double-click to edit text",
    "Show fused and anatomical axial, sagittal and coronal views in a 2 \u00d7 3 grid",
    "Open a 3D MPR tab for the selected series",
    "Toggle a 3D maximum intensity projection in the selected pane",
    "Choose slab thickness and projection for the selected MPR pane",
    "Load a DICOM study folder",
    "Show or hide the series list",
    "Add a comparison study beneath the current study",
    "Save the active image as a PNG",
    "Export a slice range or a rotating MIP series",
    "Capture highlighted viewport as DICOM Secondary Capture for film printing",
    "Save this study\u2019s layout, open tabs, analysis and measurements",
    "Reopen the workspace saved for this study",
};

// The case names as the icon names spell them, in case order.
constexpr std::array<const char *, 30> iconSuffixes{
    "layout", "fit", "sync", "link", "lines", "zoom", "pan", "rotate", "slices", "flipVertical",
    "flipHorizontal", "voi", "arrow", "reset", "cine", "measure", "roi", "annotate", "orthogonal", "oblique",
    "mip", "slab", "import", "browser", "prior", "save", "batchExport", "snapshot", "saveWorkspace",
    "restoreWorkspace",
};

// The spans returned by commands() point into these arrays, which last as long as the process, so
// a caller may keep a span.
constexpr std::array<WorkCommand, 5> viewCommands{WorkCommand::layout, WorkCommand::fit, WorkCommand::sync,
                                                  WorkCommand::link, WorkCommand::lines};
// The order is the toolbar's and independent of the enum: reset and cine stand before the two
// flips, which precede them in the enum.
constexpr std::array<WorkCommand, 8> navigationCommands{
    WorkCommand::zoom,  WorkCommand::pan,  WorkCommand::rotate,       WorkCommand::slices,
    WorkCommand::reset, WorkCommand::cine, WorkCommand::flipVertical, WorkCommand::flipHorizontal};
constexpr std::array<WorkCommand, 5> analysisCommands{WorkCommand::measure, WorkCommand::roi, WorkCommand::voi,
                                                      WorkCommand::annotate, WorkCommand::arrow};
constexpr std::array<WorkCommand, 4> reconstructionCommands{WorkCommand::orthogonal, WorkCommand::oblique,
                                                            WorkCommand::mip, WorkCommand::slab};
// studyFileItems() walks this array as well, so adding, removing or moving a command here also
// changes the File menu.
constexpr std::array<WorkCommand, 8> studyCommands{
    WorkCommand::importStudy, WorkCommand::browser,  WorkCommand::prior,         WorkCommand::save,
    WorkCommand::batchExport, WorkCommand::snapshot, WorkCommand::saveWorkspace, WorkCommand::restoreWorkspace};

} // namespace

QString help(WorkCommand command)
{
    // A new enum case needs its text at the same position in helpTexts and its suffix at the same
    // position in iconSuffixes; placed elsewhere, it would shift the entries in between to the
    // wrong commands.
    const std::size_t index = caseIndex(command);
    if (index >= helpTexts.size())
        return {};
    return rawValue(command) + QStringLiteral(" \u2014 ") + platformText(QString::fromUtf8(helpTexts[index]));
}

QString iconName(WorkCommand command)
{
    const std::size_t index = caseIndex(command);
    if (index >= iconSuffixes.size())
        return {};
    // The suffixes are plain ASCII, so Latin-1 is enough, whereas the help texts hold characters
    // that need UTF-8. For importStudy, index 22 finds "import" and gives "tool-import".
    return QStringLiteral("tool-") + QString::fromLatin1(iconSuffixes[index]);
}

std::optional<DrawTool> drawTool(WorkCommand command)
{
    // Mapped case by case, so the two enums need not share an order. A command not listed here
    // falls to the default and selects no tool.
    switch (command) {
    case WorkCommand::zoom: return DrawTool::zoom;
    case WorkCommand::pan: return DrawTool::pan;
    case WorkCommand::rotate: return DrawTool::rotate;
    case WorkCommand::slices: return DrawTool::slices;
    case WorkCommand::voi: return DrawTool::voi;
    case WorkCommand::arrow: return DrawTool::arrow;
    case WorkCommand::measure: return DrawTool::measure;
    case WorkCommand::roi: return DrawTool::roi;
    case WorkCommand::annotate: return DrawTool::annotate;
    default: return std::nullopt;
    }
}

std::span<const DrawTool> toolChoices(WorkCommand command)
{
    // Both commands listed here also have a tool of their own in drawTool(); an empty span means
    // there is nothing to choose between.
    switch (command) {
    case WorkCommand::measure: return lineTools;
    case WorkCommand::roi: return planarRegionTools;
    default: return {};
    }
}

std::span<const WorkCommand> commands(ToolSection section)
{
    switch (section) {
    case ToolSection::view: return viewCommands;
    case ToolSection::navigation: return navigationCommands;
    case ToolSection::analysis: return analysisCommands;
    case ToolSection::reconstruction: return reconstructionCommands;
    case ToolSection::study: return studyCommands;
    }
    // Reached only by a value outside the enum. Leaving out a default above lets the compiler warn
    // when a new section has no case.
    return {};
}

std::optional<QString> storageId(ToolSection section)
{
    // This id differs from the section's title, "Reconstructions & 3D MPR". Passed to
    // SidebarExpansion::key() it takes the title's place in the stored key, so changing it would
    // leave the saved flag unread and the section would be expanded again by default.
    if (section == ToolSection::reconstruction)
        return QStringLiteral("Reconstruction & MPR");
    return std::nullopt;
}
