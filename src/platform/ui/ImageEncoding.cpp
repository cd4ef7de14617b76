/*
 * Encodes an image as PNG or JPEG bytes in memory and gives the matching file extension; encode()
 * writes to a QBuffer, so no file is touched.
 */
#include "platform/ui/ImageEncoding.h"

#include <QBuffer>
#include <QImageWriter>

namespace ImageEncoding {

QString extension(ImageFileType type)
{
    // The extension is "jpg", while encode() asks Qt for the format by the name "jpeg".
    return type == ImageFileType::png ? QStringLiteral("png") : QStringLiteral("jpg");
}

std::optional<QByteArray> encode(const QImage &image, ImageFileType type)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, type == ImageFileType::png ? "png" : "jpeg");
    // PNG is lossless and keeps the writer's default setting.
    if (type == ImageFileType::jpeg)
        writer.setQuality(95);
    // JPEG has no alpha; neither do the decoded frames, so nothing is lost.
    const QImage opaque =
        type == ImageFileType::jpeg ? image.convertToFormat(QImage::Format_RGB888) : image;
    if (!writer.write(opaque))
        return std::nullopt;
    return bytes;
}

} // namespace ImageEncoding
