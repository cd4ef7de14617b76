/*
 * Checks the compressed-frame decoder by encoding known images, decoding them through
 * decodeCompressedFrame and comparing the samples and the returned 1 or 0. Frames come from
 * command-line encoders run by ToolFixture, or from libjpeg and OpenJPEG called in process for
 * shapes those tools are not used for. Lossless results are held against the generated samples,
 * lossy ones against what a command-line decompressor makes of the same file. The remaining tests
 * feed in wrong shapes, precisions, wrappers, tile grids and damaged bytes, run decodes in
 * parallel, and exercise the memory stream callbacks directly.
 */
#include "CodecFixtures.h"

#include "dicom/codec/CodecLayer.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <openjpeg.h>

#include <QFile>
#include <QtConcurrent>

#include <cstdio>
#include <cstring>
#include <random>

using namespace codectest;

namespace {

// The outcome of one decode: the layer's return value, where 1 means success and 0 refusal, and
// the output buffer. The samples mean something only when result is 1.
struct Decoded {
    int result = 0;
    std::vector<std::uint32_t> samples;
};

// Calls the layer with a buffer of exactly columns x rows samples, one 32-bit word each. The layer
// is given only the pointer, not the capacity, so a stream of another shape must be refused and
// not written out. minPrecision and maxPrecision bound the sample precision the stream may
// declare, both ends included.
Decoded decode(int codec, const Bytes &frame, int columns, int rows, int minPrecision, int maxPrecision)
{
    Decoded decoded;
    decoded.samples.assign(std::size_t(columns) * std::size_t(rows), 0);
    decoded.result = decodeCompressedFrame(codec, frame.data(), frame.size(), columns, rows, minPrecision,
                                           maxPrecision, decoded.samples.data());
    return decoded;
}

// The low bits set, for example 0xFFF for 12. The case of 32 is split off because shifting a
// 32-bit value by 32 is undefined in C++.
std::uint32_t maskOf(int bits)
{
    return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << bits) - 1;
}

// The libjpeg-turbo encoder, for streams the Debian tools cannot make
// (several components, odd sizes, deliberately broken streams).
Bytes encodeTurboJPEG(int width, int height, int components, int quality = 90)
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // errors through it.
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    // A null buffer with size 0 tells jpeg_mem_dest to allocate and grow the output itself with
    // malloc. The caller owns the result, hence the std::free below.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = JDIMENSION(width);
    compressor.image_height = JDIMENSION(height);
    compressor.input_components = components;
    compressor.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space to choose the component setup, so it must follow the lines above. It
    // also sets a default quality, so jpeg_set_quality must come after it.
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
    for (int y = 0; y < height; ++y) {
        // A wrapping ramp, so that neighbouring samples and rows differ: i = 40 in row 0 gives 280
        // & 0xFF = 24, and in row 1 it gives 27.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE((i * 7 + std::size_t(y) * 3) & 0xFF);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&compressor, &pointer, 1);
    }
    // Writes the end-of-image marker and updates buffer and size, which are not final before this
    // call.
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    // jpeg_destroy_compress leaves the output buffer alone, so it can still be copied here and is
    // then freed separately.
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// An encoded syntax: how a tool makes it and how the layer must read it.
struct EncodedCase {
    // Becomes the last part of the test's name, so it must be unique in its list and made of
    // letters, digits and underscores only.
    const char *name;
    TransferSyntax syntax;
    const char *program;
    // Options only; the input and output paths are appended when the tool is run.
    QStringList arguments;
    ImageSpec spec;
};

// Maps a transfer syntax to the codec number the layer expects. The default covers the four JPEG
// syntaxes used here, but also catches any other value, so callers must pass compressed syntaxes
// only.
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

// Runs the case's encoder and returns its frames; fails the test when the tool does.
std::optional<std::vector<Bytes>> encodeWithTool(ToolFixture &fixture, const EncodedCase &testCase,
                                                 QString &encodedPath)
{
    const QString native = fixture.writeNative(QStringLiteral("native.dcm"), testCase.spec);
    encodedPath = fixture.path(QStringLiteral("encoded.dcm"));
    if (native.isEmpty())
        return std::nullopt;
    // The tool gets its options first, then the input path, then the output path.
    if (!fixture.run(QString::fromLatin1(testCase.program), testCase.arguments + QStringList{native, encodedPath})) {
        ADD_FAILURE() << testCase.program << " failed: " << fixture.lastOutput.toStdString();
        return std::nullopt;
    }
    const Bytes file = readFile(encodedPath);
    const std::string uid = rawValue(testCase.syntax).toStdString();
    // Looks for the syntax's UID as plain text in the written file. This catches a tool that exits
    // with success but encodes in another syntax, which would leave the intended codec untested.
    if (std::search(file.begin(), file.end(), uid.begin(), uid.end()) == file.end()) {
        ADD_FAILURE() << testCase.program << " did not write " << uid;
        return std::nullopt;
    }
    return encapsulatedFrames(file, testCase.spec.frames);
}

// A single-component test image of 61 columns by 47 rows. The sides differ, so swapped dimensions
// show up, and the 2867 samples make an odd byte count at 8 bits. Tests that pass 61 and 47 as
// literals depend on these values.
ImageSpec image(int bitsAllocated, int bitsStored, bool isSigned = false, int frames = 1)
{
    return ImageSpec{61, 47, bitsAllocated, bitsStored, isSigned, frames};
}

// Every entry must reproduce its input exactly. Between them they vary codec, depth, sign and
// frame count; the 16-bit entries use the full sample range, and the multi-frame ones show that
// each frame is cut out and decoded on its own.
const std::vector<EncodedCase> losslessCases{
    {"jpegProcess14_8bit", TransferSyntax::lossless, "dcmcjpeg", {"+el"}, image(8, 8)},
    {"jpegProcess14_12bit", TransferSyntax::lossless, "dcmcjpeg", {"+el", "+sv", "3"}, image(16, 12)},
    {"jpegSV1_12bit", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 12)},
    {"jpegSV1_16bit", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 16)},
    {"jpegSV1_16bitSigned", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 16, true)},
    {"jpegSV1_multiFrame", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 12, false, 3)},
    {"jpegLS_8bit", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, image(8, 8)},
    {"jpegLS_12bit", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, image(16, 12)},
    {"jpegLS_16bit", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, image(16, 16)},
    {"jpegLS_multiFrame", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, image(16, 12, false, 3)},
    {"j2kLossless_8bit", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(8, 8)},
    {"j2kLossless_12bit", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(16, 12)},
    {"j2kLossless_16bit", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(16, 16)},
    {"j2kLossless_16bitSigned", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(16, 16, true)},
    {"j2kLossless_multiFrame", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(16, 16, false, 3)},
};

// Lossy syntaxes, checked against the same tool family's own decompressor.
struct LossyCase {
    // Supplies the spec as well, which is also the layout used to read the reference file.
    EncodedCase encoded;
    const char *decoder;
    QStringList decoderArguments;
};

// Each entry pairs an encoder call with the decompressor that defines the expected samples, since
// lossy output cannot be compared with the input. The decoder's options also go before the two
// paths.
const std::vector<LossyCase> lossyCases{
    {{"jpegBaseline_8bit", TransferSyntax::baseline, "dcmcjpeg", {"+eb"}, image(8, 8)}, "dcmdjpeg", {}},
    {{"jpegExtended_8bit", TransferSyntax::extended, "dcmcjpeg", {"+ee", "+be"}, image(8, 8)}, "dcmdjpeg", {}},
    {{"jpegExtended_12bit", TransferSyntax::extended, "dcmcjpeg", {"+ee"}, image(16, 12)}, "dcmdjpeg", {}},
    {{"jpegExtended_multiFrame", TransferSyntax::extended, "dcmcjpeg", {"+ee"}, image(16, 12, false, 3)},
     "dcmdjpeg", {}},
    {{"jpegLSNear_8bit", TransferSyntax::jpegLSNear, "dcmcjpls", {"+en", "+md", "3"}, image(8, 8)}, "dcmdjpls", {}},
    {{"jpegLSNear_12bit", TransferSyntax::jpegLSNear, "dcmcjpls", {"+en"}, image(16, 12)}, "dcmdjpls", {}},
    {{"j2kLossy_16bit", TransferSyntax::j2k, "gdcmconv", {"--j2k", "--lossy", "-r", "10"}, image(16, 16)},
     "gdcmconv", {"--raw"}},
    {{"j2kLossy_12bitMultiFrame", TransferSyntax::j2k, "gdcmconv", {"--j2k", "--lossy", "-r", "10"},
      image(16, 12, false, 3)},
     "gdcmconv", {"--raw"}},
};

// Gives the tests readable names in place of indices. The branch needs if constexpr: LossyCase has
// no name member of its own, so with a plain if the unused branch would not compile.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case> &info)
{
    if constexpr (std::is_same_v<Case, LossyCase>)
        return info.param.encoded.name;
    else
        return info.param.name;
}

} // namespace

class LosslessSyntaxTest : public testing::TestWithParam<EncodedCase> {};

// Encodes one case with its tool, decodes each frame through the layer and compares it with the
// samples generated for that frame number. Since the expected values depend on the frame, a mix-up
// of frames would be noticed as well.
TEST_P(LosslessSyntaxTest, DecodesTheOriginalSamplesBitForBit)
{
    const EncodedCase &testCase = GetParam();
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const auto frames = encodeWithTool(fixture, testCase, encodedPath);
    ASSERT_TRUE(frames);
    const ImageSpec &spec = testCase.spec;
    for (int frame = 0; frame < spec.frames; ++frame) {
        // The accepted precision runs from bitsStored to bitsAllocated, so a 12-bit image in
        // 16-bit cells may be coded with any precision from 12 to 16.
        const Decoded decoded = decode(codecFor(testCase.syntax), (*frames)[std::size_t(frame)], spec.columns,
                                       spec.rows, spec.bitsStored, spec.bitsAllocated);
        ASSERT_EQ(decoded.result, 1) << "frame " << frame;
        const std::vector<std::uint32_t> expected = testSamples(spec, frame);
        // Signed samples may come back sign-extended; their stored bits must match.
        const std::uint32_t mask = spec.isSigned ? maskOf(spec.bitsStored) : 0xFFFFFFFFu;
        // Mismatches are counted and reported once per frame, not once per sample. For unsigned
        // data the full mask makes stray high bits count; for signed 16-bit data a sample of
        // 0xFFFFFFFF is reduced to 0xFFFF first.
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            mismatches += (decoded.samples[i] & mask) != expected[i];
        EXPECT_EQ(mismatches, 0u) << "frame " << frame;
        if (spec.bitsStored == 16) { // the high byte survives (values above 4095)
            // Only the low 16 bits are compared, so that a signed sample extended to 0xFFFFFFFF
            // passes too.
            EXPECT_EQ(decoded.samples[0] & 0xFFFF, 0xFFFFu);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LosslessSyntaxTest, testing::ValuesIn(losslessCases), caseName<EncodedCase>);

class LossySyntaxTest : public testing::TestWithParam<LossyCase> {};

// Encodes a case, then decodes it twice: through the layer, frame by frame, and through the
// external decompressor, which reads the whole file. The two must agree on every sample.
TEST_P(LossySyntaxTest, MatchesTheToolsOwnDecompressor)
{
    const LossyCase &testCase = GetParam();
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const auto frames = encodeWithTool(fixture, testCase.encoded, encodedPath);
    ASSERT_TRUE(frames);
    const QString referencePath = fixture.path(QStringLiteral("reference.dcm"));
    // Reads the same encoded file the frames were taken from, so both decoders work on identical
    // compressed data.
    ASSERT_TRUE(fixture.run(QString::fromLatin1(testCase.decoder),
                            testCase.decoderArguments + QStringList{encodedPath, referencePath}))
        << fixture.lastOutput.toStdString();
    const Bytes reference = readFile(referencePath);
    const ImageSpec &spec = testCase.encoded.spec;
    for (int frame = 0; frame < spec.frames; ++frame) {
        const Decoded decoded = decode(codecFor(testCase.encoded.syntax), (*frames)[std::size_t(frame)],
                                       spec.columns, spec.rows, spec.bitsStored, spec.bitsAllocated);
        ASSERT_EQ(decoded.result, 1) << "frame " << frame;
        const auto expected = nativeSamples(reference, spec, frame);
        ASSERT_TRUE(expected);
        std::size_t mismatches = 0;
        bool differsFromOriginal = false;
        const std::vector<std::uint32_t> original = testSamples(spec, frame);
        for (std::size_t i = 0; i < expected->size(); ++i) {
            // Masks to bitsAllocated and not to bitsStored, because a lossy decoder can overshoot.
            // A 12-bit sample that comes out as 4097 is kept and compared as 4097, where a 12-bit
            // mask would turn it into 1.
            mismatches += (decoded.samples[i] & maskOf(spec.bitsAllocated)) != (*expected)[i];
            differsFromOriginal |= decoded.samples[i] != original[i];
        }
        EXPECT_EQ(mismatches, 0u) << "frame " << frame;
        // Otherwise the case would not prove that the lossy path was taken.
        EXPECT_TRUE(differsFromOriginal) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LossySyntaxTest, testing::ValuesIn(lossyCases), caseName<LossyCase>);

// Each stream is valid in itself but, except for the first, disagrees with the frame it is decoded
// for. The five-row stream shows why this matters: it holds 2560 samples, while the buffer has
// room for 512 x 4 = 2048.
TEST(CodecLayerJPEG, RefusesFramesOfTheWrongShape)
{
    struct Case {
        const char *name;
        Bytes stream;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {"one component of the expected size", encodeTurboJPEG(512, 4, 1), 512, 4},
        {"three components", encodeTurboJPEG(512, 4, 3), 512, 4},
        {"511 columns where 512 are expected", encodeTurboJPEG(511, 4, 1), 512, 4},
        {"one row too many", encodeTurboJPEG(512, 5, 1), 512, 4},
    };
    // Must iterate by reference, since the check below recognises the first case, the only one
    // expected to succeed, by its address in the array.
    for (const auto &c : cases) {
        const Decoded decoded = decode(CODEC_JPEG, c.stream, c.columns, c.rows, 8, 8);
        EXPECT_EQ(decoded.result, &c == &cases[0] ? 1 : 0) << c.name;
    }
}

TEST(CodecLayerJPEG, RefusesAPrecisionOutsideBitsStoredAndBitsAllocated)
{
    // An 8-bit stream is tried with a range that contains 8, one that starts above it (12 to 16)
    // and one that ends below it (6 to 7).
    const Bytes eightBit = encodeTurboJPEG(16, 16, 1);
    EXPECT_EQ(decode(CODEC_JPEG, eightBit, 16, 16, 8, 8).result, 1);
    EXPECT_EQ(decode(CODEC_JPEG, eightBit, 16, 16, 12, 16).result, 0);
    EXPECT_EQ(decode(CODEC_JPEG, eightBit, 16, 16, 6, 7).result, 0);

    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const EncodedCase twelveBit{"12bit", TransferSyntax::extended, "dcmcjpeg", {"+ee"}, image(16, 12)};
    const auto frames = encodeWithTool(fixture, twelveBit, encodedPath);
    ASSERT_TRUE(frames);
    const Bytes &frame = frames->front();
    // The same three checks for a 12-bit stream: on the lower bound, one below it (13 to 16) and
    // one above the upper bound (8 to 11). Both limits are thus tested right at their edge.
    EXPECT_EQ(decode(CODEC_JPEG, frame, 61, 47, 12, 16).result, 1);
    EXPECT_EQ(decode(CODEC_JPEG, frame, 61, 47, 13, 16).result, 0);
    EXPECT_EQ(decode(CODEC_JPEG, frame, 61, 47, 8, 11).result, 0);
}

// libjpeg's stock data sources meet the end of input with a warning and an invented end marker,
// which gives a partly filled image. The test requires result 0 in that situation, for lossy and
// for lossless streams.
TEST(CodecLayerJPEG, TruncatedStreamFailsInsteadOfGivingAPartialImage)
{
    const Bytes whole = encodeTurboJPEG(128, 128, 1);
    ASSERT_EQ(decode(CODEC_JPEG, whole, 128, 128, 8, 8).result, 1);
    // The last length removes exactly the two-byte end-of-image marker, as encodeTurboJPEG adds no
    // padding. All image data is still there, yet the frame must be refused.
    for (const std::size_t kept : {whole.size() / 2, whole.size() - 10, whole.size() - 2}) {
        const Bytes truncated(whole.begin(), whole.begin() + std::ptrdiff_t(kept));
        EXPECT_EQ(decode(CODEC_JPEG, truncated, 128, 128, 8, 8).result, 0) << kept << " bytes";
    }

    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const EncodedCase lossless{"16bit", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 16)};
    const auto frames = encodeWithTool(fixture, lossless, encodedPath);
    ASSERT_TRUE(frames);
    const Bytes &frame = frames->front();
    // Multiplies before dividing, so the cut lies at two thirds of the frame and removes far more
    // than a padding byte.
    const Bytes truncated(frame.begin(), frame.begin() + std::ptrdiff_t(frame.size() * 2 / 3));
    EXPECT_EQ(decode(CODEC_JPEG, truncated, 61, 47, 16, 16).result, 0);
}

TEST(CodecLayerJPEG2000, RefusesAJP2FileWrapper)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const EncodedCase j2k{"j2k", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(8, 8)};
    const auto frames = encodeWithTool(fixture, j2k, encodedPath);
    ASSERT_TRUE(frames);
    const Bytes &codeStream = frames->front();
    // Shows that the bare code stream decodes, so the refusal at the end can only come from the
    // boxes put around it.
    ASSERT_EQ(decode(CODEC_JPEG2000, codeStream, 61, 47, 8, 8).result, 1);

    // The same code stream in a minimal JP2 file: signature, file type, header and code stream boxes.
    const auto box = [](const char *type, const Bytes &content) {
        // The length field is big-endian and counts its own 4 bytes and the 4 of the type. The
        // signature box with 4 bytes of content therefore has size 12, written as 00 00 00 0C.
        const std::uint32_t size = std::uint32_t(content.size() + 8);
        Bytes out{std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)};
        // Copies exactly four characters without the terminating zero, so type must be four
        // characters long, filled up with spaces where needed.
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    Bytes jp2 = box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    const Bytes fileType = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    // Height comes before width here, the reverse of the order used in the decode calls. After
    // them follow one component and the bit depth stored minus one, so 7 stands for 8 bits.
    const Bytes imageHeader = box("ihdr", {0, 0, 0, 47, 0, 0, 0, 61, 0, 1, 7, 7, 0, 0});
    // Method 1 selects an enumerated colour space, and 17 is the one for greyscale.
    const Bytes colour = box("colr", {1, 0, 0, 0, 0, 0, 17});
    Bytes headerContent = imageHeader;
    headerContent.insert(headerContent.end(), colour.begin(), colour.end());
    // The header box is itself a container of the image header and colour boxes. The code stream
    // goes last and is unchanged from the one accepted above.
    for (const Bytes &part : {fileType, box("jp2h", headerContent), box("jp2c", codeStream)})
        jp2.insert(jp2.end(), part.begin(), part.end());
    EXPECT_EQ(decode(CODEC_JPEG2000, jp2, 61, 47, 8, 8).result, 0);
}

TEST(CodecLayerJPEG2000, RefusesATileGridFarFinerThanTheFrameBeforeDecoding)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const EncodedCase j2k{"j2k", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(8, 8)};
    const auto frames = encodeWithTool(fixture, j2k, encodedPath);
    ASSERT_TRUE(frames);
    const Bytes &codeStream = frames->front();
    ASSERT_GE(codeStream.size(), 40u);
    // The fixed offsets below hold only if the SIZ marker FF 51 directly follows the two-byte SOC
    // marker. Image width and height are then at 8 and 12, tile width and height at 24 and 28.
    ASSERT_EQ(codeStream[3], 0x51) << "SIZ must follow SOC";
    const auto patched = [&](std::uint32_t width, std::uint32_t height, std::uint32_t tileWidth,
                             std::uint32_t tileHeight) {
        Bytes out = codeStream;
        // Writes each value as four big-endian bytes over the existing field: 3145740 is
        // 0x0030000C and becomes 00 30 00 0C. The stream keeps its length and its other content.
        for (auto [at, value] : {std::pair{8, width}, {12, height}, {24, tileWidth}, {28, tileHeight}})
            for (int k = 0; k < 4; ++k)
                out[std::size_t(at + k)] = std::uint8_t(value >> (24 - 8 * k));
        return out;
    };
    // The stream as written has one tile; a grid of 262 145 tiles of 12 x 47
    // (a few bytes of header) would make the library set up every tile.
    EXPECT_EQ(decode(CODEC_JPEG2000, patched(61, 47, 61, 47), 61, 47, 8, 8).result, 1);
    // 3145740 / 12 gives the 262145 tiles. The declared width also differs from the 61 columns
    // asked for, so the next case keeps the true image size.
    EXPECT_EQ(decode(CODEC_JPEG2000, patched(3145740, 47, 12, 47), 61, 47, 8, 8).result, 0);
    // The image size is right here and only the grid is extreme: one tile per pixel, 61 x 47 =
    // 2867 tiles.
    EXPECT_EQ(decode(CODEC_JPEG2000, patched(61, 47, 1, 1), 61, 47, 8, 8).result, 0);
    // A tile width of zero must be refused before the number of tiles is worked out, as that would
    // divide by zero.
    EXPECT_EQ(decode(CODEC_JPEG2000, patched(61, 47, 0, 47), 61, 47, 8, 8).result, 0);
}

// Writers pad a JPEG-LS frame's fragment after its end-of-image marker, not
// always with one zero byte. Such frames decode, equal to dcmtk's decoding; a
// stream without any end marker is still refused.
TEST(CodecLayerJPEGLS, DecodesFramesPaddedAfterTheirEndMarkerLikeDcmtk)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    QString encodedPath;
    const ImageSpec spec = image(16, 12);
    const EncodedCase jpegls{"jpegls", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, spec};
    const auto frames = encodeWithTool(fixture, jpegls, encodedPath);
    ASSERT_TRUE(frames);
    Bytes frame = frames->front();
    // The marker itself, without whatever the encoder padded after it.
    while (frame.size() >= 2 && !(frame[frame.size() - 2] == 0xFF && frame.back() == 0xD9))
        frame.pop_back();
    // The loop above also stops when fewer than two bytes remain, which means that no marker was
    // found. This assertion turns that into a failure.
    ASSERT_GE(frame.size(), 2u);

    // Covers a few zeros, bytes that include FF and other non-zero values, and a long run of
    // zeros. The parentheses in the last one matter: Bytes(32, 0) is 32 zero bytes, whereas braces
    // would make two bytes.
    for (const Bytes &padding : {Bytes{0, 0, 0, 0}, Bytes{0xFF, 0xFF, 0x20, 0x00, 0x12, 0x34}, Bytes(32, 0)}) {
        SCOPED_TRACE(padding.size());
        Bytes padded = frame;
        padded.insert(padded.end(), padding.begin(), padding.end());
        // A DICOM fragment must have an even length. The padding is done before decoding, so that
        // the layer and dcmdjpls receive the same bytes.
        if (padded.size() % 2 != 0)
            padded.push_back(0);
        const Decoded decoded = decode(CODEC_JPEGLS, padded, spec.columns, spec.rows, spec.bitsStored, spec.bitsAllocated);
        ASSERT_EQ(decoded.result, 1);

        // dcmtk's decoding of the same frame in a file of its own.
        dicomtest::DatasetBuilder dataset = dicomtest::imageHeader(spec.columns, spec.rows, spec.bitsAllocated, spec.bitsStored);
        dataset.encapsulatedPixels({padded});
        const QString paddedPath = fixture.path(QStringLiteral("padded.dcm"));
        QFile out(paddedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const Bytes file = dicomtest::buildFile(dataset, TransferSyntax::jpegLS);
        out.write(reinterpret_cast<const char *>(file.data()), qint64(file.size()));
        // Closing flushes QFile's buffer; dcmdjpls, a separate process, could otherwise read an
        // incomplete file.
        out.close();
        const QString referencePath = fixture.path(QStringLiteral("reference.dcm"));
        ASSERT_TRUE(fixture.run(QStringLiteral("dcmdjpls"), {paddedPath, referencePath})) << fixture.lastOutput.toStdString();
        const auto expected = nativeSamples(readFile(referencePath), spec, 0);
        ASSERT_TRUE(expected);
        // Two separate checks: agreement with dcmtk on this padded frame, and, as the coding is
        // lossless, equality with the generated samples.
        EXPECT_EQ(decoded.samples, *expected);
        EXPECT_EQ(decoded.samples, testSamples(spec, 0));
    }
    // No end marker at all: refused before CharLS sees it.
    const Bytes cut(frame.begin(), frame.end() - 2);
    // After the loop above the frame ends in FF D9, so dropping two bytes removes the marker and
    // nothing else.
    EXPECT_EQ(decode(CODEC_JPEGLS, cut, spec.columns, spec.rows, spec.bitsStored, spec.bitsAllocated).result, 0);
}

// A lossless J2K code stream of the samples in tiles of tile x tile, written
// by OpenJPEG's own encoder (GDCM's converter always writes one tile).
Bytes encodeTiledJ2K(const ImageSpec &spec, const std::vector<std::uint32_t> &samples, int tile, const QString &path)
{
    opj_cparameters_t parameters;
    // Fills the whole structure, so it must run before the individual settings below.
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0; // lossless
    parameters.cp_disto_alloc = 1;
    // Selects the reversible wavelet transform, without which the samples would not come back
    // exactly.
    parameters.irreversible = 0;
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tdx = tile;
    parameters.cp_tdy = tile;
    // One resolution means no wavelet decomposition. The library's default of six needs tiles of
    // at least 32 x 32, so the 8 x 8 tiles used here would be rejected.
    parameters.numresolution = 1;
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = OPJ_UINT32(spec.columns);
    component.h = OPJ_UINT32(spec.rows);
    component.prec = OPJ_UINT32(spec.bitsStored);
    component.sgnd = 0;
    opj_image_t *image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    // opj_image_create sizes the component but leaves the image's extent on the reference grid
    // unset; the encoder takes the image size from here.
    image->x1 = OPJ_UINT32(spec.columns);
    image->y1 = OPJ_UINT32(spec.rows);
    for (std::size_t i = 0; i < samples.size(); ++i)
        image->comps[0].data[i] = OPJ_INT32(samples[i]);
    // OPJ_CODEC_J2K writes a bare code stream without JP2 boxes, the form the layer accepts.
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t *stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE);
    // The calls have to run in this order, and && stops at the first that fails. The clean-up
    // below runs either way.
    const bool written = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream)
        && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    // Destroying the stream closes the file and flushes it, so this must happen before readFile.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns Bytes.
    EXPECT_TRUE(written);
    return readFile(path);
}

// A small frame in small tiles is an ordinary code stream: a 64 x 64 frame in
// 8 x 8 tiles decodes equal to GDCM's decoding (the guard stops absurd grids only).
TEST(CodecLayerJPEG2000, DecodesASmallFrameInSmallTilesLikeGdcm)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    const ImageSpec spec{64, 64, 16, 12};
    const std::vector<std::uint32_t> samples = testSamples(spec, 0);
    const Bytes codeStream = encodeTiledJ2K(spec, samples, 8, fixture.path(QStringLiteral("tiled.j2k")));
    ASSERT_GE(codeStream.size(), 40u);
    const auto read32 = [&](std::size_t at) {
        return std::uint32_t(codeStream[at]) << 24 | std::uint32_t(codeStream[at + 1]) << 16
            | std::uint32_t(codeStream[at + 2]) << 8 | std::uint32_t(codeStream[at + 3]);
    };
    // Confirms that the encoder really wrote 8 x 8 tiles, which makes 64 tiles for this frame. A
    // stream with a single tile would decode as well and prove nothing about the grid check.
    ASSERT_EQ(read32(24), 8u) << "tile width";
    ASSERT_EQ(read32(28), 8u) << "tile height";

    const Decoded decoded = decode(CODEC_JPEG2000, codeStream, spec.columns, spec.rows, spec.bitsStored, spec.bitsAllocated);
    ASSERT_EQ(decoded.result, 1);
    EXPECT_EQ(decoded.samples, samples);

    // GDCM's decoding of the same frame in a file of its own.
    dicomtest::DatasetBuilder dataset = dicomtest::imageHeader(spec.columns, spec.rows, spec.bitsAllocated, spec.bitsStored);
    // Only the copy stored in the file is padded to an even length; the layer decoded the stream
    // as written.
    Bytes fragment = codeStream;
    if (fragment.size() % 2 != 0)
        fragment.push_back(0);
    dataset.encapsulatedPixels({fragment});
    const QString encodedPath = fixture.path(QStringLiteral("tiled.dcm"));
    QFile out(encodedPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const Bytes file = dicomtest::buildFile(dataset, TransferSyntax::j2kLossless);
    out.write(reinterpret_cast<const char *>(file.data()), qint64(file.size()));
    out.close();
    const QString referencePath = fixture.path(QStringLiteral("reference.dcm"));
    ASSERT_TRUE(fixture.run(QStringLiteral("gdcmconv"), {QStringLiteral("--raw"), encodedPath, referencePath}))
        << fixture.lastOutput.toStdString();
    const auto expected = nativeSamples(readFile(referencePath), spec, 0);
    ASSERT_TRUE(expected);
    EXPECT_EQ(decoded.samples, *expected);
}

TEST(CodecLayer, RefusesAnUnknownCodecAndEmptyInput)
{
    // A valid stream that decodes with the right codec number, so the refusals below are due to
    // the number or the length alone.
    const Bytes stream = encodeTurboJPEG(8, 8, 1);
    EXPECT_EQ(decode(CODEC_JPEG, stream, 8, 8, 8, 8).result, 1);
    for (int codec : {-1, 3, 99})
        EXPECT_EQ(decode(codec, stream, 8, 8, 8, 8).result, 0) << codec;
    std::vector<std::uint32_t> out(64);
    // Passes a valid pointer with length 0, so it is the length that each codec must check. The 64
    // output samples match the 8 x 8 frame.
    for (int codec : {CODEC_JPEG, CODEC_JPEG2000, CODEC_JPEGLS})
        EXPECT_EQ(decodeCompressedFrame(codec, stream.data(), 0, 8, 8, 8, 8, out.data()), 0) << codec;
}

// Hostile streams: every truncation point and many flipped bytes of valid
// frames must end in 0 or 1, never in a crash or a read outside the buffer
// (the sanitizer build checks the latter).
TEST(CodecLayer, SurvivesCorruptedAndTruncatedStreams)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    const EncodedCase sources[] = {
        {"sv1", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, ImageSpec{24, 20, 16, 16}},
        {"extended", TransferSyntax::extended, "dcmcjpeg", {"+ee"}, ImageSpec{24, 20, 16, 12}},
        {"baseline", TransferSyntax::baseline, "dcmcjpeg", {"+eb"}, ImageSpec{24, 20, 8, 8}},
        {"jpegls", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, ImageSpec{24, 20, 16, 16}},
        {"j2k", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, ImageSpec{24, 20, 16, 16}},
    };
    // A fixed seed makes the same damage recur on each run for the same encoded frames, so a
    // failure can be repeated.
    std::mt19937 random(20241216);
    for (const auto &source : sources) {
        QString encodedPath;
        const auto frames = encodeWithTool(fixture, source, encodedPath);
        ASSERT_TRUE(frames) << source.name;
        const Bytes &frame = frames->front();
        const int codec = codecFor(source.syntax);
        const ImageSpec &spec = source.spec;
        // Starts with an empty stream and steps so that there are at most 97 cuts. A frame of 970
        // bytes is cut every 1 + 10 = 11 bytes, which gives 89 lengths.
        for (std::size_t kept = 0; kept < frame.size(); kept += 1 + frame.size() / 97) {
            const Bytes truncated(frame.begin(), frame.begin() + std::ptrdiff_t(kept));
            const int result = decode(codec, truncated, spec.columns, spec.rows, spec.bitsStored,
                                      spec.bitsAllocated).result;
            // A JPEG or JPEG-LS stream cut anywhere is incomplete; only JPEG 2000 may
            // legitimately decode a cut stream at reduced quality.
            if (codec != CODEC_JPEG2000) {
                EXPECT_EQ(result, 0) << source.name << " cut at " << kept;
            }
        }
        // Overwrites one to four bytes per trial. A replacement may equal the old byte or do no
        // harm to the structure, so success is allowed and only the range of the result is
        // checked.
        for (int trial = 0; trial < 300; ++trial) {
            Bytes corrupted = frame;
            for (int flips = 0; flips < 1 + trial % 4; ++flips)
                corrupted[random() % corrupted.size()] = std::uint8_t(random());
            const int result = decode(codec, corrupted, spec.columns, spec.rows, spec.bitsStored,
                                      spec.bitsAllocated).result;
            EXPECT_TRUE(result == 0 || result == 1);
        }
    }
}

// Decodes frames of different codecs on several threads at once. Each call has its own input and
// output buffer, so a wrong result would point to state shared inside the layer or its libraries.
TEST(CodecLayer, DecodesFramesConcurrently)
{
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    const EncodedCase sources[] = {
        {"sv1", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, image(16, 16, false, 3)},
        {"jpegls", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, image(16, 12, false, 3)},
        {"j2k", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, image(16, 16, false, 3)},
        {"lossless8", TransferSyntax::lossless, "dcmcjpeg", {"+el"}, image(8, 8, false, 3)},
    };
    // Holds copies of all it needs, so the worker threads depend on neither the fixture nor the
    // frame lists.
    struct Job {
        int codec;
        Bytes frame;
        ImageSpec spec;
        std::vector<std::uint32_t> expected;
    };
    std::vector<Job> jobs;
    for (const auto &source : sources) {
        QString encodedPath;
        const auto frames = encodeWithTool(fixture, source, encodedPath);
        ASSERT_TRUE(frames) << source.name;
        for (int frame = 0; frame < source.spec.frames; ++frame)
            jobs.push_back({codecFor(source.syntax), (*frames)[std::size_t(frame)], source.spec,
                            testSamples(source.spec, frame)});
    }
    // Repeats the 12 jobs (four sources with three frames each) eight times. The resulting 96 jobs
    // alternate between codecs, so different ones are likely to overlap.
    const std::vector<Job> batch = [&] {
        std::vector<Job> all;
        for (int round = 0; round < 8; ++round)
            all.insert(all.end(), jobs.begin(), jobs.end());
        return all;
    }();
    // Blocks until all jobs are done. The workers only return a bool, and the single test
    // assertion is made afterwards on the calling thread.
    const auto results = QtConcurrent::blockingMapped<std::vector<bool>>(batch, [](const Job &job) {
        const Decoded decoded = decode(job.codec, job.frame, job.spec.columns, job.spec.rows,
                                       job.spec.bitsStored, job.spec.bitsAllocated);
        return decoded.result == 1 && decoded.samples == job.expected;
    });
    EXPECT_EQ(std::count(results.begin(), results.end(), false), 0);
}

// Pins down what the callbacks return. A skip gives the distance moved or -1, a seek gives 1 or 0,
// and a refused move leaves the position unchanged. Position 10, just past the last byte, is
// valid.
TEST(CodecMemoryStream, ReadSkipAndSeekStayInsideTheBuffer)
{
    const unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CodecMemoryStream stream{data, sizeof data, 0};
    unsigned char buffer[16] = {};

    EXPECT_EQ(memoryStreamRead(buffer, 4, &stream), 4u);
    EXPECT_EQ(buffer[3], 3);
    EXPECT_EQ(memoryStreamSkip(-4, &stream), -4); // back to 0 exactly
    EXPECT_EQ(stream.position, 0u);
    // A skip that would leave the buffer is refused as a whole and not shortened to the nearest
    // end.
    EXPECT_EQ(memoryStreamSkip(-1, &stream), -1);
    EXPECT_EQ(stream.position, 0u);
    EXPECT_EQ(memoryStreamSkip(10, &stream), 10); // to the end exactly
    EXPECT_EQ(memoryStreamSkip(1, &stream), -1);
    // At the end of the data a read reports size_t(-1), which is how OpenJPEG's stream callbacks
    // signal the end, and not a count of 0.
    EXPECT_EQ(memoryStreamRead(buffer, 4, &stream), size_t(-1));
    // The two extreme distances would overflow if they were simply negated or added to the
    // position, so the range check must avoid that arithmetic.
    EXPECT_EQ(memoryStreamSkip(INT64_MIN, &stream), -1);
    EXPECT_EQ(memoryStreamSkip(INT64_MAX, &stream), -1);
    EXPECT_EQ(stream.position, 10u);

    EXPECT_EQ(memoryStreamSeek(10, &stream), 1);
    EXPECT_EQ(memoryStreamSeek(11, &stream), 0);
    EXPECT_EQ(memoryStreamSeek(-1, &stream), 0);
    EXPECT_EQ(stream.position, 10u);
    EXPECT_EQ(memoryStreamSeek(7, &stream), 1);
    // Asks for 16 bytes with 3 left, from position 7: the read delivers those 3 and returns the
    // smaller count.
    EXPECT_EQ(memoryStreamRead(buffer, 16, &stream), 3u); // only what is left
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[2], 9);
}
