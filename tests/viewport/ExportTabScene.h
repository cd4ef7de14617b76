#pragma once

// A window showing a CT and a PET of one frame and study over the same box,
// focused on the fused pane, with its export tab open.

#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <array>
#include <cstdint>

namespace viewporttest {

// The export tab of the window, null when none opened.
inline Workspace *openExportTab(Workspace &window, std::array<std::int64_t, 3> ctSize, Vec3 ctSpacing)
{
    const auto ct = workspacetest::box({.frame = QStringLiteral("1"), .size = ctSize, .spacing = ctSpacing,
                                        .depths = {}, .study = QStringLiteral("S")});
    const auto pet = workspacetest::box({.modality = QStringLiteral("PT"), .frame = QStringLiteral("1"),
                                         .size = ctSize, .spacing = ctSpacing, .depths = {},
                                         .study = QStringLiteral("S")});
    window.volumes.set({ct, pet});
    window.studies().loadVolumes(ct, pet, ct->center());
    window.focus(Pane::fused);
    window.tabs().openExportTab(window);
    return window.tabs().exportTab().get();
}

} // namespace viewporttest
