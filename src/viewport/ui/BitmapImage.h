#pragma once

// A decoded capture's bitmap as an image of its own (the bitmap's bytes are
// shared and immutable; the image must outlive no one). Null for a bitmap
// without pixels or with fewer bytes than its size calls for.

#include "dicom/Bitmap.h"

#include <QImage>

namespace BitmapImage {

QImage copy(const Bitmap &bitmap);

} // namespace BitmapImage
