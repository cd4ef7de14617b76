/*
 * Supplies the stages of a batch export: callables that render a frame, a composer that burns
 * overlays into it, and an encoder that turns it into file bytes. Frames pass between them as
 * RenderedImage, four bytes a pixel with blue first. The callables hold the workspace by reference
 * and read it at each call, so a change made during the run would show in the later frames.
 */
#include "viewport/ui/BatchFrames.h"

#include "base/ImportError.h"
#include "export/FramePNG.h"
#include "platform/ui/ImageEncoding.h"
#include "preferences/StationPreferences.h"
#include "render/gl/RenderThread.h"
#include "viewport/ui/BatchOverlays.h"
#include "viewport/ui/WorkspaceImages.h"
#include "workspace/PaneRendering.h"
#include "workspace/Workspace.h"

#include <QImage>

#include <cstring>

namespace BatchFrames {

BatchWriter::PendingFrame pendingRenderer(const Workspace &workspace, Pane pane, ComputeEngine engine)
{
    // Without a render thread the projection renderer is called directly; its future is returned
    // as it is, with no wait here.
    if (!RenderThread::isAvailable())
        return [&workspace, pane, engine](std::int64_t, const Camera &camera) {
            return ProjectionRenderer::render(workspace, pane, camera, engine);
        };
    // A run of hundreds of frames draws them on a thread of its own: the
    // main thread only describes each frame.
    auto thread = std::make_shared<RenderThread>();
    // The shared pointer keeps the render thread alive as long as any copy of this callable, and
    // lets the callable be copied at all, as std::function requires.
    return [&workspace, pane, engine, thread](std::int64_t, const Camera &camera) {
        // The pane's state and the preferences are gathered on the calling thread, before the
        // render thread gets the job.
        return thread->render(paneRenderState(workspace, pane), camera, engine, StationPreferences::current());
    };
}

BatchWriter::Composer composer(const Workspace &workspace, Pane pane)
{
    return [&workspace, pane](std::int64_t, const Camera &camera, const RenderedImage &image) {
        // Checks the buffer before QImage reads it: 512 by 512 needs 1,048,576 bytes. Widening to
        // size_t before multiplying keeps large sizes from overflowing int. A frame that falls
        // short becomes a null image, so the overlays are drawn on plain black.
        const bool complete = image.width > 0 && image.height > 0 &&
                              image.bytes.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
        // Wraps the bytes without copying, so the view must not be used after `image` is gone.
        const QImage view = complete ? QImage(image.bytes.data(), image.width, image.height, image.width * 4,
                                              QImage::Format_RGB32)
                                     : QImage();
        const QImage composed = BatchOverlays::renderImage(view, workspace, pane, camera);
        // Blue, green, red, 255 in memory, rows without padding: the
        // renderer's layout.
        RenderedImage result;
        result.width = composed.width();
        result.height = composed.height();
        const std::size_t rowBytes = std::size_t(result.width) * 4;
        std::vector<std::uint8_t> bytes(rowBytes * std::size_t(result.height));
        // Copying row by row keeps the result free of padding whatever the line stride of the
        // QImage is.
        for (int y = 0; y < result.height; ++y)
            std::memcpy(bytes.data() + rowBytes * std::size_t(y), composed.constScanLine(y), rowBytes);
        result.bytes = SharedBytes::adopt(std::move(bytes));
        return result;
    };
}

BatchWriter::FrameSource renderer(const Workspace &workspace, Pane pane, ComputeEngine engine)
{
    return [&workspace, pane, engine](std::int64_t, const Camera &camera) {
        QFuture<CPUProjectionOutcome> future = ProjectionRenderer::render(workspace, pane, camera, engine);
        // Blocks the calling thread until the frame is done, unlike pendingRenderer.
        future.waitForFinished();
        const CPUProjectionOutcome outcome = future.result();
        // The image is used only for an outcome of kind image; any other kind ends as an exception
        // carrying its failure text.
        if (outcome.kind != CPUProjectionOutcome::Kind::image)
            throw ImportError(outcome.failureText());
        return outcome.image;
    };
}

QByteArray encodeImage(const RenderedImage &image, BatchFormat format)
{
    // Any format other than jpeg is written as PNG.
    if (format != BatchFormat::jpeg) {
        std::optional<QByteArray> png = FramePNG::encode(image);
        if (!png)
            throw ImportError(QStringLiteral("Failed to write the rendered image."));
        return std::move(*png);
    }
    // Blue, green, red, alpha 255 in memory: ARGB32 on a little-endian machine;
    // the view only borrows the bytes for the encoding.
    const bool complete = image.width > 0 && image.height > 0 &&
                          image.bytes.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
    const QImage view = complete ? QImage(image.bytes.data(), image.width, image.height, image.width * 4,
                                          QImage::Format_RGB32)
                                 : QImage();
    // Converting to RGB888 drops the fourth byte, as JPEG stores no alpha.
    const std::optional<QByteArray> encoded =
        ImageEncoding::encode(view.convertToFormat(QImage::Format_RGB888), ImageFileType::jpeg);
    if (!encoded)
        throw ImportError(QStringLiteral("Failed to write the rendered image."));
    return *encoded;
}

} // namespace BatchFrames
