/*
 * Checks that a software OpenGL renderer, recognised by its name, moves projections from the GPU
 * to the CPU, while a preference for the CPU holds with every renderer listed.
 */
#include "render/ProjectionEngine.h"

#include <gtest/gtest.h>

TEST(ProjectionEngine, SoftwareRasterisersDrawProjectionsOnTheCPUWhateverThePreference)
{
    struct Case {
        const char *renderer;
        bool software;
    };
    // The AMD name contains LLVM although it is real hardware, so that word alone must not count
    // as software. An empty name also leaves the GPU preference in place.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"SWR (LLVM 15.0.6, 256 bits)", true},
        {"Mesa llvmpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"swrast-like", false}, // only the capitals name Mesa's SWR
        {"", false},            // no OpenGL engine: nothing is known
    };
    for (const Case &c : cases) {
        const QString renderer = QString::fromUtf8(c.renderer);
        EXPECT_EQ(isSoftwareRenderer(renderer), c.software) << c.renderer;
        EXPECT_EQ(projectionEngine(ComputeEngine::gpu, renderer), c.software ? ComputeEngine::cpu : ComputeEngine::gpu)
            << c.renderer;
        EXPECT_EQ(projectionEngine(ComputeEngine::cpu, renderer), ComputeEngine::cpu) << c.renderer;
    }
}
