/*
 * Checks the byte count, wraps the RGBA bytes, then deep-copies them so the result can outlive the
 * bitmap.
 */
#include "viewport/ui/BitmapImage.h"

namespace BitmapImage {

QImage copy(const Bitmap &bitmap)
{
    if (bitmap.isNull() || bitmap.rgba->size() < std::size_t(bitmap.width) * std::size_t(bitmap.height) * 4)
        return {};
    return QImage(bitmap.rgba->data(), bitmap.width, bitmap.height, bitmap.width * 4, QImage::Format_RGBA8888)
        .copy();
}

} // namespace BitmapImage
