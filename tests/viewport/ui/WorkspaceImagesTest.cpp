// The images of a workspace's panes, drawn for real (Xvfb with Mesa's
// llvmpipe under the test command): offscreen GPU images, export renders on
// either engine and the saved PNG of the active pane.

#include "viewport/ui/WorkspaceImages.h"

#include "render/gl/GLEngine.h"
#include "viewport/ui/WorkspaceScene.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace gltest;
using namespace viewporttest;

namespace {

// Reads one pixel from tightly packed rows of four bytes each, stored blue, green, red, and
// returns it in red, green, blue order. In an image 8 wide, (4, 4) starts at byte (4 × 8 + 4) × 4
// = 144. The caller keeps x and y inside the image.
RGB pixelOf(const RenderedImage &image, int x, int y)
{
    const std::uint8_t *p = image.bytes.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return {p[2], p[1], p[0]};
}

// Holds each channel to the same grey, so a tinted pixel fails even if its brightness fits. With
// the default tolerance, 204 accepts 202 to 206.
bool near(RGB colour, int grey, int tolerance = 2)
{
    return std::abs(colour.red - grey) <= tolerance && std::abs(colour.green - grey) <= tolerance &&
           std::abs(colour.blue - grey) <= tolerance;
}

class WorkspaceImagesTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so the tests can dereference the
    // engine without checking it again.
    void SetUp() override
    {
        scene = petCTScene();
        gpu = std::make_unique<EngineOutcome>(GLEngine::create(GLEngine::Resources::application()));
        ASSERT_NE(gpu->engine(), nullptr);
    }

    Workspace &model() { return *scene.model; }

    // Blocks until the render is finished, without running the event loop meanwhile. The PNG test
    // goes through resultWithEvents instead.
    CPUProjectionOutcome render(Pane pane, const Camera &camera, ComputeEngine engine, const EngineOutcome &outcome)
    {
        auto future = ProjectionRenderer::render(model(), pane, camera, engine, outcome);
        future.waitForFinished();
        return future.result();
    }

    WorkspaceScene scene;
    std::unique_ptr<EngineOutcome> gpu;
    // An outcome that holds an error in place of an engine. Passing it shows which renders need
    // the GPU and which do without.
    EngineOutcome failedGPU{ImportError(QString::fromUtf8(GLEngine::deviceUnavailableMessage))};
};

} // namespace

TEST_F(WorkspaceImagesTest, EachPaneShowsItsOwnVolumesWindowsAndSlab)
{
    const Camera camera = sliceCamera(8, 8);
    // CT alone: slice 3 under the pane's window, the bright PET left out.
    const RenderedImage ctOnly = renderImage(*gpu->engine(), model(), Pane::anatomy, camera);
    ASSERT_EQ(ctOnly.width, 8);
    // Slice 3 holds 300 HU: (300 − 400) / 800 × 255 + 128 is 96.1, cut to 96. The comparison is
    // exact, so even a slight contribution from the PET would show.
    EXPECT_EQ(pixelOf(ctOnly, 4, 4), (RGB{greyOf(300), greyOf(300), greyOf(300)}));

    // PET alone in grey: 8 of 0 … 10, whatever the CT holds.
    const RenderedImage petOnly = renderImage(*gpu->engine(), model(), Pane::emission, camera);
    EXPECT_TRUE(near(pixelOf(petOnly, 4, 4), 204)) << pixelOf(petOnly, 4, 4).red;

    // The pane's own window and slab: a 2 mm maximum reaches slice 4.
    model().setAnatomicalWindow(std::nullopt, Pane::anatomy, false, 400, 300);
    // Without the slab, slice 3 would sit at the level of the new window and give 128. The
    // expected 191 therefore needs both the slab and the window to be applied.
    model().slabs.set({{Pane::anatomy, SlabSettings{2, SlabMode::maximum}}});
    const RenderedImage slab = renderImage(*gpu->engine(), model(), Pane::anatomy, camera);
    EXPECT_EQ(pixelOf(slab, 4, 4), (RGB{191, 191, 191})); // (400 − 300) / 400 + 0.5 of 255
}

TEST_F(WorkspaceImagesTest, ExportsFollowTheEngineAndTheProjectionOfThePane)
{
    // The 3D MIP on the CPU: of the camera's size, even with the GPU failed.
    model().setPalette(Palette::bw, Pane::mip);
    // The bw palette set above matters: the scene gives it to the emission pane alone, and the
    // grey of 204 (8 of 10) is expected here too. Unequal sides would reveal width and height
    // being exchanged.
    const auto cpu = render(Pane::mip, sliceCamera(32, 16), ComputeEngine::cpu, failedGPU);
    ASSERT_EQ(cpu.kind, CPUProjectionOutcome::Kind::image) << cpu.message.toStdString();
    EXPECT_EQ(cpu.image.width, 32);
    EXPECT_EQ(cpu.image.height, 16);
    EXPECT_TRUE(near(pixelOf(cpu.image, 16, 8), 204)) << pixelOf(cpu.image, 16, 8).red;

    // One side too long is enough to be refused, however small the other is. The refusal comes
    // back as a failed outcome with its own message, not as a smaller image.
    const auto wide = render(Pane::mip, sliceCamera(4097, 100), ComputeEngine::cpu, failedGPU);
    EXPECT_EQ(wide.kind, CPUProjectionOutcome::Kind::failed);
    EXPECT_EQ(wide.message, QString::fromUtf8(ProjectionRenderer::cpuSizeMessage));

    // A slice goes to the GPU whatever the choice: the same image as offscreen.
    const auto slice = render(Pane::anatomy, sliceCamera(8, 8), ComputeEngine::cpu, *gpu);
    ASSERT_EQ(slice.kind, CPUProjectionOutcome::Kind::image);
    EXPECT_EQ(slice.image.bytes, renderImage(*gpu->engine(), model(), Pane::anatomy, sliceCamera(8, 8)).bytes);
    // Choosing the CPU does not spare a slice the GPU's error, since slices are not drawn there.
    const auto failed = render(Pane::anatomy, sliceCamera(8, 8), ComputeEngine::cpu, failedGPU);
    EXPECT_EQ(failed.message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
    // With the GPU chosen, its failure is reported. The projection does not fall back to the CPU,
    // although the first render above shows that it could be drawn there.
    const auto failedMIP = render(Pane::mip, sliceCamera(8, 8), ComputeEngine::gpu, failedGPU);
    EXPECT_EQ(failedMIP.message, QString::fromUtf8(GLEngine::deviceUnavailableMessage));
}

TEST_F(WorkspaceImagesTest, SavesTheEnlargedPaneElseTheFocusedOneAt1024Pixels)
{
    QTemporaryDir folder;
    QString proposed;
    // Empty until the camera callback runs, so it also tells whether a render was prepared at all.
    std::optional<Pane> cameraPane;
    QSizeF cameraSize;
    const auto camera = [&](Pane pane, QSizeF size) {
        cameraPane = pane;
        cameraSize = size;
        return sliceCamera(int(size.width()), int(size.height()));
    };
    // Stands in for the file dialog: it notes the proposed name and answers with a path in the
    // temporary folder, or with an empty string for a cancelled choice. The name is captured by
    // value because the returned function outlives the parameter.
    const auto chooseIn = [&](const QString &name) {
        return [&, name](const QString &proposal) {
            proposed = proposal;
            return name.isEmpty() ? QString() : folder.filePath(name);
        };
    };
    // Gives the error text, or nothing. A cancelled save also gives nothing, so the caller needs
    // other evidence that a file was written.
    const auto save = [&](const QString &name) {
        return resultWithEvents(ProjectionRenderer::savePNG(model(), camera, chooseIn(name), *gpu));
    };

    model().focus(Pane::anatomy);
    ASSERT_EQ(save(QStringLiteral("focused.png")), std::nullopt);
    EXPECT_EQ(proposed, QStringLiteral("CT Only.png"));
    EXPECT_EQ(cameraPane, Pane::anatomy);
    EXPECT_EQ(cameraSize, QSizeF(1024, 1024));
    const QImage focused(folder.filePath(QStringLiteral("focused.png")));
    ASSERT_EQ(focused.size(), QSize(1024, 1024));
    EXPECT_EQ(qRed(focused.pixel(512, 512)), greyOf(300));

    // The focus stays on the anatomy pane, so the enlarged pane has to win over it. The proposed
    // name has a hyphen in PET-CT, as a slash would separate folders in a path.
    model().rows().maximizedPane.set(Pane::fused);
    ASSERT_EQ(save(QStringLiteral("enlarged.png")), std::nullopt);
    EXPECT_EQ(proposed, QStringLiteral("Fused PET-CT.png"));
    EXPECT_EQ(cameraPane, Pane::fused);

    // Cancelled: nothing rendered, nothing written.
    cameraPane.reset();
    EXPECT_EQ(save(QString()), std::nullopt);
    EXPECT_FALSE(cameraPane);
    // The two files are those of the earlier saves.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}
