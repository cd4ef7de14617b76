#pragma once

// The one way this program turns an image into PNG or JPEG bytes (JPEG at
// quality 95), for every image file it writes. Safe off the main thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

enum class ImageFileType { png, jpeg };

namespace ImageEncoding {

// "png" or "jpg".
QString extension(ImageFileType type);
// None when the encoder refuses the image (a null image among others).
std::optional<QByteArray> encode(const QImage &image, ImageFileType type);

} // namespace ImageEncoding
