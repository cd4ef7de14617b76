/*
 * Runs imageKind over a table of inputs to fix which renderer a pane gets, or that it gets none or
 * reports an engine failure. A missing volume or camera is settled first, then slices go to the
 * GPU, and projections follow the preference unless the renderer is a software rasteriser.
 */
#include "viewport/PaneImageKind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both renderer names contain "LLVM", so a check for that word alone would wrongly send
// projections on the hardware renderer to the CPU.
const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
const QString radeon = QStringLiteral("AMD Radeon RX 6600 (navi23, LLVM 15.0.6)");

} // namespace

TEST(PaneImageKind, DecidedFromThePaneThePreferenceAndTheEngine)
{
    // The inputs are filled by position: volume, camera, projection, preferred engine, renderer
    // name, engine available.
    struct Case {
        const char *name;
        PaneImageInputs inputs;
        PaneImageKind kind;
    };
    const auto gpu = ComputeEngine::gpu;
    const auto cpu = ComputeEngine::cpu;
    const std::vector<Case> cases{
        {"no volume", {false, true, false, gpu, radeon, true}, PaneImageKind::none},
        {"no camera yet", {true, false, true, cpu, radeon, true}, PaneImageKind::none},
        {"slice on a GPU", {true, true, false, gpu, radeon, true}, PaneImageKind::gpu},
        {"slice stays on OpenGL whatever the preference", {true, true, false, cpu, llvmpipe, true},
         PaneImageKind::gpu},
        {"projection on a GPU by preference", {true, true, true, gpu, radeon, true}, PaneImageKind::gpu},
        {"projection on the CPU by preference", {true, true, true, cpu, radeon, true}, PaneImageKind::cpu},
        {"projection on a software rasteriser", {true, true, true, gpu, llvmpipe, true}, PaneImageKind::cpu},
        {"slice without an engine", {true, true, false, gpu, QString(), false}, PaneImageKind::engineFailure},
        {"GPU projection without an engine", {true, true, true, gpu, QString(), false},
         PaneImageKind::engineFailure},
        // The CPU canvas needs no OpenGL engine.
        {"CPU projection without an engine", {true, true, true, cpu, QString(), false}, PaneImageKind::cpu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(imageKind(c.inputs), c.kind) << c.name;
}
