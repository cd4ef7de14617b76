#include "viewport/ui/BatchFrames.h"

#include "base/ImportError.h"
#include "viewport/ui/WorkspaceImages.h"
#include "workspace/Workspace.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace BatchFrames {

BatchWriter::FrameSource renderer(const Workspace &model, Pane pane, ComputeEngine engine)
{
    return [&model, pane, engine](std::int64_t, const Camera &camera) {
        QFuture<CPUProjectionOutcome> future = ProjectionRenderer::render(model, pane, camera, engine);
        future.waitForFinished();
        const CPUProjectionOutcome outcome = future.result();
        if (outcome.kind != CPUProjectionOutcome::Kind::image)
            throw ImportError(outcome.failureText());
        return outcome.image;
    };
}

QByteArray encodeImage(const RenderedImage &image, BatchFormat format)
{
    // Blue, green, red, alpha 255 in memory: ARGB32 on a little-endian machine;
    // the view only borrows the bytes for the encoding.
    const bool complete = image.width > 0 && image.height > 0 &&
                          image.bytes.size() >= std::size_t(image.width) * std::size_t(image.height) * 4;
    const QImage view = complete ? QImage(image.bytes.data(), image.width, image.height, image.width * 4,
                                          QImage::Format_RGB32)
                                 : QImage();
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly))
        throw ImportError(QStringLiteral("Cannot create export file."));
    QImageWriter writer(&buffer, format == BatchFormat::jpeg ? "jpeg" : "png");
    if (format == BatchFormat::jpeg)
        writer.setQuality(95);
    if (view.isNull() || !writer.write(view.convertToFormat(QImage::Format_RGB888)))
        throw ImportError(QStringLiteral("Failed to write the rendered image."));
    return encoded;
}

} // namespace BatchFrames
