#include "render/ui/RenderedQImage.h"

QImage renderedQImage(const RenderedImage &image)
{
    if (image.width < 1 || image.height < 1
        || image.bytes.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return {};
    auto *owner = new SharedBytes(image.bytes);
    // Blue, green, red, alpha in memory is ARGB32 on a little-endian machine;
    // alpha is 255 throughout, so premultiplied and straight agree.
    return QImage(
        image.bytes.data(), image.width, image.height, qsizetype(image.width) * 4,
        QImage::Format_ARGB32_Premultiplied, [](void *info) { delete static_cast<SharedBytes *>(info); }, owner);
}
