#include "export/FramePNG.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace framepng_detail {

void appendBigEndian(QByteArray &out, std::uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char *type, const std::uint8_t *data, std::size_t size)
{
    appendBigEndian(out, std::uint32_t(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto *checked = reinterpret_cast<const Bytef *>(out.constData() + start);
    appendBigEndian(out, std::uint32_t(crc32(0, checked, uInt(size + 4))));
}

// The rows as PNG stores them before deflating: a filter byte (1, "Sub"),
// then red, green, blue of each pixel less those of its left neighbour.
void filterRows(const RenderedImage &image, std::vector<std::uint8_t> &rows)
{
    const std::size_t width = std::size_t(image.width);
    const std::size_t rowBytes = 1 + width * 3;
    rows.resize(rowBytes * std::size_t(image.height));
    for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        const std::uint8_t *from = image.bytes.data() + y * width * 4;
        std::uint8_t *to = rows.data() + y * rowBytes;
        *to++ = 1;
        std::uint8_t left[3] = {0, 0, 0};
        for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
            // Blue, green, red in memory; red, green, blue in the file.
            const std::uint8_t rgb[3] = {from[2], from[1], from[0]};
            for (int c = 0; c < 3; ++c) {
                to[c] = std::uint8_t(rgb[c] - left[c]);
                left[c] = rgb[c];
            }
        }
    }
}

} // namespace framepng_detail

namespace FramePNG {

std::optional<QByteArray> encode(const RenderedImage &image)
{
    using namespace framepng_detail;
    constexpr int largestSide = 1 << 20;
    if (image.width <= 0 || image.height <= 0 || image.width > largestSide || image.height > largestSide ||
        image.bytes.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return std::nullopt;
    // Both working buffers belong to the thread and serve frame after frame:
    // fresh megabytes for every frame cost more in new pages than deflating.
    thread_local std::vector<std::uint8_t> rows;
    thread_local std::vector<std::uint8_t> deflated;
    // zlib takes one call's input and output sizes as 32-bit counts.
    if ((1 + std::size_t(image.width) * 3) * std::size_t(image.height) > std::numeric_limits<uInt>::max() / 2)
        return std::nullopt;
    filterRows(image, rows);

    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    deflated.resize(deflateBound(&stream, uLong(rows.size())));
    stream.next_in = const_cast<Bytef *>(rows.data());
    stream.avail_in = uInt(rows.size());
    stream.next_out = deflated.data();
    stream.avail_out = uInt(deflated.size());
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t written = deflated.size() - stream.avail_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;

    QByteArray out;
    out.reserve(qsizetype(written) + 64);
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = std::uint8_t(std::uint32_t(image.width) >> (24 - 8 * i));
        header[4 + i] = std::uint8_t(std::uint32_t(image.height) >> (24 - 8 * i));
    }
    header[8] = 8; // bits per channel
    header[9] = 2; // red, green, blue
    // Deflate, adaptive filtering and no interlace: 0 each.
    appendChunk(out, "IHDR", header, sizeof header);
    appendChunk(out, "IDAT", deflated.data(), written);
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace FramePNG
