#include "render/gl/ProjectionRenderer.h"

#include "base/ImportError.h"
#include "pane/Camera.h"
#include "platform/FileSystem.h"
#include "preferences/StationPreferences.h"
#include "render/PaneRenderState.h"
#include "render/ProjectionEngine.h"
#include "render/gl/GLEngine.h"
#include "render/gl/OffscreenImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace ProjectionRenderer {

namespace {

QFuture<CPUProjectionOutcome> ready(CPUProjectionOutcome outcome)
{
    return QtFuture::makeReadyFuture(std::move(outcome));
}

CPUProjectionOutcome renderOnGPU(const PaneRenderState &state, const Camera &camera,
                                 const StationConfiguration &configuration, const EngineOutcome &gpu)
{
    if (!gpu.engine())
        return CPUProjectionOutcome::ofFailure(gpu.failure() ? gpu.failure()->message : QString());
    try {
        return CPUProjectionOutcome::ofImage(renderImage(*gpu.engine(), state, camera, configuration));
    } catch (const ImportError &error) {
        return CPUProjectionOutcome::ofFailure(error.message);
    }
}

// Rows of a saved image drawn per turn of the main thread's events.
constexpr int savedBandRows = 128;

} // namespace

ComputeEngine preferredEngine()
{
    return StationPreferences::current().computeEngine;
}

QFuture<CPUProjectionOutcome> render(const PaneRenderState &state, const Camera &camera, ComputeEngine engine,
                                     const StationConfiguration &configuration, const EngineOutcome &gpu)
{
    if (state.showsProjection && projectionEngine(engine, gpu.renderer()) == ComputeEngine::cpu) {
        // Compared as doubles; a side that is not a number is not within the limit.
        if (!(camera.size.width() <= cpuLargestSide && camera.size.height() <= cpuLargestSide))
            return ready(CPUProjectionOutcome::ofFailure(QString::fromUtf8(cpuSizeMessage)));
        const auto request = CPUProjectionRequest::make(state, camera, configuration);
        return request.render(cpuLargestSide, std::stop_token());
    }
    return ready(renderOnGPU(state, camera, configuration, gpu));
}

QString proposedFileName(Pane pane)
{
    return rawValue(pane).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".png");
}

std::optional<QString> writePNG(const RenderedImage &image, const QString &path)
{
    // The bytes are blue, green, red, alpha 255: premultiplied ARGB32 on a
    // little-endian machine. The image only borrows them for the encoding.
    const QImage view(image.bytes.data(), image.width, image.height, image.width * 4,
                      QImage::Format_ARGB32_Premultiplied);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (view.isNull() || !writer.write(view.convertToFormat(QImage::Format_RGB32)))
        return QString::fromUtf8(pngMessage);
    try {
        FileSystem::writeAtomically(path, encoded);
    } catch (const ImportError &error) {
        return error.message;
    }
    return std::nullopt;
}

QFuture<std::optional<QString>> savePNG(const PaneRenderState &state, Pane pane, const Camera &camera,
                                        ComputeEngine engine, const StationConfiguration &configuration,
                                        const EngineOutcome &gpu, const PathChooser &choosePath)
{
    const QString path = choosePath ? choosePath(proposedFileName(pane)) : QString();
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(std::optional<QString>());
    Camera square = camera;
    square.size = QSizeF(pngSide, pngSide);
    // The GPU draws a band of rows per turn of the main thread's events (a
    // whole 1024-pixel slice holds a software renderer's thread for a tenth of
    // a second and more); the encoding and the write run on the pool.
    QFuture<CPUProjectionOutcome> rendered;
    if ((state.showsProjection && projectionEngine(engine, gpu.renderer()) == ComputeEngine::cpu) || !gpu.engine())
        rendered = render(state, square, engine, configuration, gpu);
    else
        rendered = renderImageInBands(*gpu.engine(), state, square, configuration, savedBandRows);
    return rendered
        .then(QtFuture::Launch::Async, [path](const CPUProjectionOutcome &outcome) -> std::optional<QString> {
            if (outcome.kind != CPUProjectionOutcome::Kind::image)
                return outcome.failureText();
            return writePNG(outcome.image, path);
        });
}

} // namespace ProjectionRenderer
