/*
 * Turns one frame of a data set into 32-bit samples, one per pixel. Dataset::decodeFrame splits on
 * the transfer syntax: encapsulated frames go to decodeRLEFrame or the codec layer, native ones
 * through nativeFrame, which checks the pixel length and locates the frame, and on to
 * readNativeSamples. nativeWords shares that check but hands out 16-bit words without widening
 * them. Native bytes come from the values in memory or else from pixelSource, which opens its file
 * again for each read.
 */
#include "dicom/FrameDecoding.h"

#include "dicom/Tags.h"
#include "dicom/Dataset.h"
#include "base/ImportError.h"
#include "dicom/codec/CodecLayer.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Sixteen 32-bit words: the segment count, then room for 15 offsets, hence the limit of 15
// segments.
constexpr std::size_t rleHeaderSize = 64;
constexpr std::size_t rleMaxSegments = 15;
// Far above any image the frame listing accepts (2048 x 2048); keeps a forged
// header from sizing a multi-gigabyte sample buffer for a compressed frame.
constexpr std::size_t maxFramePixels = std::size_t(1) << 26;

[[noreturn]] void fail(const char *message)
{
    throw ImportError(QString::fromLatin1(message));
}

std::uint32_t littleEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The product, or none when it overflows, so that a wrapped value is never compared with a real
// pixel length.
std::optional<std::size_t> multiplied(std::size_t a, std::size_t b)
{
    std::size_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::nullopt;
    return product;
}

// Whatever is neither JPEG 2000 nor JPEG-LS gets the JPEG codec, so RLE and native syntaxes must
// be handled before this is called.
int codecFor(TransferSyntax syntax)
{
    switch (syntax) {
    case TransferSyntax::j2kLossless:
    case TransferSyntax::j2k:
        return CODEC_JPEG2000;
    case TransferSyntax::jpegLS:
    case TransferSyntax::jpegLSNear:
        return CODEC_JPEGLS;
    default:
        return CODEC_JPEG;
    }
}

// Frames are reported from 1; the addition is done in 64 bits so that the largest int does not
// overflow.
[[noreturn]] void cannotDecode(int index, TransferSyntax syntax)
{
    throw ImportError(QStringLiteral("Cannot decode frame %1 with transfer syntax %2")
                          .arg(QString::number(qint64(index) + 1), rawValue(syntax)));
}

// One PackBits segment: fills byte `shift` of every sample.
void decodeRLESegment(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end,
                      int shift, std::vector<std::uint32_t> &samples)
{
    // Segments for bytes above the fourth are still parsed and checked, but not stored: shifting a
    // 32-bit value by 32 or more is undefined.
    const std::size_t pixels = samples.size();
    const bool keep = shift < 32;
    std::size_t pixel = 0;
    std::size_t p = start;
    // Ends once every pixel has its byte; what is left of the segment, such as a padding byte, is
    // not looked at.
    while (pixel < pixels) {
        if (p >= end)
            fail("Truncated RLE segment");
        const auto control = static_cast<std::int8_t>(bytes[p++]);
        // A no-op in PackBits: the control byte is used up and no pixel is filled.
        if (control == -128)
            continue;
        // Controls 0 to 127 copy the next control + 1 bytes, so 2 fills three pixels from three
        // bytes.
        if (control >= 0) {
            const std::size_t count = std::size_t(control) + 1;
            // Compared with the room left, which cannot wrap: pixel is below pixels and p is at
            // most end here.
            if (count > pixels - pixel || count > end - p)
                fail("Invalid RLE run");
            if (keep)
                for (std::size_t k = 0; k < count; ++k)
                    samples[pixel + k] |= std::uint32_t(bytes[p + k]) << shift;
            p += count;
            pixel += count;
        } else {
            // Controls -1 to -127 repeat one byte 1 - control times, so -3 fills four pixels.
            const std::size_t count = std::size_t(1 - int(control));
            if (count > pixels - pixel || p >= end)
                fail("Invalid RLE run");
            const std::uint32_t value = keep ? std::uint32_t(bytes[p]) << shift : 0;
            ++p;
            for (std::size_t k = 0; k < count; ++k)
                samples[pixel + k] |= value;
            pixel += count;
        }
    }
}

// Native samples of one frame, addressed in place in the pixel stream, of
// which `stream` holds the bytes from position `first` on; the bytes of a
// sample are little endian, and bytes past the fourth do not count.
// Big-endian OW data is stored as swapped 16-bit words, so byte k of a sample
// sits at its stream position with the lowest bit flipped.
void readNativeSamples(const std::uint8_t *stream, std::size_t first, std::size_t base, std::size_t bytesPerSample,
                       bool swapWords, std::vector<std::uint32_t> &samples)
{
    const std::size_t pixels = samples.size();
    const std::uint8_t *frame = stream + (base - first);
    if (!swapWords && bytesPerSample == 1) {
        for (std::size_t i = 0; i < pixels; ++i)
            samples[i] = frame[i];
        return;
    }
    if (bytesPerSample == 2) { // base is even: a frame holds whole words
        // In a swapped word the low byte comes second: bytes 12 34 (hex) give 0x1234 when swapped,
        // 0x3412 when not.
        const std::size_t low = swapWords ? 1 : 0;
        for (std::size_t i = 0; i < pixels; ++i)
            samples[i] = std::uint32_t(frame[2 * i + low]) | std::uint32_t(frame[2 * i + (1 - low)]) << 8;
        return;
    }
    const std::size_t used = std::min<std::size_t>(bytesPerSample, 4);
    const std::size_t flip = swapWords ? 1 : 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t sample = 0;
        // The flip applies to the position in the whole stream, not in the buffer, because words
        // pair up from stream position 0: position 5 is read from 4 and 4 from 5. With swapped
        // words, first must therefore be even.
        for (std::size_t k = 0; k < used; ++k)
            sample |= std::uint32_t(stream[((base + i * bytesPerSample + k) ^ flip) - first]) << (8 * k);
        samples[i] = sample;
    }
}

} // namespace

// All segment offsets are checked before any decoding, so a bad header leaves samples untouched,
// while a fault inside a segment leaves them partly filled.
void decodeRLEFrame(std::span<const std::uint8_t> bytes, int bytesPerSample,
                    std::vector<std::uint32_t> &samples)
{
    if (bytes.size() < rleHeaderSize)
        fail("Invalid RLE header");
    const std::uint32_t segments = littleEndian32(bytes.data());
    // One segment per byte of a sample is required, so 16-bit samples need exactly two, and the
    // first must start right behind the header.
    if (bytesPerSample < 0 || segments != std::uint32_t(bytesPerSample) || segments > rleMaxSegments ||
        littleEndian32(bytes.data() + 4) != rleHeaderSize)
        fail("Invalid RLE header");

    std::size_t starts[rleMaxSegments];
    std::size_t ends[rleMaxSegments];
    for (std::size_t s = 0; s < segments; ++s) {
        starts[s] = littleEndian32(bytes.data() + 4 * (s + 1));
        ends[s] = s + 1 < segments ? littleEndian32(bytes.data() + 4 * (s + 2)) : bytes.size();
        // A segment ends where the next one starts, the last with the data. Requiring start < end
        // refuses empty segments and offsets that do not rise.
        if (starts[s] < rleHeaderSize || ends[s] > bytes.size() || starts[s] >= ends[s])
            fail("Invalid RLE segment offsets");
    }
    // The first segment carries the most significant byte.
    for (std::size_t s = 0; s < segments; ++s)
        decodeRLESegment(bytes, starts[s], ends[s], 8 * int(segments - 1 - s), samples);
}

std::vector<std::uint32_t> Dataset::decodeFrame(int index, int columns, int rows, int bitsAllocated,
                                                int bitsStored) const
{
    std::vector<std::uint32_t> samples;
    decodeFrame(index, columns, rows, bitsAllocated, bitsStored, samples);
    return samples;
}

// Sizes samples to columns * rows. bitsStored only reaches the codec: native and RLE samples keep
// their allocated bits, up to 32, neither masked nor sign extended.
void Dataset::decodeFrame(int index, int columns, int rows, int bitsAllocated, int bitsStored,
                          std::vector<std::uint32_t> &samples) const
{
    // Whole bytes only: 16 bits give 2, while 1 to 7 bits give 0.
    const std::size_t bytesPerSample = bitsAllocated > 0 ? std::size_t(bitsAllocated / 8) : 0;
    const bool validSize = columns >= 0 && rows >= 0;
    const std::size_t pixels = validSize ? std::size_t(columns) * std::size_t(rows) : 0;

    if (isEncapsulated(syntax)) {
        if (index < 0 || std::size_t(index) >= compressedFrames.size())
            fail("Missing compressed frame");
        // The limit keeps the buffer assigned below to 256 MiB.
        if (!validSize || pixels > maxFramePixels)
            cannotDecode(index, syntax);
        const SharedBytes &frame = compressedFrames[std::size_t(index)];
        // Also clears what an earlier frame left in a reused vector; RLE segments are ORed in and
        // would mix with it.
        samples.assign(pixels, 0);
        if (syntax == TransferSyntax::rle) {
            decodeRLEFrame(frame.span(), int(bytesPerSample), samples);
            return;
        }
        if (decodeCompressedFrame(codecFor(syntax), frame.data(), frame.size(), columns, rows, bitsStored,
                                  bitsAllocated, samples.data()) != 1)
            cannotDecode(index, syntax);
        return;
    }

    // Comes before the assign, so that columns and rows size the buffer only after the pixel
    // length, or the pixel limit at zero bytes per sample, has borne them out.
    const NativeFrame native = nativeFrame(index, columns, rows, bitsAllocated);
    samples.assign(pixels, 0);
    // With fewer than 8 bits allocated the frame stays all zero and no pixel data is read.
    if (bytesPerSample == 0)
        return;
    if (native.inMemory) {
        readNativeSamples(native.inMemory, 0, native.base, bytesPerSample, native.swapWords, samples);
        return;
    }
    // Only this frame's bytes, into a buffer the thread keeps; swapped words
    // are read whole.
    std::size_t first = native.base;
    std::size_t end = native.base + native.frameBytes;
    // An odd frame shares a word with its neighbour. With frames of 3 bytes, frame 0 (0 to 3) is
    // read up to 4, and frame 1 (3 to 6) from 2 on.
    if (native.swapWords) {
        first &= ~std::size_t(1);
        end = std::min(native.length, end + (end & 1));
    }
    thread_local std::vector<std::uint8_t> frame;
    // The buffer only grows, so it may be larger than this frame; the read below passes the exact
    // count.
    if (frame.size() < end - first)
        frame.resize(end - first);
    pixelSource->read(frame.data(), first, end - first);
    readNativeSamples(frame.data(), first, native.base, bytesPerSample, native.swapWords, samples);
}

// Finds a frame in the native pixel stream once the stream's length matches all frames together.
// Pixel data among the values goes before pixelSource; inMemory points into those values and is
// null when the bytes have to be read from the source.
Dataset::NativeFrame Dataset::nativeFrame(int index, int columns, int rows, int bitsAllocated) const
{
    const std::size_t bytesPerSample = bitsAllocated > 0 ? std::size_t(bitsAllocated / 8) : 0;
    const bool validSize = columns >= 0 && rows >= 0;
    const std::size_t pixels = validSize ? std::size_t(columns) * std::size_t(rows) : 0;
    const std::size_t frames = std::size_t(frameCount());
    const auto found = values.find(tags::pixelData);
    const auto frameBytes = multiplied(pixels, bytesPerSample);
    const auto expected = frameBytes ? multiplied(*frameBytes, frames) : std::nullopt;
    // Zero bytes per sample make the expected length 0 for any image size, so only the pixel limit
    // bounds the sample buffer then.
    if (!validSize || (found == values.end() && !pixelSource) || !expected ||
        (bytesPerSample == 0 && pixels > maxFramePixels))
        fail("Native pixel length mismatch");
    const std::size_t length = found != values.end() ? found->second.size() : pixelSource->length;
    // DICOM pads values to even length, so an odd total may be one byte longer: a single 3 x 3
    // frame of 8 bits takes 9 or 10 bytes.
    if (length != *expected && !(*expected % 2 == 1 && length == *expected + 1))
        fail("Native pixel length mismatch");
    // An index beyond the frames would address bytes outside the pixel stream.
    if (index < 0 || std::size_t(index) >= frames)
        fail("Native pixel length mismatch");
    const bool swapWords = syntax == TransferSyntax::bigEndian && pixelVR == QLatin1String("OW");
    if (swapWords && length % 2 != 0)
        fail("Truncated big-endian pixel word");
    NativeFrame native;
    native.inMemory = found != values.end() ? found->second.data() : nullptr;
    // Cannot overflow, since index is below frames and frameBytes * frames was checked above.
    // Frame 2 of 512 x 512 with 16 bits starts at 1048576.
    native.base = std::size_t(index) * *frameBytes;
    native.frameBytes = *frameBytes;
    native.length = length;
    native.swapWords = swapWords;
    return native;
}

// Null means that the caller has to use decodeFrame; a wrong length or index still throws. The
// pointer leads into the data set's own bytes or into buffer, so it ends with the data set or with
// the next change to buffer.
const std::uint8_t *Dataset::nativeWords(int index, int columns, int rows, int bitsAllocated,
                                         std::vector<std::uint8_t> &buffer) const
{
    // Swapped words and other sample sizes take the general way.
    if (isEncapsulated(syntax) || bitsAllocated != 16 || columns < 0 || rows < 0)
        return nullptr;
    const NativeFrame native = nativeFrame(index, columns, rows, bitsAllocated);
    if (native.swapWords)
        return nullptr;
    if (native.inMemory)
        return native.inMemory + native.base;
    if (buffer.size() < native.frameBytes)
        buffer.resize(native.frameBytes);
    pixelSource->read(buffer.data(), native.base, native.frameBytes);
    return buffer.data();
}

// Positions count from the start of the pixel stream, which lies at offset in the file.
void PixelSource::read(std::uint8_t *into, std::size_t first, std::size_t count) const
{
    // Named, since the notice of a failed volume names its series only.
    const auto cannotRead = [&] {
        throw ImportError(FileSystem::displayName(file.path) + QStringLiteral(" \u00B7 Cannot read file"));
    };
    // Subtracting instead of adding first and count keeps the test free of overflow.
    if (first > length || count > length - first)
        cannotRead();
    int error = 0;
    const RegularFile opened = RegularFile::open(file, error);
    // Fewer bytes than asked for count as a failure, as when the file has become shorter.
    if (!opened.isOpen() || opened.readAt(into, count, offset + first) != ssize_t(count))
        cannotRead();
}
