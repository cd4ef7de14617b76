/*
 * Builds DICOM files in memory, stores them in a temporary folder and has dcmtk's tools read or
 * convert them. One test writes the same sample data set in four transfer syntaxes and searches
 * the dump for its elements and length forms. The other has RLE frames decoded and compares the
 * raw pixel bytes. The counts expected from the dump follow from the structure of sampleDataset(),
 * so the two must change together.
 */
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace dicomtest;

// The reader's tests trust the builder's bytes; dcmtk, an independent reader,
// must see the same elements in them.

namespace {

// The inner data set occurs four times: once in the first sequence, once in the private UN
// sequence and twice in the last one. Tags rise along the chain, because the test rejects a dump
// that reports them out of order.
DatasetBuilder sampleDataset()
{
    DatasetBuilder inner;
    inner.text(0x00100020, "LO", "inner");
    DatasetBuilder builder;
    builder.text(0x00080060, "CS", "PT")
        .sequence(0x00081140, {inner}, Length::defined, Length::defined)
        .text(0x00100010, "PN", "Doe^Jane")
        .us(0x00280010, {2})
        .us(0x00280011, {3})
        .unSequence(0x00291010, {inner}, Length::undefined)
        .sequence(0x52009230, {inner, inner}, Length::undefined, Length::undefined)
        .nativePixels(packSamples({1, 2, 3, 4, 5, 0x1234}, 2));
    return builder;
}

} // namespace

TEST(DicomBuilder, WritesFilesThatDcmdumpReadsAlike)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        TransferSyntax syntax;
        const char *dcmtkName;
    };
    for (const Case &c : {Case{TransferSyntax::implicitLE, "Little Endian Implicit"},
                          Case{TransferSyntax::explicitLE, "Little Endian Explicit"},
                          Case{TransferSyntax::bigEndian, "Big Endian Explicit"},
                          Case{TransferSyntax::deflated, "Deflated Explicit VR Little Endian"}}) {
        SCOPED_TRACE(c.dcmtkName);
        const QString path = writeFile(folder, QStringLiteral("sample.dcm"), buildFile(sampleDataset(), c.syntax));
        const ToolResult dump = runTool(QStringLiteral("dcmdump"), {QStringLiteral("+L"), path});
        ASSERT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        const QString text = dump.output;
        EXPECT_TRUE(text.contains(QStringLiteral("# Used TransferSyntax: ") + c.dcmtkName)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("E: "))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("not in ascending tag order"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("(0010,0010) PN [Doe^Jane]")));
        EXPECT_TRUE(text.contains(QStringLiteral("(0028,0011) US 3")));
        // dcmdump prints OW as 16-bit words, so the text is the same for both byte orders. Samples
        // stored the wrong way round would show 3412 at the end.
        EXPECT_TRUE(text.contains(QStringLiteral("(7fe0,0010) OW 0001\\0002\\0003\\0004\\0005\\1234")));
        EXPECT_EQ(text.count(QStringLiteral("(0010,0020) LO [inner]")), 4);
        // Lengths as written: one sequence and its item of explicit length, two
        // sequences and three items of undefined length.
        EXPECT_EQ(text.count(QStringLiteral("(Sequence with explicit length #=1)")), 1);
        EXPECT_EQ(text.count(QStringLiteral("(Item with explicit length #=1)")), 1);
        EXPECT_EQ(text.count(QStringLiteral("(SequenceDelimitationItem)")), 2);
        EXPECT_EQ(text.count(QStringLiteral("(ItemDelimitationItem)")), 3);
    }
}

TEST(DicomBuilder, WritesRLEFramesThatDcmtkDecodes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<std::uint32_t> first(300), second(300);
    for (std::size_t i = 0; i < 300; ++i) {
        // Neighbouring samples differ in their low byte, which gives the encoder little to repeat.
        first[i] = std::uint32_t(i * 37 % 65536);
        // The high byte stays 255 for the first 256 samples and is 254 for the other 44, which
        // gives long runs.
        second[i] = std::uint32_t(65535 - i);
    }
    const std::vector<Bytes> frames{encodeRLE(first, 2), encodeRLE(second, 2)};
    // 20 * 15 makes the 300 samples of each frame, stored in two bytes.
    const QString input = writeFile(folder, QStringLiteral("rle.dcm"),
                                    buildFile(imageHeader(20, 15, 16, 16, false, 2)
                                                  .encapsulatedPixels(frames, fragmentOffsets(frames)),
                                              TransferSyntax::rle));
    const QString output = folder.filePath(QStringLiteral("native.dcm"));
    // +te makes dcmdrle write explicit little endian, the byte order packSamples() is compared in
    // below.
    const ToolResult decoded = runTool(QStringLiteral("dcmdrle"), {QStringLiteral("+te"), input, output});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output.toStdString();
    const auto bytes = readFile(output);
    ASSERT_TRUE(bytes.has_value());
    Bytes expected = packSamples(first, 2);
    const Bytes rest = packSamples(second, 2);
    expected.insert(expected.end(), rest.begin(), rest.end());
    // The decoded explicit little-endian file ends with the native pixel value.
    ASSERT_GE(bytes->size(), expected.size());
    // Counting back 2 * 300 * 2 = 1200 bytes from the end avoids parsing the header. The size
    // check above keeps the iterator inside the file.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes->end() - std::ptrdiff_t(expected.size())));
}
