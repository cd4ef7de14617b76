/*
 * Tests how stored pixel bytes become one unsigned 32-bit value per sample, for native, RLE and
 * other compressed transfer syntaxes. Inputs are either a Dataset filled in by hand or a complete
 * file that DICOMReader parses first; both then go through Dataset::decodeFrame, while the
 * malformed RLE cases call decodeRLEFrame directly. Expected failures are compared by message
 * through failureOf, where an empty string means that decoding succeeded. One test also needs the
 * dcmcrle tool from DCMTK to be runnable.
 */
#include "dicom/DICOMReader.h"
#include "dicom/Dataset.h"
#include "dicom/FrameDecoding.h"
#include "base/ImportError.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <climits>
#include <string>
#include <vector>

using namespace dicomtest;

namespace {

using Samples = std::vector<std::uint32_t>;
// A tag packs the group into the high 16 bits and the element into the low 16: (7FE0,0010).
constexpr Tag pixelData = 0x7FE00010;

// A data set holding pixel bytes exactly as stored in a file.
Dataset stored(TransferSyntax syntax, const char *pixelVR, Bytes pixels, int frames = 1)
{
    Dataset dataset;
    dataset.syntax = syntax;
    dataset.pixelVR = QString::fromLatin1(pixelVR);
    dataset.values[pixelData] = shared(pixels);
    // The frame count (0028,0008) is stored as decimal text, not as a binary integer. With one
    // frame the element is left out, so those tests also cover decoding without a count.
    if (frames != 1) {
        const std::string count = std::to_string(frames);
        dataset.values[0x00280008] = SharedBytes::copyOf(count.data(), count.size());
    }
    return dataset;
}

// Runs the callable and returns the message of the ImportError it throws, or an empty string if it
// throws nothing. Any other exception type passes through and fails the calling test.
template <typename F>
std::string failureOf(F &&decode)
{
    try {
        decode();
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return {};
}

// Sample i is i * scale + 7, cut to the mask. With scale 0x01030507 and a full mask, sample 1 is
// 0x0103050E: its four bytes all differ, so a wrong byte order shows up in the comparison.
Samples ramp(std::size_t count, std::uint32_t scale, std::uint32_t mask)
{
    Samples samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = std::uint32_t(i * scale + 7) & mask;
    return samples;
}

// Lowest byte first: 64 becomes 40 00 00 00 in hexadecimal.
Bytes le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// An RLE frame with the given segment count and offsets, followed by `body`.
Bytes rleFrame(std::uint32_t segments, std::vector<std::uint32_t> offsets, const Bytes &body)
{
    Bytes frame = le32(segments);
    // The header is 16 words of 4 bytes, the count and 15 offsets, so the body starts at byte 64.
    // Unused offsets are 0. The count is not checked against the offsets, which lets tests build
    // headers that contradict themselves.
    for (int i = 0; i < 15; ++i) {
        const Bytes word = le32(std::size_t(i) < offsets.size() ? offsets[std::size_t(i)] : 0);
        frame.insert(frame.end(), word.begin(), word.end());
    }
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The size of the output vector is how decodeRLEFrame learns the number of pixels, so it must be
// set before the call. An ImportError is passed on to the caller.
Samples decodeRLE(const Bytes &frame, int bytesPerSample, std::size_t pixels)
{
    Samples samples(pixels, 0);
    decodeRLEFrame(frame, bytesPerSample, samples);
    return samples;
}

} // namespace

// ---- Native pixel data ----

TEST(NativeDecoding, ReadsStoredBytesInTheSyntaxOrder)
{
    const Bytes bytes{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
    struct Case {
        TransferSyntax syntax;
        const char *vr;
        Samples expected;
    };
    // For big endian the VR matters: OW data is swapped in 16-bit words, so 01 00 reads as 0x0100
    // = 256, whereas the same bytes as OB read as 1. The implicit case has an empty VR because
    // that syntax stores none in the file.
    for (const Case &c : {Case{TransferSyntax::explicitLE, "OW", {1, 2, 3, 4}},
                          Case{TransferSyntax::implicitLE, "", {1, 2, 3, 4}},
                          Case{TransferSyntax::bigEndian, "OW", {256, 512, 768, 1024}},
                          Case{TransferSyntax::bigEndian, "OB", {1, 2, 3, 4}}}) {
        SCOPED_TRACE(rawValue(c.syntax).toStdString() + " " + c.vr);
        EXPECT_EQ(stored(c.syntax, c.vr, bytes).decodeFrame(0, 2, 2, 16, 16), c.expected);
    }
}

TEST(NativeDecoding, RoundTripsSamplesThroughEveryNativeSyntax)
{
    const int columns = 6, rows = 4, frames = 3;
    for (TransferSyntax syntax : {TransferSyntax::implicitLE, TransferSyntax::explicitLE, TransferSyntax::bigEndian,
                                  TransferSyntax::deflated}) {
        for (int bits : {8, 16, 32}) {
            for (const char *vr : {"OW", "OB"}) {
                SCOPED_TRACE(rawValue(syntax).toStdString() + " bits " + std::to_string(bits) + " " + vr);
                const int bytesPerSample = bits / 8;
                // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is written
                // out. For 16 bits the shift gives 0x10000 - 1 = 0xFFFF.
                const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
                const Samples all = ramp(std::size_t(columns * rows * frames), 0x01030507u, mask);
                const Bytes file = buildFile(imageHeader(columns, rows, bits, bits, false, frames)
                                                 .nativePixels(packSamples(all, bytesPerSample), vr),
                                             syntax);
                DICOMReader reader(shared(file));
                const Dataset dataset = reader.parse();
                for (int k = 0; k < frames; ++k) {
                    // A frame has 6 * 4 = 24 samples, so frame 2 covers samples 48 to 71 of the
                    // ramp.
                    const auto first = all.begin() + k * columns * rows;
                    EXPECT_EQ(dataset.decodeFrame(k, columns, rows, bits, bits), Samples(first, first + columns * rows))
                        << "frame " << k;
                }
            }
        }
    }
}

TEST(NativeDecoding, AddressesEachFrameAtItsOffsetInThePixelStream)
{
    // Frame 2 of a 3-frame 2 x 1 16-bit set starts at byte 2 * 2 * 1 * 2 = 8.
    const Bytes bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(stored(TransferSyntax::explicitLE, "OW", bytes, 3).decodeFrame(2, 2, 1, 16, 16),
              (Samples{0x1234, 0x5678}));
    // The frame offset stays at 8 when words are swapped; only the bytes inside each word trade
    // places, so 34 12 reads as 0x3412.
    EXPECT_EQ(stored(TransferSyntax::bigEndian, "OW", bytes, 3).decodeFrame(2, 2, 1, 16, 16),
              (Samples{0x3412, 0x7856}));
}

TEST(NativeDecoding, ReusedBufferHoldsExactlyTheFrameDecodedLast)
{
    // One buffer through frames of a multi-frame set, an RLE frame and a
    // failure: each decode leaves what a fresh decode would return.
    const Bytes bytes{0x01, 0, 0x02, 0, 0x03, 0, 0x04, 0, 0x05, 0, 0x06, 0};
    const Dataset dataset = stored(TransferSyntax::explicitLE, "OW", bytes, 3);
    // The buffer starts far larger than the two samples of a frame and filled with a marker, so a
    // decode that failed to resize it or left samples unwritten would not compare equal.
    Samples buffer(100, 0xDEADBEEF);
    for (int frame : {2, 0, 1}) {
        dataset.decodeFrame(frame, 2, 1, 16, 16, buffer);
        EXPECT_EQ(buffer, dataset.decodeFrame(frame, 2, 1, 16, 16)) << frame;
    }
    Dataset rle;
    rle.syntax = TransferSyntax::rle;
    // The control byte 2 announces a literal run of 2 + 1 = 3 bytes, which are the samples 9, 8
    // and 7.
    rle.compressedFrames.push_back(shared(rleFrame(1, {64}, {2, 9, 8, 7})));
    buffer.assign(50, 0xDEADBEEF);
    rle.decodeFrame(0, 3, 1, 8, 8, buffer);
    EXPECT_EQ(buffer, (Samples{9, 8, 7})) << "a smaller frame shrinks the buffer";

    // The set has frames 0 to 2, so index 3 must fail even though a used buffer is passed in.
    EXPECT_FALSE(failureOf([&] { dataset.decodeFrame(3, 2, 1, 16, 16, buffer); }).empty());
}

TEST(NativeDecoding, CountsOnlyTheFirstFourBytesOfWideSamples)
{
    // 3-byte samples (24 bits allocated), 8-byte samples, and fewer than 8 bits allocated.
    EXPECT_EQ(stored(TransferSyntax::explicitLE, "OB", {1, 2, 3, 4, 5, 6}).decodeFrame(0, 2, 1, 24, 24),
              (Samples{0x030201, 0x060504}));
    // All eight bytes belong to one sample, but the value comes from the first four, lowest byte
    // first.
    EXPECT_EQ(stored(TransferSyntax::explicitLE, "OB", {1, 2, 3, 4, 5, 6, 7, 8}).decodeFrame(0, 1, 1, 64, 64),
              (Samples{0x04030201}));
    // Four bits allocated come to 4 / 8 = 0 whole bytes per sample, so empty pixel data has
    // exactly the right length and the four samples are zero.
    EXPECT_EQ(stored(TransferSyntax::explicitLE, "OB", {}).decodeFrame(0, 2, 2, 4, 4), (Samples{0, 0, 0, 0}));
    // 12 bits allocated use one byte per sample.
    EXPECT_EQ(stored(TransferSyntax::explicitLE, "OB", {9, 8}).decodeFrame(0, 2, 1, 12, 12), (Samples{9, 8}));
    // Word swapping of odd-sized samples flips positions in the stream, not in the sample.
    EXPECT_EQ(stored(TransferSyntax::bigEndian, "OW", {2, 1, 4, 3, 6, 5}).decodeFrame(0, 2, 1, 24, 24),
              (Samples{0x030201, 0x060504}));
}

TEST(NativeDecoding, RefusesPixelDataOfTheWrongLength)
{
    // An empty message marks a case that must decode without an error.
    struct Case {
        const char *name;
        Dataset dataset;
        int index, columns, rows, bits;
        std::string message;
    };
    Dataset noPixels;
    Dataset badCount = stored(TransferSyntax::explicitLE, "OB", {1, 2, 3});
    // The count is the text "0", which is refused because a data set must have at least one frame.
    badCount.values[0x00280008] = shared({'0'});
    // DICOM values have even length, so one extra byte is accepted after 3 bytes but not after 4.
    // Several rows have sizes that look right once multiplied: -3 * -1 is 3, the true length, so
    // signs need their own check. INT_MAX * INT_MAX * (INT_MAX / 8) is about 2^90 and does not fit
    // in 64 bits. With 4 bits allocated the byte length is 0 and matches the empty data, yet the
    // frame would need about 2^62 samples.
    const std::vector<Case> cases{
        {"exact", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3}), 0, 3, 1, 8, ""},
        {"one pad byte", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3, 0}), 0, 3, 1, 8, ""},
        {"too short", stored(TransferSyntax::explicitLE, "OB", {1, 2}), 0, 3, 1, 8, "Native pixel length mismatch"},
        {"two extra bytes", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3, 0, 0}), 0, 3, 1, 8,
         "Native pixel length mismatch"},
        {"pad byte after an even length", stored(TransferSyntax::explicitLE, "OW", {1, 0, 2, 0, 0}), 0, 2, 1, 16,
         "Native pixel length mismatch"},
        {"odd big-endian words", stored(TransferSyntax::bigEndian, "OW", {1, 2, 3}), 0, 3, 1, 8,
         "Truncated big-endian pixel word"},
        {"odd big-endian bytes", stored(TransferSyntax::bigEndian, "OB", {1, 2, 3}), 0, 3, 1, 8, ""},
        {"no pixel data", noPixels, 0, 1, 1, 8, "Native pixel length mismatch"},
        {"frame past the last", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3}), 1, 3, 1, 8,
         "Native pixel length mismatch"},
        {"negative frame", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3}), -1, 3, 1, 8,
         "Native pixel length mismatch"},
        {"negative columns", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3}), 0, -3, -1, 8,
         "Native pixel length mismatch"},
        {"size that overflows", stored(TransferSyntax::explicitLE, "OB", {1, 2, 3}), 0, INT_MAX, INT_MAX, INT_MAX,
         "Native pixel length mismatch"},
        {"huge frame of zero-byte samples", stored(TransferSyntax::explicitLE, "OB", {}), 0, INT_MAX, INT_MAX, 4,
         "Native pixel length mismatch"},
        {"invalid frame count", badCount, 0, 3, 1, 8, "Invalid or oversized frame count"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { c.dataset.decodeFrame(c.index, c.columns, c.rows, c.bits, c.bits); }), c.message);
    }
}

// ---- RLE ----

TEST(RLEDecoding, RoundTripsFramesOfEverySampleSize)
{
    // One run covers at most 128 bytes, so a row of 150 has to be split into several runs.
    const int columns = 150, rows = 3, frames = 2; // rows longer than one literal run
    for (int bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        const int bytesPerSample = bits / 8;
        const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        const Samples all = ramp(std::size_t(columns * rows * frames), 0x00A1B2C3u, mask);
        std::vector<Bytes> fragments;
        for (int k = 0; k < frames; ++k) {
            const auto first = all.begin() + k * columns * rows;
            fragments.push_back(encodeRLE(Samples(first, first + columns * rows), bytesPerSample));
        }
        const Bytes file = buildFile(imageHeader(columns, rows, bits, bits, false, frames).encapsulatedPixels(fragments),
                                     TransferSyntax::rle);
        DICOMReader reader(shared(file));
        const Dataset dataset = reader.parse();
        for (int k = 0; k < frames; ++k) {
            const auto first = all.begin() + k * columns * rows;
            EXPECT_EQ(dataset.decodeFrame(k, columns, rows, bits, bits), Samples(first, first + columns * rows));
        }
        // Indices start at 0, so the index equal to the frame count is the first one without a
        // compressed frame.
        EXPECT_EQ(failureOf([&] { dataset.decodeFrame(frames, columns, rows, bits, bits); }),
                  "Missing compressed frame");
    }
}

TEST(RLEDecoding, DecodesRepeatRunsAndSkipsNoOperationBytes)
{
    // 16-bit, 5 pixels: high bytes repeat 0x12 five times; low bytes are a
    // literal of two, a no-operation (-128), then a repeat of three.
    const Bytes high{0xFC, 0x12};                   // -4: repeat 5 times
    // A control byte n from 0 to 127 copies the next n + 1 bytes, and a negative one repeats the
    // next byte 1 - n times: 0x01 copies two, 0xFE is -2 and repeats three times. 0x80 has no data
    // byte after it.
    const Bytes low{0x01, 0xA0, 0xA1, 0x80, 0xFE, 0xB0}; // literal 2, skip, repeat 3
    // Segments run from the most significant byte to the least. The high bytes take up 64 and 65,
    // so the low bytes start at 66, and 0x12 with 0xA0 gives 0x12A0.
    const Bytes frame = rleFrame(2, {64, 64 + std::uint32_t(high.size())}, [&] {
        Bytes body = high;
        body.insert(body.end(), low.begin(), low.end());
        return body;
    }());
    EXPECT_EQ(decodeRLE(frame, 2, 5), (Samples{0x12A0, 0x12A1, 0x12B0, 0x12B0, 0x12B0}));
    // Bytes after the last pixel of a segment are ignored.
    Bytes padded = frame;
    // Read as a control byte, 0x00 would ask for one literal byte that is not there. The decoder
    // must therefore stop as soon as the five pixels are filled.
    padded.push_back(0x00);
    EXPECT_EQ(decodeRLE(padded, 2, 5), (Samples{0x12A0, 0x12A1, 0x12B0, 0x12B0, 0x12B0}));
}

TEST(RLEDecoding, RefusesMalformedFrames)
{
    // Four 8-bit pixels unless the case says otherwise.
    const Bytes literal4{0x03, 1, 2, 3, 4};
    // Two segments of five bytes each, at offsets 64 and 69 of a frame that is 74 bytes long. An
    // offset of 200 is therefore outside it.
    Bytes twoSegments = literal4;
    twoSegments.insert(twoSegments.end(), literal4.begin(), literal4.end());
    struct Case {
        const char *name;
        Bytes frame;
        int bytesPerSample;
        std::string message;
    };
    // The segment count must equal the bytes per sample; the row with 16 of both passes that test
    // and is refused by the limit of 15 offsets. "Truncated RLE segment" means the bytes ran out
    // between runs with pixels still missing, as when 0x01 1 2 gives two of four. "Invalid RLE
    // run" means that one run crosses a boundary: 0xFB is -5 and repeats six times for four
    // pixels, and 0x03 promises four bytes where two remain.
    const std::vector<Case> cases{
        {"valid", rleFrame(1, {64}, literal4), 1, ""},
        {"valid with two segments", rleFrame(2, {64, 69}, twoSegments), 2, ""},
        {"shorter than its header", Bytes(63, 0), 1, "Invalid RLE header"},
        {"one segment for 16-bit samples", rleFrame(1, {64}, literal4), 2, "Invalid RLE header"},
        {"first segment not after the header", rleFrame(1, {68}, twoSegments), 1, "Invalid RLE header"},
        {"more segments than the header holds", rleFrame(16, {64}, literal4), 16, "Invalid RLE header"},
        {"segments in the wrong order", rleFrame(2, {64, 10}, twoSegments), 2, "Invalid RLE segment offsets"},
        {"empty segment", rleFrame(2, {64, 64}, twoSegments), 2, "Invalid RLE segment offsets"},
        {"segment past the frame", rleFrame(2, {64, 200}, twoSegments), 2, "Invalid RLE segment offsets"},
        {"no segment bytes", rleFrame(1, {64}, {}), 1, "Invalid RLE segment offsets"},
        {"segment ends early", rleFrame(1, {64}, {0x01, 1, 2}), 1, "Truncated RLE segment"},
        {"only no-operation bytes", rleFrame(1, {64}, {0x80, 0x80}), 1, "Truncated RLE segment"},
        {"literal past the last pixel", rleFrame(1, {64}, {0x04, 1, 2, 3, 4, 5}), 1, "Invalid RLE run"},
        {"repeat past the last pixel", rleFrame(1, {64}, {0xFB, 9}), 1, "Invalid RLE run"},
        {"literal past the segment", rleFrame(1, {64}, {0x03, 1, 2}), 1, "Invalid RLE run"},
        {"repeat without its byte", rleFrame(1, {64}, {0x01, 1, 2, 0xFF}), 1, "Invalid RLE run"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { decodeRLE(c.frame, c.bytesPerSample, 4); }), c.message);
    }
}

// ---- Compressed frames ----

TEST(CompressedDecoding, NamesTheFrameAndSyntaxThatCannotBeDecoded)
{
    const Bytes garbage{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        TransferSyntax syntax;
        std::string message;
    };
    // Messages count frames from 1, so index 2 is reported as frame 3.
    for (const Case &c : {Case{TransferSyntax::j2k, "Cannot decode frame 3 with transfer syntax 1.2.840.10008.1.2.4.91"},
                          Case{TransferSyntax::baseline, "Cannot decode frame 3 with transfer syntax 1.2.840.10008.1.2.4.50"},
                          Case{TransferSyntax::jpegLS, "Cannot decode frame 3 with transfer syntax 1.2.840.10008.1.2.4.80"}}) {
        Dataset dataset;
        dataset.syntax = c.syntax;
        // Three entries make indices 0 to 2 present, so 3 and -1 must report a missing frame
        // before any decoding is tried.
        dataset.compressedFrames.assign(3, shared(garbage));
        EXPECT_EQ(failureOf([&] { dataset.decodeFrame(2, 2, 2, 8, 8); }), c.message);
        EXPECT_EQ(failureOf([&] { dataset.decodeFrame(3, 2, 2, 8, 8); }), "Missing compressed frame");
        EXPECT_EQ(failureOf([&] { dataset.decodeFrame(-1, 2, 2, 8, 8); }), "Missing compressed frame");
    }
}

TEST(RLEDecoding, DecodesFramesThatDcmtkEncodes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int columns = 40, rows = 30, frames = 3;
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        // Flat areas give repeat runs, ramps give literal runs.
        Samples all(std::size_t(columns * rows * frames));
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::size_t x = i % std::size_t(columns);
            // The first 15 columns hold 0, 40 or 80 depending on the frame, so mixing up frames
            // shows even in the flat area. The other columns change from pixel to pixel.
            all[i] = x < 15 ? std::uint32_t(i / std::size_t(columns * rows)) * 40 : std::uint32_t(i * 7919);
            all[i] &= (1u << bits) - 1;
        }
        const QString input = writeFile(folder, QStringLiteral("native.dcm"),
                                        buildFile(imageHeader(columns, rows, bits, bits, false, frames)
                                                      .nativePixels(packSamples(all, bits / 8), bits == 8 ? "OB" : "OW"),
                                                  TransferSyntax::explicitLE));
        const QString output = folder.filePath(QStringLiteral("rle.dcm"));
        const ToolResult encoded = runTool(QStringLiteral("dcmcrle"), {input, output});
        ASSERT_EQ(encoded.exitCode, 0) << encoded.output.toStdString();
        const auto bytes = readFile(output);
        ASSERT_TRUE(bytes.has_value());
        DICOMReader reader(shared(*bytes));
        const Dataset dataset = reader.parse();
        // Without this check, a file left in a native syntax could still match below and the RLE
        // path would go untested.
        ASSERT_EQ(dataset.syntax, TransferSyntax::rle);
        ASSERT_EQ(dataset.compressedFrames.size(), std::size_t(frames));
        for (int k = 0; k < frames; ++k) {
            const auto first = all.begin() + k * columns * rows;
            EXPECT_EQ(dataset.decodeFrame(k, columns, rows, bits, bits), Samples(first, first + columns * rows))
                << "frame " << k;
        }
    }
}

TEST(RLEDecoding, DamagedFramesNeverEscapeTheirBytes)
{
    // The first 30 samples are equal and give repeat runs; the rest vary, so damage reaches both
    // kinds of run.
    Samples samples(70);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 30 ? 0x0102 : std::uint32_t(i * 977) & 0xFFFF;
    const Bytes frame = encodeRLE(samples, 2);
    // The undamaged frame must decode first, otherwise the failures below would prove nothing.
    ASSERT_EQ(decodeRLE(frame, 2, samples.size()), samples);
    for (std::size_t position = 0; position < frame.size(); ++position) {
        // As control bytes these mean a literal of one, a no-operation, a repeat of 128 and a
        // repeat of two. The loop also writes them over the header, which damages the segment
        // count and offsets.
        for (std::uint8_t value : {std::uint8_t(0x00), std::uint8_t(0x80), std::uint8_t(0x81), std::uint8_t(0xFF)}) {
            Bytes damaged = frame;
            damaged[position] = value;
            // Only the exact frame bytes are handed over, so the sanitizer sees any overrun.
            const SharedBytes exact = shared(damaged);
            Samples out(samples.size(), 0);
            // Either outcome is accepted: a changed data byte can still decode, just to other
            // pixels. An exception other than ImportError would fail the test.
            try {
                decodeRLEFrame(exact.span(), 2, out);
            } catch (const ImportError &) {
            }
        }
        // Any cut fails, except one that only drops the segment's pad byte.
        if (position + 1 == frame.size())
            continue;
        Samples out(samples.size(), 0);
        // The cut keeps the first position bytes, from an empty frame up to one that lacks its
        // last two bytes.
        const Bytes cut(frame.begin(), frame.begin() + std::ptrdiff_t(position));
        EXPECT_NE(failureOf([&] { decodeRLEFrame(shared(cut).span(), 2, out); }), "") << "cut at " << position;
    }
}
