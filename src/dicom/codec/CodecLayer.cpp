#include "dicom/codec/CodecLayer.h"

#include "dicom/codec/JPEGDecoders.h"

#include <charls/charls.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// What the frame header of a JPEG stream says about how to decode it.
struct JPEGFrameKind {
    bool isLossless = false;
    int precision = 0;
};

bool isStartOfFrame(unsigned char marker)
{
    // C4 (DHT), C8 (JPG extension) and CC (DAC) share the range but are not frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isLosslessFrame(unsigned char marker)
{
    return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
}

// Walks the marker segments up to the first start-of-frame; no image data is read.
bool readJPEGFrameKind(const unsigned char *data, size_t length, JPEGFrameKind &kind)
{
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t position = 2;
    while (position + 1 < length) {
        if (data[position] != 0xFF)
            return false;
        const unsigned char marker = data[position + 1];
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        position += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA || position + 2 > length)
            return false; // image data or the end before any frame header
        const size_t segmentLength = size_t(data[position]) << 8 | data[position + 1];
        if (segmentLength < 2 || segmentLength > length - position)
            return false;
        if (isStartOfFrame(marker)) {
            if (segmentLength < 3)
                return false;
            kind.isLossless = isLosslessFrame(marker);
            kind.precision = data[position + 2];
            return true;
        }
        position += segmentLength;
    }
    return false;
}

// OpenJPEG sets up every tile of the SIZ marker's tile grid while reading
// the header, so a few hundred bytes that declare a huge reference grid cut
// into tiny tiles cost it seconds and hundreds of megabytes before any check
// of ours could run. The grid is read here first: tiles must average at least
// 16 samples of the expected frame (8 x 8 tiles of a small frame are fine),
// and the grid never exceeds the 65 535 tiles a code stream can address.
bool hasSensibleTileGrid(const unsigned char *data, size_t length, int columns, int rows)
{
    // SOC, then SIZ: marker, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz.
    constexpr size_t sizEnd = 4 + 2 + 2 + 8 * 4;
    if (length < sizEnd || data[0] != 0xFF || data[1] != 0x4F || data[2] != 0xFF || data[3] != 0x51)
        return false;
    const auto read32 = [&](size_t at) {
        return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8
            | uint64_t(data[at + 3]);
    };
    const uint64_t width = read32(8), height = read32(12);
    const uint64_t tileWidth = read32(24), tileHeight = read32(28);
    const uint64_t tileX = read32(32), tileY = read32(36);
    if (tileWidth == 0 || tileHeight == 0 || tileX >= width || tileY >= height)
        return false;
    const uint64_t tiles = ((width - tileX + tileWidth - 1) / tileWidth) * ((height - tileY + tileHeight - 1) / tileHeight);
    const uint64_t samples = uint64_t(columns) * uint64_t(rows);
    return tiles <= 65535 && tiles <= std::max<uint64_t>(1, samples / 16);
}

int decodeJPEG2000Frame(const unsigned char *data, size_t length, int columns, int rows,
                        int minPrecision, int maxPrecision, uint32_t *out)
{
    if (columns <= 0 || rows <= 0 || !hasSensibleTileGrid(data, length, columns, rows))
        return 0;
    CodecMemoryStream state{data, length, 0};
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_image_t *image = nullptr;
    const auto release = [&](int result) {
        if (image)
            opj_image_destroy(image);
        if (codec)
            opj_destroy_codec(codec);
        if (stream)
            opj_stream_destroy(stream);
        return result;
    };
    if (!stream || !codec)
        return release(0);

    // The library's messages are diagnostics for developers, never the user's.
    const auto quiet = [](const char *, void *) {};
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);

    opj_stream_set_user_data(stream, &state, nullptr);
    opj_stream_set_user_data_length(stream, OPJ_UINT64(length));
    opj_stream_set_read_function(stream, memoryStreamRead);
    opj_stream_set_skip_function(stream, memoryStreamSkip);
    opj_stream_set_seek_function(stream, memoryStreamSeek);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec, &parameters) || !opj_read_header(stream, codec, &image) || !image)
        return release(0);

    // Checked before decoding so that a hostile header never sizes an allocation.
    if (image->numcomps != 1 || !image->comps)
        return release(0);
    const opj_image_comp_t &component = image->comps[0];
    if (component.w != OPJ_UINT32(columns) || component.h != OPJ_UINT32(rows)
        || component.prec < OPJ_UINT32(minPrecision) || component.prec > OPJ_UINT32(maxPrecision))
        return release(0);

    if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream))
        return release(0);
    const opj_image_comp_t &decoded = image->comps[0];
    if (!decoded.data || decoded.w != OPJ_UINT32(columns) || decoded.h != OPJ_UINT32(rows))
        return release(0);
    // Signed samples keep their two's-complement bit pattern.
    std::memcpy(out, decoded.data, size_t(columns) * size_t(rows) * sizeof(uint32_t));
    return release(1);
}

// CharLS 2.4 spends seconds on a JPEG-LS stream cut before its end, so a
// stream without an end-of-image marker is refused up front. What follows the
// marker (padding of any length and content) is left alone, as every decoder
// does. The marker is found by walking the stream: marker segments are skipped
// by their lengths, and inside scan data a marker is FF followed by a byte of
// 80 or more (the encoder stuffs a zero bit after every FF it writes there).
bool hasEndOfImage(const unsigned char *data, size_t length)
{
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t position = 2;
    bool inScan = false;
    while (position + 1 < length) {
        if (inScan) {
            const void *next = std::memchr(data + position, 0xFF, length - position);
            if (!next)
                return false;
            position = size_t(static_cast<const unsigned char *>(next) - data);
            if (position + 1 >= length)
                return false;
            if (data[position + 1] < 0x80) {
                ++position;
                continue;
            }
        }
        if (data[position] != 0xFF)
            return false;
        const unsigned char marker = data[position + 1];
        if (marker == 0xFF) { // fill byte
            ++position;
            continue;
        }
        position += 2;
        if (marker == 0xD9)
            return true;
        if (marker >= 0xD0 && marker <= 0xD7) // restart markers: scan data goes on
            continue;
        if (position + 2 > length)
            return false;
        const size_t segmentLength = size_t(data[position]) << 8 | data[position + 1];
        if (segmentLength < 2 || segmentLength > length - position)
            return false;
        position += segmentLength;
        inScan = marker == 0xDA;
    }
    return false;
}

int decodeJPEGLSFrame(const unsigned char *data, size_t length, int columns, int rows,
                      int minPrecision, int maxPrecision, uint32_t *out)
{
    if (!hasEndOfImage(data, length))
        return 0;
    charls_jpegls_decoder *decoder = charls_jpegls_decoder_create();
    if (!decoder)
        return 0;
    const std::unique_ptr<charls_jpegls_decoder, void (*)(charls_jpegls_decoder *)> owner(
        decoder, [](charls_jpegls_decoder *d) { charls_jpegls_decoder_destroy(d); });

    charls_frame_info info{};
    if (charls_jpegls_decoder_set_source_buffer(decoder, data, length) != charls::jpegls_errc::success
        || charls_jpegls_decoder_read_header(decoder) != charls::jpegls_errc::success
        || charls_jpegls_decoder_get_frame_info(decoder, &info) != charls::jpegls_errc::success)
        return 0;
    if (info.component_count != 1 || info.width != uint32_t(columns) || info.height != uint32_t(rows)
        || info.bits_per_sample < minPrecision || info.bits_per_sample > maxPrecision)
        return 0;

    const size_t pixels = size_t(columns) * size_t(rows);
    if (info.bits_per_sample > 8) {
        std::unique_ptr<uint16_t[]> samples(new (std::nothrow) uint16_t[pixels]);
        if (!samples
            || charls_jpegls_decoder_decode_to_buffer(decoder, samples.get(), pixels * 2, 0)
                   != charls::jpegls_errc::success)
            return 0;
        for (size_t i = 0; i < pixels; ++i)
            out[i] = samples[i];
    } else {
        std::unique_ptr<uint8_t[]> samples(new (std::nothrow) uint8_t[pixels]);
        if (!samples
            || charls_jpegls_decoder_decode_to_buffer(decoder, samples.get(), pixels, 0)
                   != charls::jpegls_errc::success)
            return 0;
        for (size_t i = 0; i < pixels; ++i)
            out[i] = samples[i];
    }
    return 1;
}

bool validFrameRequest(const unsigned char *data, size_t length, int columns, int rows,
                       int minPrecision, int maxPrecision, const uint32_t *out)
{
    return data && out && length > 0 && columns > 0 && rows > 0 && minPrecision <= maxPrecision
        && size_t(columns) <= std::numeric_limits<size_t>::max() / sizeof(uint32_t) / size_t(rows);
}

} // namespace

extern "C" {

size_t memoryStreamRead(void *buffer, size_t count, void *stream)
{
    auto *state = static_cast<CodecMemoryStream *>(stream);
    const size_t available = state->length - state->position;
    const size_t copied = count < available ? count : available;
    if (copied == 0)
        return size_t(-1);
    std::memcpy(buffer, state->data + state->position, copied);
    state->position += copied;
    return copied;
}

int64_t memoryStreamSkip(int64_t count, void *stream)
{
    auto *state = static_cast<CodecMemoryStream *>(stream);
    // Compared without negating count so that INT64_MIN cannot overflow.
    if (count < 0 ? uint64_t(-(count + 1)) + 1 > state->position
                  : uint64_t(count) > state->length - state->position)
        return -1;
    state->position = size_t(int64_t(state->position) + count);
    return count;
}

int memoryStreamSeek(int64_t position, void *stream)
{
    auto *state = static_cast<CodecMemoryStream *>(stream);
    if (position < 0 || uint64_t(position) > state->length)
        return 0;
    state->position = size_t(position);
    return 1;
}

int decodeJPEGFrame(const unsigned char *data, size_t length, int columns, int rows, int minPrecision,
                    int maxPrecision, uint32_t *out)
{
    if (!validFrameRequest(data, length, columns, rows, minPrecision, maxPrecision, out))
        return 0;
    JPEGFrameKind kind;
    if (!readJPEGFrameKind(data, length, kind))
        return 0;
    // libjpeg-turbo reads only 8-bit DCT; GDCM's IJG builds read lossless
    // streams and the higher precisions, each build for its own sample size.
    if (!kind.isLossless && kind.precision == 8)
        return decodeJPEGFrameTurbo(data, length, columns, rows, minPrecision, maxPrecision, out);
    if (kind.precision < 2 || kind.precision > 16)
        return 0;
    if (kind.precision <= 8)
        return decodeJPEGFrameIJG8(data, length, columns, rows, minPrecision, maxPrecision, out);
    if (kind.precision <= 12)
        return decodeJPEGFrameIJG12(data, length, columns, rows, minPrecision, maxPrecision, out);
    return decodeJPEGFrameIJG16(data, length, columns, rows, minPrecision, maxPrecision, out);
}

int decodeCompressedFrame(int codec, const unsigned char *data, size_t length, int columns, int rows,
                          int minPrecision, int maxPrecision, uint32_t *out)
{
    if (!validFrameRequest(data, length, columns, rows, minPrecision, maxPrecision, out))
        return 0;
    try {
        switch (codec) {
        case CODEC_JPEG:
            return decodeJPEGFrame(data, length, columns, rows, minPrecision, maxPrecision, out);
        case CODEC_JPEG2000:
            return decodeJPEG2000Frame(data, length, columns, rows, minPrecision, maxPrecision, out);
        case CODEC_JPEGLS:
            return decodeJPEGLSFrame(data, length, columns, rows, minPrecision, maxPrecision, out);
        default:
            return 0;
        }
    } catch (...) {
        return 0;
    }
}

} // extern "C"
