// Files written by dcmtk and GDCM in each of the 13 transfer syntaxes, read
// back through the reader and decoded frame by frame.

#include "CodecFixtures.h"

#include "dicom/DICOMReader.h"
#include "base/ImportError.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

using namespace codectest;

namespace {

// One row of the table: how to create the file and what to compare it with. A null reference marks
// a lossless syntax, whose frames must equal the generated samples.
struct SyntaxCase {
    const char *name;
    TransferSyntax syntax;
    const char *program;
    QStringList arguments;
    ImageSpec spec;
    // For lossy syntaxes: the tool family's own decompressor and its arguments.
    const char *reference = nullptr;
    QStringList referenceArguments = {};
};

// Three frames of 33 x 21. A frame has 693 samples, so at 8 bits its length is odd and the frame
// boundaries do not fall on even offsets in native data.
ImageSpec frames3(int bitsAllocated, int bitsStored, bool isSigned = false)
{
    return ImageSpec{33, 21, bitsAllocated, bitsStored, isSigned, 3};
}

// One entry for each transfer syntax, native, deflated and compressed. The name becomes part of
// the test's name and must be unique. Entries that name a reference tool are the lossy ones.
const std::vector<SyntaxCase> syntaxCases{
    {"implicitLE", TransferSyntax::implicitLE, "dcmconv", {"+ti"}, frames3(16, 16, true)},
    {"explicitLE", TransferSyntax::explicitLE, "dcmconv", {"+te"}, frames3(16, 12)},
    {"deflated", TransferSyntax::deflated, "dcmconv", {"+td"}, frames3(16, 16)},
    {"bigEndian", TransferSyntax::bigEndian, "dcmconv", {"+tb"}, frames3(16, 16)},
    {"baseline", TransferSyntax::baseline, "dcmcjpeg", {"+eb"}, frames3(8, 8), "dcmdjpeg"},
    {"extended", TransferSyntax::extended, "dcmcjpeg", {"+ee"}, frames3(16, 12), "dcmdjpeg"},
    {"lossless", TransferSyntax::lossless, "dcmcjpeg", {"+el"}, frames3(16, 16)},
    {"losslessSV1", TransferSyntax::losslessSV1, "dcmcjpeg", {"+e1"}, frames3(16, 12)},
    {"jpegLS", TransferSyntax::jpegLS, "dcmcjpls", {"+el"}, frames3(16, 16)},
    {"jpegLSNear", TransferSyntax::jpegLSNear, "dcmcjpls", {"+en"}, frames3(16, 12), "dcmdjpls"},
    {"j2kLossless", TransferSyntax::j2kLossless, "gdcmconv", {"--j2k"}, frames3(16, 16)},
    {"j2k", TransferSyntax::j2k, "gdcmconv", {"--j2k", "--lossy", "-r", "10"}, frames3(16, 12), "gdcmconv",
     {"--raw"}},
    {"rle", TransferSyntax::rle, "dcmcrle", {}, frames3(16, 16)},
};

// Reads a whole file and parses it. The bytes are moved into the shared buffer, so the local
// vector must not be used afterwards.
Dataset parseFile(const QString &path)
{
    Bytes bytes = readFile(path);
    return DICOMReader(SharedBytes::adopt(std::move(bytes))).parse();
}

// Turns the outcome of decoding the first frame into text, so that success and refusal fit in one
// table: "decoded", or the message of the ImportError. Other exceptions are not caught and fail
// the test.
std::string decodeFailure(const Dataset &dataset, int columns, int rows, int bitsAllocated, int bitsStored)
{
    try {
        dataset.decodeFrame(0, columns, rows, bitsAllocated, bitsStored);
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return "decoded";
}

// Encodes a flat image in which each sample is 100, since only the shape and precision of the
// stream matter here. libjpeg allocates the output buffer, which is copied and then freed.
Bytes turboJPEG(int width, int height, int components)
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = JDIMENSION(width);
    compressor.image_height = JDIMENSION(height);
    compressor.input_components = components;
    // Must be set before jpeg_set_defaults, which derives the component setup from it.
    compressor.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components), 100);
    for (int y = 0; y < height; ++y) {
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&compressor, &pointer, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    // Pads to an even length, as DICOM requires for a fragment.
    if (bytes.size() % 2)
        bytes.push_back(0);
    return bytes;
}

// Makes GoogleTest print a case by its name and not as raw bytes. It is found through the
// argument's namespace, so it must stay in the same one as SyntaxCase.
void PrintTo(const SyntaxCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class EncodedFileDecoding : public testing::TestWithParam<SyntaxCase> {};

// Takes each syntax through the whole path: write a native file, convert it with the tool, parse
// the result, then decode each frame through the data set. Lossy cases are compared with the
// reference tool's output, the others with the generated samples.
TEST_P(EncodedFileDecoding, EveryFrameMatchesTheOriginalOrTheToolsDecompressor)
{
    const SyntaxCase &c = GetParam();
    ToolFixture fixture;
    ASSERT_TRUE(fixture.isValid());
    const QString native = fixture.writeNative(QStringLiteral("native.dcm"), c.spec);
    const QString encoded = fixture.path(QStringLiteral("encoded.dcm"));
    ASSERT_TRUE(fixture.run(QString::fromLatin1(c.program), c.arguments + QStringList{native, encoded}))
        << fixture.lastOutput.toStdString();

    const Bytes encodedBytes = readFile(encoded);
    const std::string uid = rawValue(c.syntax).toStdString();
    // Makes sure that the tool wrote the syntax asked for, as a file left in another syntax could
    // pass the comparison without using the intended decoder.
    ASSERT_NE(std::search(encodedBytes.begin(), encodedBytes.end(), uid.begin(), uid.end()), encodedBytes.end())
        << c.program << " did not write " << uid;
    const Dataset dataset = parseFile(encoded);
    // A deflated body is read as the explicit little-endian data set it holds.
    ASSERT_EQ(dataset.syntax, c.syntax == TransferSyntax::deflated ? TransferSyntax::explicitLE : c.syntax);
    ASSERT_EQ(dataset.frameCount(), c.spec.frames);

    // Stays empty for lossless syntaxes; the loop below uses that to choose the expected samples.
    std::optional<Bytes> reference;
    if (c.reference) {
        const QString decompressed = fixture.path(QStringLiteral("reference.dcm"));
        ASSERT_TRUE(fixture.run(QString::fromLatin1(c.reference),
                                c.referenceArguments + QStringList{encoded, decompressed}))
            << fixture.lastOutput.toStdString();
        reference = readFile(decompressed);
    }
    // Signed samples may come back sign-extended; their stored bits must match.
    // Unsigned ones must match whole: lossy codecs may overshoot Bits Stored.
    const std::uint32_t mask = c.spec.isSigned ? (1u << c.spec.bitsStored) - 1 : 0xFFFFFFFFu;
    for (int frame = 0; frame < c.spec.frames; ++frame) {
        const std::vector<std::uint32_t> samples =
            dataset.decodeFrame(frame, c.spec.columns, c.spec.rows, c.spec.bitsAllocated, c.spec.bitsStored);
        std::vector<std::uint32_t> expected = testSamples(c.spec, frame);
        if (reference) {
            const auto fromTool = nativeSamples(*reference, c.spec, frame);
            ASSERT_TRUE(fromTool);
            // The reference must differ from the input. If it did not, the case would not show
            // that lossy data was decoded.
            EXPECT_NE(*fromTool, expected) << "the lossy case should not be lossless";
            expected = *fromTool;
        }
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of one.
        ASSERT_EQ(samples.size(), expected.size());
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            mismatches += (samples[i] & mask) != expected[i];
        EXPECT_EQ(mismatches, 0u) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(AllSyntaxes, EncodedFileDecoding, testing::ValuesIn(syntaxCases),
                         [](const testing::TestParamInfo<SyntaxCase> &info) { return info.param.name; });

// Puts JPEG frames into files whose header always says 512 x 8, so that stream and header disagree
// in one respect at a time. The refusal must reach the caller as an ImportError with the expected
// text.
TEST(EncodedFileDecoding, ReportsFramesTheCodecRefuses)
{
    // The message counts frames from 1, while decodeFrame is called with index 0.
    const std::string message = "Cannot decode frame 1 with transfer syntax 1.2.840.10008.1.2.4.50";
    struct Case {
        const char *name;
        Bytes frame;
        int bitsStored;
        std::string expected;
    };
    const Case cases[] = {
        {"grey 512 columns", turboJPEG(512, 8, 1), 8, "decoded"},
        {"three components", turboJPEG(512, 8, 3), 8, message},
        {"511 columns", turboJPEG(511, 8, 1), 8, message},
        {"precision 8 with 12 bits stored", turboJPEG(512, 8, 1), 12, message},
    };
    for (const auto &c : cases) {
        // More than 8 stored bits need 16-bit cells, so the last case declares 12 bits in 16
        // around a stream of 8-bit precision.
        dicomtest::DatasetBuilder builder = dicomtest::imageHeader(512, 8, c.bitsStored > 8 ? 16 : 8, c.bitsStored);
        builder.encapsulatedPixels({c.frame});
        const Bytes file = dicomtest::buildFile(builder, TransferSyntax::baseline);
        const Dataset dataset = DICOMReader(dicomtest::shared(file)).parse();
        // Passes the same dimensions and depths as the header above, so the refusal stems from the
        // stream and not from the arguments.
        EXPECT_EQ(decodeFailure(dataset, 512, 8, c.bitsStored > 8 ? 16 : 8, c.bitsStored), c.expected) << c.name;
    }
}
