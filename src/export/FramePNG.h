#pragma once

// The PNG file of a rendered frame: a plain 8-bit RGB image, not interlaced,
// each row filtered by its left neighbour ("Sub") and deflated at zlib's
// fastest level. A batch export writes hundreds of frames; the general image
// writer's adaptive filters and default level cost about fifteen times as
// much per frame for files a little smaller. Any thread.

#include "render/RenderedImage.h"

#include <QByteArray>

#include <optional>

namespace FramePNG {

// None for an empty image or one with fewer bytes than its size needs.
std::optional<QByteArray> encode(const RenderedImage &image);

} // namespace FramePNG
