/*
 * Checks that frames drawn on a RenderThread equal those of the shared engine on the main thread,
 * byte for byte. Requests go to the thread at once and come back as futures, which the tests wait
 * for and compare with a render of the same state and camera. The two engines can meet over one
 * volume, so one test follows a texture that the main engine already holds. Another destroys the
 * thread early and checks how its futures end.
 */
#include "render/gl/RenderThread.h"

#include "render/gl/GLEngine.h"
#include "render/gl/ProjectionRenderer.h"
#include "support/gl/GLScenes.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace gltest;

namespace {

class RenderThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under Xvfb (GLX) a context can be current on any thread; the export
        // relies on it, so its absence is a failure here, not a skip.
        ASSERT_TRUE(RenderThread::isAvailable());
        VolumeSpec spec;
        spec.size = {24, 20, 16};
        // Values run from −100 to 299 HU and change with each index; the 300 / 100 window of state
        // covers −50 to 250, so most voxels keep distinct greys.
        ct = makeVolume(spec, [](int x, int y, int z) { return float((x * 37 + y * 11 + z * 53) % 400) - 100; });
    }

    static PaneRenderState state(const std::shared_ptr<Volume> &volume, Pane role, bool projection, float slab)
    {
        auto s = paneState(volume, nullptr, role, projection);
        s.intensity.anatomicalSetting.values = {300, 100};
        // A thickness of 0 leaves the slab setting that paneState gave.
        if (slab > 0)
            s.slab.thickness = slab;
        return s;
    }

    CPUProjectionOutcome onMainThread(const PaneRenderState &s, const Camera &camera)
    {
        auto future = ProjectionRenderer::render(s, camera, ComputeEngine::gpu, configuration, GLEngine::shared());
        future.waitForFinished();
        return future.result();
    }

    static CPUProjectionOutcome waited(QFuture<CPUProjectionOutcome> future)
    {
        future.waitForFinished();
        EXPECT_EQ(future.resultCount(), 1);
        return future.resultCount() ? future.result() : CPUProjectionOutcome::ofCancellation();
    }

    static void expectSameImage(const CPUProjectionOutcome &thread, const CPUProjectionOutcome &main)
    {
        ASSERT_EQ(thread.kind, CPUProjectionOutcome::Kind::image) << thread.message.toStdString();
        ASSERT_EQ(main.kind, CPUProjectionOutcome::Kind::image) << main.message.toStdString();
        EXPECT_EQ(thread.image.width, main.image.width);
        EXPECT_EQ(thread.image.height, main.image.height);
        // This has to come before std::equal, which takes no end for the second range and would
        // read past it if the main image were shorter.
        ASSERT_EQ(thread.image.bytes.size(), main.image.bytes.size());
        EXPECT_TRUE(std::equal(thread.image.bytes.begin(), thread.image.bytes.end(), main.image.bytes.begin()))
            << "the frames differ";
    }

    StationConfiguration configuration;
    std::shared_ptr<Volume> ct;
};

} // namespace

TEST_F(RenderThreadTest, FramesEqualTheMainThreadsPixelForPixelInTheOrderAsked)
{
    struct Case {
        const char *name;
        Pane role;
        bool projection;
        float slab;
        Camera camera;
    };
    const std::vector<Case> cases{
        {"axial slice", Pane::axial, false, 0, axialCamera({12, 10, 7.5f}, 64, 48, 0.5f)},
        {"axial slab", Pane::axial, false, 5, axialCamera({12, 10, 3.5f}, 50, 40, 0.75f)},
        {"coronal slice", Pane::coronal, false, 0, coronalCamera({11, 9, 8}, 40, 30, 0.6f)},
        {"projection", Pane::mip, true, 0, coronalCamera({12, 10, 8}, 48, 36, 0.6f)},
    };
    // The thread's engine uploads the volume itself: the main engine has not
    // drawn it yet. All frames are asked for at once; each comes out as asked.
    RenderThread thread;
    std::vector<QFuture<CPUProjectionOutcome>> futures;
    // Nothing is waited for until all requests are queued, so futures[i] has to belong to cases[i]
    // even with other frames pending.
    for (const Case &c : cases)
        futures.push_back(thread.render(state(ct, c.role, c.projection, c.slab), c.camera, ComputeEngine::gpu,
                                        configuration));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Failures are reported from inside expectSameImage; the trace adds the case they belong
        // to.
        SCOPED_TRACE(cases[i].name);
        const Case &c = cases[i];
        expectSameImage(waited(futures[i]), onMainThread(state(ct, c.role, c.projection, c.slab), c.camera));
    }
}

TEST_F(RenderThreadTest, AVolumeTheMainEngineHoldsIsDrawnFromItsTexture)
{
    const Camera camera = axialCamera({12, 10, 6}, 40, 32, 0.6f);
    // Drawn first so that the main engine holds the volume's texture before the thread starts.
    const CPUProjectionOutcome main = onMainThread(state(ct, Pane::axial, false, 0), camera);
    const auto lent = GLEngine::shared().engine()->heldTexture(ct);
    ASSERT_TRUE(lent.has_value());
    {
        RenderThread thread;
        expectSameImage(waited(thread.render(state(ct, Pane::axial, false, 0), camera, ComputeEngine::gpu,
                                             configuration)),
                        main);
    }
    // The borrowed texture outlives the thread's engine: the main engine still
    // draws with it.
    EXPECT_EQ(GLEngine::shared().engine()->heldTexture(ct), lent);
    expectSameImage(onMainThread(state(ct, Pane::axial, false, 0), camera), main);
}

TEST_F(RenderThreadTest, EndingTheThreadEndsFramesNotBegunWithoutAnOutcome)
{
    std::vector<QFuture<CPUProjectionOutcome>> futures;
    {
        // The futures are declared outside this scope and outlive the thread, which is destroyed
        // right after the six requests. How many frames it finishes by then depends on timing, so
        // the checks accept either ending for each.
        RenderThread thread;
        for (int i = 0; i < 6; ++i)
            futures.push_back(thread.render(state(ct, Pane::axial, false, 0),
                                            axialCamera({12, 10, float(i)}, 256, 256, 0.1f), ComputeEngine::gpu,
                                            configuration));
    }
    // Every future has ended: each with its image or cancelled without one.
    for (QFuture<CPUProjectionOutcome> &future : futures) {
        // Checked without waiting: the thread's destructor must already have ended the future, or
        // someone waiting for it could hang.
        ASSERT_TRUE(future.isFinished());
        if (future.resultCount() > 0)
            EXPECT_EQ(future.result().kind, CPUProjectionOutcome::Kind::image);
        else
            EXPECT_TRUE(future.isCanceled());
    }
}
