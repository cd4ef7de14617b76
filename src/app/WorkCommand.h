#pragma once

// The commands of the workstation screen and the sections the command column
// shows them in. A command travels between the toolbar, the menus and the
// keyboard handling as its title (the raw value), so the titles are part of
// the vocabulary: "Synchronize" is `sync` and "Sync" is `link`.

#include "base/RawValue.h"
#include "measure/DrawTool.h"

#include <QString>

#include <array>
#include <optional>
#include <span>

enum class WorkCommand {
    layout,
    fit,
    sync,
    link,
    lines,
    zoom,
    pan,
    rotate,
    slices,
    flipVertical,
    flipHorizontal,
    voi,
    arrow,
    reset,
    cine,
    measure,
    roi,
    annotate,
    orthogonal,
    oblique,
    mip,
    slab,
    importStudy,
    browser,
    prior,
    save,
    batchExport,
    snapshot,
    saveWorkspace,
    restoreWorkspace,
};

template <>
struct RawValues<WorkCommand> {
    static constexpr std::array<std::pair<WorkCommand, const char *>, 30> table{{
        {WorkCommand::layout, "Layout"},
        {WorkCommand::fit, "Fit"},
        {WorkCommand::sync, "Synchronize"},
        {WorkCommand::link, "Sync"},
        {WorkCommand::lines, "Reference Lines"},
        {WorkCommand::zoom, "Zoom"},
        {WorkCommand::pan, "Pan"},
        {WorkCommand::rotate, "Rotate"},
        {WorkCommand::slices, "Navigate Slices"},
        {WorkCommand::flipVertical, "Flip Vertically"},
        {WorkCommand::flipHorizontal, "Flip Horizontally"},
        {WorkCommand::voi, "VOI"},
        {WorkCommand::arrow, "Arrow"},
        {WorkCommand::reset, "Reset Orientation"},
        {WorkCommand::cine, "Play / Cine"},
        {WorkCommand::measure, "Measure"},
        {WorkCommand::roi, "ROI"},
        {WorkCommand::annotate, "Annotate"},
        {WorkCommand::orthogonal, "Orthogonal"},
        {WorkCommand::oblique, "Oblique / 3D MPR"},
        {WorkCommand::mip, "MIP"},
        {WorkCommand::slab, "Slab Thickness"},
        {WorkCommand::importStudy, "Import DICOM"},
        {WorkCommand::browser, "Study Browser"},
        {WorkCommand::prior, "Prior Comparison"},
        {WorkCommand::save, "Save"},
        {WorkCommand::batchExport, "Export"},
        {WorkCommand::snapshot, "Snapshot"},
        {WorkCommand::saveWorkspace, "Save Workspace"},
        {WorkCommand::restoreWorkspace, "Restore Workspace"},
    }};
};

// The title, " — " and what the command does: the command's tooltip.
QString help(WorkCommand command);
// The icon among the program's images: "tool-" and the case name, except
// "tool-import" for importStudy.
QString iconName(WorkCommand command);
// The drawing tool the command selects: the tool of the same name for the nine
// tool commands, none for the others.
std::optional<DrawTool> drawTool(WorkCommand command);
// The tools a command lets the user choose between: the line tools for
// measure, the planar region shapes for roi, none for the others.
std::span<const DrawTool> toolChoices(WorkCommand command);

enum class ToolSection { view, navigation, analysis, reconstruction, study };

template <>
struct RawValues<ToolSection> {
    static constexpr std::array<std::pair<ToolSection, const char *>, 5> table{{
        {ToolSection::view, "View & Layout"},
        {ToolSection::navigation, "Navigation & Orientation"},
        {ToolSection::analysis, "Analysis & Measurement"},
        {ToolSection::reconstruction, "Reconstructions & 3D MPR"},
        {ToolSection::study, "Study Management"},
    }};
};

// The commands of a section in the order the toolbar shows them.
std::span<const WorkCommand> commands(ToolSection section);
// The id under which the toolbar remembers whether the section is expanded:
// "Reconstruction & MPR" for reconstruction, whose key is not its title,
// none (the title is used) for the others.
std::optional<QString> storageId(ToolSection section);
