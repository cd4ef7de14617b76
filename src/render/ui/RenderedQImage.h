#pragma once

#include "render/RenderedImage.h"

#include <QImage>

// The rendered bytes as a QImage without copying them: the image keeps the
// shared bytes alive and, being read-only, copies only if someone writes to it.
// A null image when the byte count does not match the size.
QImage renderedQImage(const RenderedImage &image);
