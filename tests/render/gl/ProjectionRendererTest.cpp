/*
 * Checks which of two roads, CPU or OpenGL, a pane picture takes, and how pictures are saved as
 * PNG files. The tests can't ask which road was used, so they infer it: an engine outcome that
 * holds only an error rules out OpenGL, and a side above 4096 pixels is refused by the CPU alone.
 * Failures of either road must arrive as a failed outcome with the original message. Saving asks a
 * callback for the path, renders, writes the file and reports an optional error text.
 */
#include "render/gl/ProjectionRenderer.h"

#include "preferences/StationConfiguration.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"
#include "support/gl/GLScenes.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gltest;

namespace {

class ProjectionRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gpu = std::make_unique<EngineOutcome>(GLEngine::create(GLEngine::Resources::application()));
        // The deepest slice, z = 3, holds the largest value, 300 HU. A projection through the
        // volume and a slice at z = 3 thus give the same grey under the 800 / 400 window: 0.375 ×
        // 255 ≈ 96.
        ct = makeVolume({.size = {4, 4, 4}}, [](int, int, int z) { return float(z * 100); });
    }

    PaneRenderState projection() const
    {
        auto state = paneState(ct, nullptr, Pane::mip, true);
        state.intensity.anatomicalSetting.values = {800, 400};
        return state;
    }

    PaneRenderState slice() const
    {
        auto state = paneState(ct, nullptr, Pane::axial, false);
        state.intensity.anatomicalSetting.values = {800, 400};
        return state;
    }

    // waitForFinished blocks without running an event loop, so a render that needed events on this
    // thread to finish would hang here.
    CPUProjectionOutcome render(const PaneRenderState &state, const Camera &camera, ComputeEngine engine,
                                const EngineOutcome &outcome)
    {
        auto future = ProjectionRenderer::render(state, camera, engine, configuration, outcome);
        future.waitForFinished();
        return future.result();
    }

    std::unique_ptr<EngineOutcome> gpu;
    // Holds an error and no engine, so a picture made with it can't have come from OpenGL.
    EngineOutcome failedGPU{ImportError(QString::fromUtf8(GLEngine::deviceUnavailableMessage))};
    StationConfiguration configuration;
    std::shared_ptr<Volume> ct;
};

} // namespace

TEST_F(ProjectionRendererTest, TheCPURendersProjectionsUpTo4096PixelsPerSide)
{
    // The failed GPU engine shows that the picture came from the CPU.
    // The volume covers a few pixels in the middle: most rays miss, which keeps
    // the 16 million pixels cheap.
    const auto full = render(projection(), axialCamera({1.5f, 1.5f, 1.5f}, 4096, 4096, 1),
                             ComputeEngine::cpu, failedGPU);
    ASSERT_EQ(full.kind, CPUProjectionOutcome::Kind::image) << full.message.toStdString();
    EXPECT_EQ(full.image.width, 4096);
    EXPECT_EQ(full.image.height, 4096);
    // Pixel 2048 looks at x = 2048.5 − 2048 + 1.5 = 2, a voxel centre, so its ray runs through the
    // volume.
    const int grey = pixelOf(full.image.bytes.data(), 4096, 2048, 2048).red;
    EXPECT_EQ(grey, 96) << "the deepest slice's 300 HU";
    EXPECT_EQ(pixelOf(full.image.bytes.data(), 4096, 0, 0), (RGB{0, 0, 0}));

    // 4096.5 would truncate to the permitted 4096, so its refusal shows that the limit applies to
    // the size before truncation.
    for (const QSizeF size : {QSizeF(4097, 100), QSizeF(100, 4096.5)}) {
        auto camera = axialCamera({}, 1, 1, 1);
        camera.size = size;
        // A working engine is passed this time: a projection too large for the CPU is refused, not
        // handed over to OpenGL.
        const auto refused = render(projection(), camera, ComputeEngine::cpu, *gpu);
        EXPECT_EQ(refused.kind, CPUProjectionOutcome::Kind::failed);
        EXPECT_EQ(refused.message, QString::fromUtf8(ProjectionRenderer::cpuSizeMessage));
    }
}

TEST_F(ProjectionRendererTest, SlicesAreDrawnOnTheGPUWhateverTheChoice)
{
    const Camera camera = axialCamera({1.5f, 1.5f, 3}, 8, 8, 0.5f);
    const auto drawn = render(slice(), camera, ComputeEngine::cpu, *gpu);
    ASSERT_EQ(drawn.kind, CPUProjectionOutcome::Kind::image);
    // The same bytes as a direct OpenGL draw, although the CPU was chosen.
    EXPECT_EQ(drawn.image.bytes, renderImage(*gpu->engine(), slice(), camera, configuration).bytes);
    EXPECT_EQ(pixelOf(drawn.image.bytes.data(), 8, 4, 4), (RGB{96, 96, 96}));

    // With the engine gone a slice fails; the CPU doesn't step in for it.
    const auto failed = render(slice(), camera, ComputeEngine::cpu, failedGPU);
    EXPECT_EQ(failed.kind, CPUProjectionOutcome::Kind::failed);
    EXPECT_EQ(failed.message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
}

TEST_F(ProjectionRendererTest, AFailedGPUEngineGivesItsErrorForProjectionsToo)
{
    // The CPU could draw this projection, but a request for the GPU must report the engine's error
    // and not change roads silently.
    const auto failed = render(projection(), axialCamera({}, 8, 8, 1), ComputeEngine::gpu, failedGPU);
    EXPECT_EQ(failed.kind, CPUProjectionOutcome::Kind::failed);
    EXPECT_EQ(failed.message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
}

TEST_F(ProjectionRendererTest, OffscreenFailuresArePassedOn)
{
    auto camera = axialCamera({}, 1, 1, 1);
    // The width truncates to 0 pixels. The resulting error must come back inside the outcome and
    // not escape as an exception.
    camera.size = QSizeF(0.5, 8);
    const auto failed = render(slice(), camera, ComputeEngine::gpu, *gpu);
    EXPECT_EQ(failed.message, QString::fromUtf8(OffscreenImage::allocationMessage));
}

TEST_F(ProjectionRendererTest, SavingWritesA1024SquarePNG)
{
    QTemporaryDir folder;
    QString proposed;
    const QString path = folder.filePath(QStringLiteral("pane.png"));
    // The camera's 300 × 200 pixels describe the view on screen; the saved image must be 1024 ×
    // 1024 regardless.
    auto camera = axialCamera({1.5f, 1.5f, 3}, 300, 200, 4.0f / 1024);
    // The pane argument sets the proposed name, not the role within the state: the state is axial,
    // the name is that of the fused pane. The callback captures local variables by reference, so
    // the save has to finish before they go out of scope.
    auto saved = ProjectionRenderer::savePNG(slice(), Pane::fused, camera, ComputeEngine::gpu, configuration, *gpu,
                                             [&](const QString &name) {
                                                 proposed = name;
                                                 return path;
                                             });
    // An empty optional means success; a string is the error text.
    const std::optional<QString> failure = gltest::resultWithEvents(saved);
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_EQ(proposed, QStringLiteral("Fused PET-CT.png"));
    const QImage image(path);
    // A missing or unreadable file gives a null QImage of size 0 × 0, so this also shows that the
    // file was written.
    ASSERT_EQ(image.size(), QSize(1024, 1024));
    EXPECT_EQ(QColor(image.pixel(512, 512)), QColor(96, 96, 96));
    EXPECT_EQ(ProjectionRenderer::proposedFileName(Pane::mip), QStringLiteral("3D MIP.png"));
}

TEST_F(ProjectionRendererTest, ACancelledSaveWritesAndRendersNothing)
{
    QTemporaryDir folder;
    // The callback returns an empty path, which is how a cancelled dialog is reported.
    auto saved = ProjectionRenderer::savePNG(slice(), Pane::axial, axialCamera({}, 8, 8, 1), ComputeEngine::gpu,
                                             configuration, failedGPU, [](const QString &) { return QString(); });
    saved.waitForFinished();
    EXPECT_FALSE(saved.result()) << "cancelling is not an error, and the failed engine was never asked";
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(ProjectionRendererTest, SavingReportsWhatStoppedIt)
{
    QTemporaryDir folder;
    // Answers the path request with a fixed path and returns the error text, so the two cases
    // differ only in the engine and the path.
    const auto save = [&](const EngineOutcome &outcome, const QString &path) {
        auto saved = ProjectionRenderer::savePNG(slice(), Pane::axial, axialCamera({1.5f, 1.5f, 3}, 8, 8, 1),
                                                 ComputeEngine::gpu, configuration, outcome,
                                                 [&](const QString &) { return path; });
        return gltest::resultWithEvents(saved);
    };
    EXPECT_EQ(save(failedGPU, folder.filePath(QStringLiteral("a.png"))),
              QString::fromUtf8(GLEngine::deviceUnavailableMessage));
    // The folder named missing doesn't exist, so the picture is drawn but can't be written.
    const auto unwritable = save(*gpu, folder.filePath(QStringLiteral("missing/b.png")));
    ASSERT_TRUE(unwritable);
    EXPECT_FALSE(unwritable->isEmpty());
    // Covers both saves: neither leaves a partial file behind or creates the absent folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// A software rasteriser draws projections on the CPU whatever the preference;
// on a GPU the preference decides. The CPU refuses sides above 4096 pixels
// and OpenGL does not, which tells the two roads apart.
TEST_F(ProjectionRendererTest, ASoftwareRendererSendsProjectionsToTheCPU)
{
    struct Case {
        const char *renderer;
        ComputeEngine preference;
        bool onCPU;
    };
    // The Radeon's name also contains LLVM, so that word alone must not mark a renderer as
    // software. The last two cases share a renderer and differ only in the preference.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", ComputeEngine::gpu, true},
        {"softpipe", ComputeEngine::gpu, true},
        {"SWR (LLVM 15.0.6, 256 bits)", ComputeEngine::gpu, true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6)", ComputeEngine::gpu, false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6)", ComputeEngine::cpu, true},
    };
    auto wide = axialCamera({1.5f, 1.5f, 1.5f}, 1, 1, 0.01f);
    // One pixel above the CPU's limit, and only 2 rows to keep the OpenGL draw small.
    wide.size = QSizeF(4097, 2);
    for (const Case &c : cases) {
        GLEngine::Resources resources = GLEngine::Resources::application();
        // Replaces the reported renderer name only, so one machine can play each of these cases.
        resources.renderer = QString::fromUtf8(c.renderer);
        const EngineOutcome engine(GLEngine::create(resources));
        EXPECT_EQ(engine.renderer(), QString::fromUtf8(c.renderer));
        const auto drawn = render(projection(), wide, c.preference, engine);
        if (c.onCPU) {
            EXPECT_EQ(drawn.kind, CPUProjectionOutcome::Kind::failed) << c.renderer;
            EXPECT_EQ(drawn.message, QString::fromUtf8(ProjectionRenderer::cpuSizeMessage)) << c.renderer;
        } else {
            ASSERT_EQ(drawn.kind, CPUProjectionOutcome::Kind::image) << c.renderer;
            EXPECT_EQ(drawn.image.width, 4097);
        }
        // Slices stay on OpenGL.
        const auto slice = render(this->slice(), wide, c.preference, engine);
        EXPECT_EQ(slice.kind, CPUProjectionOutcome::Kind::image) << c.renderer;
    }
}
