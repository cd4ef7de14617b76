/*
 * Tests DICOMReader from the first bytes of a file to the finished Dataset. Test files are
 * assembled in memory by DatasetBuilder and buildFile, then parsed from a shared buffer, or
 * written to a temporary folder and read through a RegularFile. Damaged files must end in an
 * ImportError with a fixed message. Other tests follow the reader's callbacks, the views it hands
 * out into the file buffer, and how much of a file it reads. Options and callbacks are set on a
 * reader before parse() is called.
 */
#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "platform/RegularFile.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace dicomtest;

namespace {

constexpr Tag patientName = 0x00100010;
constexpr Tag patientID = 0x00100020;
constexpr Tag modality = 0x00080060;
constexpr Tag pixelData = 0x7FE00010;
constexpr Tag numberOfFrames = 0x00280008;
constexpr Tag perFrameGroups = 0x52009230;
constexpr Tag planePosition = 0x00209113;
constexpr Tag imagePosition = 0x00200032;
constexpr Tag referencedImages = 0x00081140; // not a kept sequence
constexpr Tag privateSequence = 0x00291010;
constexpr Tag viewCode = 0x00540220;

// The reader ends with this call, so the returned data set must itself keep alive the bytes its
// values view.
Dataset parse(const Bytes &file)
{
    DICOMReader reader(shared(file));
    return reader.parse();
}

// The reader's message, or "" when the file parses.
std::string failureOf(const Bytes &file)
{
    // Just ImportError becomes text. Another exception leaves the function and fails the test that
    // called it.
    try {
        parse(file);
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return {};
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A uid lets a file declare another syntax than the one its body is written in, as 1.2.3 over
// explicit little endian; omitUID leaves the declaration out.
FileOptions options(bool preamble, bool meta, std::optional<std::string> uid = {}, bool omitUID = false)
{
    FileOptions result;
    result.preamble = preamble;
    result.meta = meta;
    result.transferSyntaxUID = std::move(uid);
    result.omitTransferSyntax = omitUID;
    return result;
}

// With neither preamble nor meta group nothing in the file names its syntax, so the reader has to
// work it out from the first elements.
Bytes headerless(const DatasetBuilder &body, TransferSyntax syntax)
{
    return buildFile(body, syntax, options(false, false));
}

// Three elements in ascending tag order. Their values have even lengths (2, 8 and 2 bytes), so no
// padding shows up in comparisons. Tests that count elements or encode this body separately rely
// on its content.
DatasetBuilder patient()
{
    DatasetBuilder builder;
    builder.text(modality, "CS", "PT").text(patientName, "PN", "Doe^Jane").text(patientID, "LO", "P1");
    return builder;
}

// A chain of `levels` sequences, each holding one item with the next.
DatasetBuilder nested(int levels)
{
    DatasetBuilder innermost;
    innermost.text(patientID, "LO", "deep");
    DatasetBuilder current = innermost;
    for (int i = 0; i < levels; ++i) {
        DatasetBuilder outer;
        // The undefined length matters: a sequence of defined length that is not kept is stored as
        // raw bytes, and the reader would not descend into it.
        outer.sequence(referencedImages, {current}, Length::undefined);
        current = outer;
    }
    return current;
}

// Writes the low byte first whatever the host's byte order: 0x0010 becomes 10 00.
Bytes le16(std::uint16_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}

Bytes le32(std::uint32_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// An explicit little-endian element header with a 32-bit length.
Bytes longHeader(Tag tag, const char *vr, std::uint32_t length)
{
    // A tag is written as two 16-bit halves, group first, so 0x7FE00010 becomes E0 7F 10 00. With
    // two VR letters, two zero bytes and the length the header takes 12 bytes. The length is not
    // checked against what follows, so a test can claim any value.
    Bytes out = concat(le16(std::uint16_t(tag >> 16)), le16(std::uint16_t(tag)));
    out.push_back(std::uint8_t(vr[0]));
    out.push_back(std::uint8_t(vr[1]));
    out.push_back(0);
    out.push_back(0);
    return concat(out, le32(length));
}

// Eight bytes without a VR, the form of items and delimiters. An implicit VR element header has
// the same layout, so this also serves to put an ordinary element where it does not belong.
Bytes itemHeader(Tag tag, std::uint32_t length)
{
    return concat(concat(le16(std::uint16_t(tag >> 16)), le16(std::uint16_t(tag))), le32(length));
}

// count must not exceed the size: the subtraction is unsigned and would wrap to a huge length.
Bytes withoutLast(Bytes bytes, std::size_t count)
{
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Describes 2 x 2 images of 8 bits. The fragments added to it can be a few arbitrary bytes,
// because parsing divides them into frames without decoding them.
DatasetBuilder jpegHeader(int frames)
{
    return imageHeader(2, 2, 8, 8, false, frames);
}

} // namespace

// ---- Where the data set starts and which syntax it has ----

TEST(ReaderSyntax, GuessesTheSyntaxOfHeaderlessFiles)
{
    DatasetBuilder body;
    body.text(0x00080005, "CS", "ISO_IR 100").text(patientName, "PN", "Doe^Jane").text(patientID, "LO", "P1");
    const Bytes implicitFile = headerless(body, TransferSyntax::implicitLE);
    // Makes sure the file really begins with the tag (0008,0005) in little endian, with nothing in
    // front of it.
    ASSERT_EQ(Bytes(implicitFile.begin(), implicitFile.begin() + 4), (Bytes{0x08, 0x00, 0x05, 0x00}));
    struct Case {
        TransferSyntax written;
        TransferSyntax expected;
    };
    for (const Case &c : {Case{TransferSyntax::implicitLE, TransferSyntax::implicitLE},
                          Case{TransferSyntax::explicitLE, TransferSyntax::explicitLE},
                          Case{TransferSyntax::bigEndian, TransferSyntax::bigEndian}}) {
        // The syntax name in the trace tells which of the three encodings of the same body failed.
        SCOPED_TRACE(rawValue(c.written).toStdString());
        DICOMReader reader(shared(headerless(body, c.written)));
        const Dataset dataset = reader.parse();
        EXPECT_EQ(reader.syntax, c.expected);
        EXPECT_EQ(dataset.syntax, c.expected);
        EXPECT_EQ(reader.datasetStart, 0u);
        EXPECT_EQ(dataset.string(patientName), "Doe^Jane");
        EXPECT_EQ(dataset.string(patientID), "P1");
    }
}

TEST(ReaderSyntax, ReadsAFileOfElementGroupEightWithoutTheWordDicmAsHeaderless)
{
    // 131 bytes cannot hold a preamble and "DICM": the data set starts at 0.
    DatasetBuilder body;
    // An implicit header takes 8 bytes, so 8 + 123 gives 131, one byte short of the 132 that a
    // 128-byte preamble and the four letters DICM need.
    body.raw(patientName, "PN", Bytes(131 - 8, 'A'));
    const Bytes file = headerless(body, TransferSyntax::implicitLE);
    ASSERT_EQ(file.size(), 131u);
    EXPECT_EQ(parse(file).values.at(patientName).size(), 123u);
}

TEST(ReaderSyntax, FollowsTheMetaGroupAndStartsTheDatasetAfterIt)
{
    // The body is encoded a second time on its own to learn its length. As it is the last part of
    // the file, the data set must start at the file size less that length.
    const Bytes body = patient().encode(TransferSyntax::bigEndian);
    const Bytes file = buildFile(patient(), TransferSyntax::bigEndian);
    DICOMReader reader(shared(file));
    const Dataset dataset = reader.parse();
    EXPECT_EQ(dataset.syntax, TransferSyntax::bigEndian);
    EXPECT_EQ(reader.datasetStart, file.size() - body.size());
    EXPECT_EQ(dataset.string(patientName), "Doe^Jane");
    EXPECT_EQ(dataset.values.count(0x00020010), 0u); // meta elements are not part of the data set
}

TEST(ReaderSyntax, ReadsMetaGroupWithoutPreamble)
{
    // The meta group stands at offset 0 here, so it must be recognised without the letters DICM in
    // front of it.
    const Dataset dataset = parse(buildFile(patient(), TransferSyntax::implicitLE, options(false, true)));
    EXPECT_EQ(dataset.syntax, TransferSyntax::implicitLE);
    EXPECT_EQ(dataset.string(patientID), "P1");
}

TEST(ReaderSyntax, DeflatedFileGivesExplicitLittleEndianDataset)
{
    // The two syntax fields part ways for a deflated file: the reader keeps the one the file
    // declares, while the data set names the encoding of the inflated bytes its values are read
    // from.
    DICOMReader reader(shared(buildFile(patient(), TransferSyntax::deflated)));
    std::vector<Tag> reported;
    reader.onValue = [&](Tag tag, std::size_t, std::size_t) { reported.push_back(tag); };
    const Dataset dataset = reader.parse();
    EXPECT_EQ(reader.syntax, TransferSyntax::deflated);
    EXPECT_EQ(dataset.syntax, TransferSyntax::explicitLE);
    EXPECT_EQ(dataset.string(patientName), "Doe^Jane");
    // Only the meta group is reported: the body's ranges would be positions in
    // bytes that are not the file's.
    for (Tag tag : reported)
        EXPECT_EQ(tag >> 16, 0x0002u);
}

TEST(ReaderSyntax, DeflatedBodyReportsTopLevelElementsInTheInflatedBytes)
{
    // These are the bytes the stream inflates to. The three elements of patient() must be reported
    // with ranges from 0 up to this size, as positions in the inflated data and not in the file.
    const Bytes inflated = patient().encode(TransferSyntax::explicitLE);
    DICOMReader reader(shared(buildFile(patient(), TransferSyntax::deflated)));
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    reader.onTopLevelElement = [&](Tag, std::size_t begin, std::size_t end) { ranges.emplace_back(begin, end); };
    reader.parse();
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().second, inflated.size());
}

// ---- Inflation ----

TEST(ReaderInflation, StopsAtTheStreamEndAndIgnoresWhatFollows)
{
    // The three bytes after the stream belong to no compressed data; the result must keep the
    // 200000 bytes of the body and no more.
    const Bytes body(200000, 7);
    const Bytes stream = concat(deflate(body), {1, 2, 3});
    const SharedBytes inflated = DICOMReader::inflateDataset(stream);
    ASSERT_EQ(inflated.size(), body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), inflated.begin()));
}

TEST(ReaderInflation, RefusesOutputBeyondTheLimit)
{
    const Bytes stream = deflate(Bytes(300000, 0));
    // The limit is inclusive: 300000 bytes pass a limit of 300000 and fail one of 299999.
    EXPECT_EQ(DICOMReader::inflateDataset(stream, 300000).size(), 300000u);
    try {
        DICOMReader::inflateDataset(stream, 299999);
        FAIL() << "no error";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, "Inflated dataset too large");
    }
}

// ---- Failures: each malformed file ends the parse with its phrase ----

TEST(ReaderFailures, MalformedFilesFailWithTheirPhrase)
{
    // A file that parses as it stands. Cases below append to it or cut it, so the damage they add
    // is what causes the failure.
    const Bytes good = buildFile(patient(), TransferSyntax::explicitLE);
    // Two frames of one fragment each. The file ends with the 8-byte sequence delimiter, which one
    // case cuts off.
    const Bytes encapsulated = buildFile(jpegHeader(2).encapsulatedPixels({{1, 2, 0xFF, 0xD9}, {3, 4, 0xFF, 0xD9}}),
                                         TransferSyntax::baseline);
    const Bytes deflatedFile = buildFile(patient(), TransferSyntax::deflated);
    // Needed for its length alone: cutting that many bytes from the deflated file leaves the
    // preamble and meta group, to which a case adds bytes that are no deflate stream.
    const Bytes deflatedBody = deflate(patient().encode(TransferSyntax::explicitLE));

    DatasetBuilder withItemAtTop = patient();
    withItemAtTop.trailing(itemHeader(0xFFFEE000, 0));

    DatasetBuilder strayInSequence;
    // After one empty item four bytes remain, too few for another 8-byte item header.
    strayInSequence.raw(perFrameGroups, "SQ", concat(itemHeader(0xFFFEE000, 0), le32(0)));

    DatasetBuilder nonItemInSequence;
    nonItemInSequence.raw(perFrameGroups, "SQ", itemHeader(0x00100010, 0));

    DatasetBuilder itemPastSequence;
    // The item claims 100 bytes, but its sequence ends right after the item header.
    itemPastSequence.raw(perFrameGroups, "SQ", itemHeader(0xFFFEE000, 100));

    DatasetBuilder hugeItem;
    // A length this close to 2^32 tests the bounds arithmetic: an offset of 16 plus 0xFFFFFFF0
    // would be 0 in 32 bits and seem to lie inside the file.
    hugeItem.raw(perFrameGroups, "SQ", itemHeader(0xFFFEE000, 0xFFFFFFF0));

    DatasetBuilder undelimitedItem;
    // The sequence has a defined length and its item an undefined one. The sequence therefore runs
    // out while the reader still looks for the item's delimiter.
    undelimitedItem.raw(perFrameGroups, "SQ",
                        concat(itemHeader(0xFFFEE000, 0xFFFFFFFF), patient().encode(TransferSyntax::explicitLE)));

    DatasetBuilder undelimitedSequence;
    // One complete, empty item and then the end of the file, where another item or the sequence
    // delimiter is due.
    undelimitedSequence.undefinedRaw(perFrameGroups, "SQ", concat(itemHeader(0xFFFEE000, 0), Bytes{}));

    DatasetBuilder badFrameCount = jpegHeader(1);
    // The text 2.0 has a whole value, yet a frame count must be written as a plain integer.
    badFrameCount.text(numberOfFrames, "IS", "2.0").encapsulatedPixels({{1, 2}});

    // Lets the builder write the table item, the fragments and the closing delimiter. Table
    // entries count from the item header of the first fragment, so a frame that starts there has
    // offset 0.
    const auto encapsulatedWith = [](int frames, std::vector<Bytes> fragments, std::vector<std::uint32_t> table = {},
                                     TransferSyntax syntax = TransferSyntax::baseline) {
        return buildFile(jpegHeader(frames).encapsulatedPixels(std::move(fragments), std::move(table)), syntax);
    };
    // Each fragment is 3 bytes behind an 8-byte item header, so the second one starts at offset
    // 11. The table {0, 11} is thus correct in itself, and is refused when a basic table stands
    // beside it.
    const auto withExtendedTable = [](std::vector<std::uint32_t> basic, std::vector<std::uint64_t> extended) {
        return buildFile(jpegHeader(2).encapsulatedPixels({{1, 0xFF, 0xD9}, {2, 0xFF, 0xD9}}, basic, extended),
                         TransferSyntax::baseline);
    };
    // Writes just the pixel element header and the given items. The builder adds neither offset
    // table nor delimiter, so a case can leave out or distort any part of the structure.
    const auto pixelsWithout = [](const Bytes &fragmentItems) {
        DatasetBuilder builder = imageHeader(2, 2, 8, 8);
        builder.trailing(concat(longHeader(pixelData, "OB", 0xFFFFFFFF), fragmentItems));
        return buildFile(builder, TransferSyntax::baseline);
    };

    // The message is compared in full, so a file that fails at another check than the intended one
    // fails its case too.
    struct Case {
        const char *name;
        Bytes file;
        std::string message;
    };
    // Some of the numbers: three frames need a table of 12 bytes, not 8. Fragments of 2 bytes
    // start at offsets 0 and 10, so an entry of 9 points between them, and {10, 0} does not begin
    // at the first fragment. Three fragments for two frames cannot be matched one to one, so
    // without offsets or end markers the frames cannot be told apart. Table length 0xFFFFFFFC is a
    // multiple of four, so its size alone must give it away.
    const std::vector<Case> cases{
        {"seven bytes", Bytes(7, 0), "Empty or truncated file"},
        {"DICM without a syntax", buildFile(patient(), TransferSyntax::explicitLE, options(true, true, {}, true)),
         "Unsupported transfer syntax "},
        {"unknown syntax", buildFile(patient(), TransferSyntax::explicitLE, options(true, true, "1.2.3")),
         "Unsupported transfer syntax 1.2.3"},
        {"item at top level", buildFile(withItemAtTop, TransferSyntax::explicitLE), "Unexpected delimiter"},
        {"long header cut", concat(good, withoutLast(longHeader(0x00291000, "OB", 0), 2)), "Truncated header"},
        {"value past the end", withoutLast(good, 1), "Truncated value"},
        {"length near the largest integer", concat(good, longHeader(0x00291000, "OB", 0xFFFFFFF0)), "Truncated value"},
        {"native pixels of undefined length",
         buildFile(imageHeader(2, 2, 8, 8).undefinedRaw(pixelData, "OB", {1, 2, 3, 4}), TransferSyntax::explicitLE),
         "Pixel data conflicts with transfer syntax"},
        {"JPEG pixels of defined length",
         buildFile(imageHeader(2, 2, 8, 8).raw(pixelData, "OB", {1, 2, 3, 4}), TransferSyntax::baseline),
         "Pixel data conflicts with transfer syntax"},
        {"stray bytes after the items", buildFile(strayInSequence, TransferSyntax::explicitLE), "Truncated sequence"},
        {"item longer than its sequence", buildFile(itemPastSequence, TransferSyntax::explicitLE),
         "Truncated sequence"},
        {"item length near the largest integer", buildFile(hugeItem, TransferSyntax::explicitLE), "Truncated sequence"},
        {"sequence without delimiter", buildFile(undelimitedSequence, TransferSyntax::explicitLE),
         "Truncated sequence"},
        {"element where an item belongs", buildFile(nonItemInSequence, TransferSyntax::explicitLE),
         "Invalid sequence item"},
        {"item without delimiter", buildFile(undelimitedItem, TransferSyntax::explicitLE), "Missing item delimiter"},
        {"32 nested sequences", buildFile(nested(32), TransferSyntax::explicitLE), "Excessive sequence nesting"},
        {"deflated garbage", concat(withoutLast(deflatedFile, deflatedBody.size()), Bytes(40, 0xFF)),
         "Invalid deflated dataset"},
        {"deflated stream cut short", withoutLast(deflatedFile, 10), "Invalid deflated dataset"},
        {"no basic offset table", pixelsWithout(itemHeader(0xFFFEE0DD, 0)), "Missing basic offset table"},
        {"basic offset table of 8 bytes for 3 frames",
         buildFile(jpegHeader(3).encapsulatedPixels({{1}, {2}, {3}}, {0, 10}), TransferSyntax::baseline),
         "Invalid basic offset table"},
        {"basic offset table past the end", pixelsWithout(itemHeader(0xFFFEE000, 400)), "Invalid basic offset table"},
        {"basic offset table near the largest integer", pixelsWithout(itemHeader(0xFFFEE000, 0xFFFFFFFC)),
         "Invalid basic offset table"},
        {"fragment length near the largest integer",
         pixelsWithout(concat(itemHeader(0xFFFEE000, 0), concat(itemHeader(0xFFFEE000, 0xFFFFFFF8), Bytes(8, 0)))),
         "Invalid pixel fragment"},
        {"no sequence delimiter", withoutLast(encapsulated, 8), "Missing pixel sequence delimiter"},
        {"delimiter without fragments", pixelsWithout(concat(itemHeader(0xFFFEE000, 0), itemHeader(0xFFFEE0DD, 0))),
         "Missing pixel sequence delimiter"},
        {"empty fragment", encapsulatedWith(2, {{1, 0xFF, 0xD9}, {}, {2, 0xFF, 0xD9}}), "Invalid pixel fragment"},
        {"fragment past the end",
         pixelsWithout(concat(itemHeader(0xFFFEE000, 0), concat(itemHeader(0xFFFEE000, 64), Bytes(8, 0)))),
         "Invalid pixel fragment"},
        {"delimiter with a length",
         pixelsWithout(concat(itemHeader(0xFFFEE000, 0), concat(itemHeader(0xFFFEE000, 2), concat({1, 2}, itemHeader(0xFFFEE0DD, 4))))),
         "Invalid pixel fragment"},
        {"extended table beside a basic table", withExtendedTable({0, 11}, {0, 11}), "Invalid extended offset table"},
        {"extended table of the wrong length", withExtendedTable({}, {0}), "Invalid extended offset table"},
        {"extended entry outside the file", withExtendedTable({}, {0, 1u << 30}), "Frame offset outside file"},
        {"RLE with 2 frames in 3 fragments", encapsulatedWith(2, {{1}, {2}, {3}}, {}, TransferSyntax::rle),
         "RLE requires one fragment per frame"},
        {"offset matching no fragment", encapsulatedWith(2, {{1, 2}, {3, 4}}, {0, 9}),
         "Cannot locate all compressed frames"},
        {"JPEG frames without end markers", encapsulatedWith(2, {{1}, {2}, {3}}), "Cannot locate all compressed frames"},
        {"first offset not at the first fragment", encapsulatedWith(2, {{1, 2}, {3, 4}}, {10, 0}),
         "Cannot locate all compressed frames"},
        {"repeated offset", encapsulatedWith(2, {{1, 2}, {3, 4}}, {0, 0}), "Unordered frame offsets"},
        {"frame count with a decimal point", buildFile(badFrameCount, TransferSyntax::baseline),
         "Invalid or oversized frame count"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), c.message);
    }
    // The shortest element header takes 8 bytes, so one to seven leftover bytes cannot form one.
    // Longer runs of zeros fail differently, with Invalid element.
    for (std::size_t count = 1; count <= 7; ++count) {
        SCOPED_TRACE(std::to_string(count) + " trailing bytes");
        EXPECT_EQ(failureOf(concat(good, Bytes(count, 0))), "Truncated element");
    }
}

// Whatever the damage, the reader either returns a data set or throws its
// error; the sanitizer build checks that it never reads outside the buffer.
TEST(ReaderFailures, DamagedFilesNeverEscapeTheBuffer)
{
    // The body mixes the structures that need length or delimiter handling: nested undefined
    // lengths, a UN sequence, a kept sequence, and an end marker split between the fragments
    // {0xFF} and {0xD9}.
    DatasetBuilder inner;
    inner.text(patientID, "LO", "inner").sequence(planePosition, {patient()}, Length::undefined, Length::undefined);
    DatasetBuilder body = jpegHeader(2);
    body.unSequence(privateSequence, {inner}, Length::undefined)
        .sequence(perFrameGroups, {inner, inner}, Length::defined, Length::undefined)
        .encapsulatedPixels({{0xFF, 0xD8, 1}, {0xFF}, {0xD9}, {0xFF, 0xD8, 2, 0xFF, 0xD9}});
    for (TransferSyntax syntax : {TransferSyntax::baseline, TransferSyntax::deflated}) {
        // The deflated file carries native pixels, 2 x 2 x 2 frames of one byte, which makes the 8
        // bytes given here.
        DatasetBuilder native = jpegHeader(2);
        native.unSequence(privateSequence, {inner}, Length::defined).nativePixels(Bytes(8, 3));
        const Bytes file = syntax == TransferSyntax::deflated ? buildFile(native, syntax) : buildFile(body, syntax);
        // The undamaged file must parse, otherwise the damage below would be tried on a file that
        // already stops early.
        ASSERT_EQ(failureOf(file), "");
        int failures = 0;
        for (std::size_t cut = 0; cut < file.size(); ++cut)
            failures += failureOf(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut))).empty() ? 0 : 1;
        // A cut that falls between two elements can leave a shorter file that is still valid, so
        // the test does not ask that each cut fails.
        EXPECT_GT(failures, 0);
        for (std::size_t position = 0; position < file.size(); ++position) {
            // Placed in a length field these values give very small and very large numbers; 0x7F
            // in the top byte stays positive even when the length is taken as signed.
            for (std::uint8_t value : {std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(0x7F)}) {
                Bytes damaged = file;
                damaged[position] = value;
                // Both ways are needed because onValue changes the path: without it some sequences
                // are stored as raw bytes, with it they are parsed.
                for (const auto &callbacks : {false, true}) {
                    DICOMReader reader(shared(damaged));
                    std::size_t reportedEnd = 0;
                    if (callbacks)
                        reader.onValue = [&](Tag, std::size_t, std::size_t end) { reportedEnd = std::max(reportedEnd, end); };
                    // Either outcome is accepted, a data set or an ImportError. Another exception
                    // is not caught and fails the test.
                    try {
                        reader.parse();
                    } catch (const ImportError &) {
                    }
                    // A reported range must stay within the file even when the parse fails later,
                    // since a caller may have used it by then.
                    EXPECT_LE(reportedEnd, damaged.size());
                }
            }
        }
    }
}

TEST(ReaderFailures, NestingOf31SequencesIsRead)
{
    // The deepest nesting accepted; the failure table shows that one level more, 32, is refused.
    Dataset dataset = parse(buildFile(nested(31), TransferSyntax::explicitLE));
    EXPECT_TRUE(dataset.items.contains(referencedImages));
    // The innermost patient ID belongs to an item far below and must not surface among the
    // top-level values.
    EXPECT_TRUE(dataset.values.empty());
    // Also when every item has an undefined length and must find its delimiter.
    DatasetBuilder innermost;
    innermost.text(patientID, "LO", "deep");
    DatasetBuilder current = innermost;
    for (int i = 0; i < 31; ++i) {
        DatasetBuilder outer;
        // Here the items are open-ended too, and the implicit syntax adds a second header layout
        // to the descent.
        outer.sequence(referencedImages, {current}, Length::undefined, Length::undefined);
        current = outer;
    }
    EXPECT_EQ(failureOf(buildFile(current, TransferSyntax::implicitLE)), "");
}

// ---- Sequences ----

TEST(ReaderSequences, KeepsTheItemsOfKeptSequencesAtEveryLevel)
{
    std::vector<DatasetBuilder> frames;
    for (int i = 0; i < 3; ++i) {
        DatasetBuilder position;
        // The third coordinate is 0, 5 and 10, so items that were swapped or read twice would
        // show.
        position.text(imagePosition, "DS", "0\\0\\" + std::to_string(i * 5));
        DatasetBuilder frame;
        frame.sequence(planePosition, {position}, Length::undefined, Length::undefined);
        frames.push_back(frame);
    }
    DatasetBuilder body = patient();
    body.sequence(perFrameGroups, frames, Length::undefined, Length::undefined);
    // The undefined length makes the reader walk this sequence to find its end, although it keeps
    // none of the items.
    body.sequence(referencedImages, {patient()}, Length::undefined);
    // A sequence of length zero is still recorded under its tag, with an empty item list, so it
    // can be told from one that is absent.
    body.sequence(viewCode, {}, Length::defined);

    for (TransferSyntax syntax : {TransferSyntax::implicitLE, TransferSyntax::explicitLE, TransferSyntax::bigEndian}) {
        SCOPED_TRACE(rawValue(syntax).toStdString());
        const Dataset dataset = parse(buildFile(body, syntax));
        const auto &items = dataset.items.at(perFrameGroups);
        ASSERT_EQ(items.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto &positions = items[std::size_t(i)].items.at(planePosition);
            ASSERT_EQ(positions.size(), 1u);
            EXPECT_EQ(positions[0].floats(imagePosition), (std::vector<float>{0, 0, float(i * 5)}));
            // An item carries the syntax too, because its numbers are decoded through the item
            // itself.
            EXPECT_EQ(positions[0].syntax, syntax);
        }
        // Sequences that are not kept are parsed and recorded without items.
        ASSERT_TRUE(dataset.items.contains(referencedImages));
        EXPECT_TRUE(dataset.items.at(referencedImages).empty());
        ASSERT_TRUE(dataset.items.contains(viewCode));
        EXPECT_TRUE(dataset.items.at(viewCode).empty());
        EXPECT_EQ(dataset.string(patientName), "Doe^Jane");
    }
}

TEST(ReaderSequences, StoresADefinedLengthSequenceThatIsNotKeptAsItsRawBytes)
{
    DatasetBuilder body;
    body.sequence(referencedImages, {patient()});
    const Bytes encoded = body.encode(TransferSyntax::explicitLE);
    const Dataset dataset = parse(headerless(body, TransferSyntax::explicitLE));
    ASSERT_TRUE(dataset.values.contains(referencedImages));
    // The explicit header of an SQ element takes 12 bytes; what remains of the encoding is the
    // stored value, item headers included.
    EXPECT_EQ(dataset.values.at(referencedImages).size(), encoded.size() - 12);
    EXPECT_FALSE(dataset.items.contains(referencedImages));
}

// Archives that do not know a private sequence rewrite it as UN; its items
// stay in implicit VR little endian whatever the file's syntax.
TEST(ReaderSequences, ReadsUnknownVRSequencesAsImplicitLittleEndian)
{
    std::vector<DatasetBuilder> frames;
    for (int i = 0; i < 2; ++i) {
        DatasetBuilder position;
        position.text(imagePosition, "DS", "1\\2\\" + std::to_string(i));
        DatasetBuilder frame;
        // A binary number reveals the byte order: 300 is 0x012C and would read as 11265 if the
        // bytes were taken the wrong way round. Text values could not show this.
        frame.sequence(planePosition, {position}).us(0x00280010, {std::uint16_t(300 + i)});
        frames.push_back(frame);
    }
    for (TransferSyntax syntax : {TransferSyntax::explicitLE, TransferSyntax::bigEndian}) {
        for (Length length : {Length::undefined, Length::defined}) {
            SCOPED_TRACE(rawValue(syntax).toStdString() + (length == Length::defined ? " defined" : " undefined"));
            DatasetBuilder body = patient();
            body.unSequence(privateSequence, {patient()}, length);
            body.unSequence(perFrameGroups, frames, length);
            // This element follows the UN sequences, so it reads correctly only if the reader has
            // gone back to the file's own syntax after them.
            body.text(0x00200013, "IS", "7");
            const Dataset dataset = parse(buildFile(body, syntax));
            const auto &items = dataset.items.at(perFrameGroups);
            ASSERT_EQ(items.size(), 2u);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(items[std::size_t(i)].uint16(0x00280010), 300 + i);
                EXPECT_EQ(items[std::size_t(i)].items.at(planePosition).at(0).floats(imagePosition),
                          (std::vector<float>{1, 2, float(i)}));
            }
            EXPECT_EQ(dataset.string(0x00200013), "7");
            EXPECT_EQ(dataset.syntax, syntax);
        }
    }
}

// ---- Callbacks ----

TEST(ReaderCallbacks, ReportValueRangesThatHoldTheValues)
{
    DatasetBuilder inner;
    // Five characters, so the builder pads the value to six; the callback reports the stored
    // bytes, blank included.
    inner.text(patientID, "LO", "inner");
    DatasetBuilder body = patient();
    body.sequence(referencedImages, {inner});
    body.unSequence(privateSequence, {inner}, Length::defined);
    body.nativePixels(packSamples({1, 2, 3, 4}, 2));

    for (TransferSyntax syntax : {TransferSyntax::implicitLE, TransferSyntax::explicitLE, TransferSyntax::bigEndian}) {
        SCOPED_TRACE(rawValue(syntax).toStdString());
        const Bytes file = buildFile(body, syntax);
        DICOMReader reader(shared(file));
        std::vector<std::pair<Tag, std::string>> values;
        // The range is checked before the string is built from it. An assertion that fails here
        // leaves the callback and not the test, so the parse goes on.
        reader.onValue = [&](Tag tag, std::size_t begin, std::size_t end) {
            ASSERT_LE(begin, end);
            ASSERT_LE(end, file.size());
            values.emplace_back(tag, std::string(file.begin() + std::ptrdiff_t(begin), file.begin() + std::ptrdiff_t(end)));
        };
        const Dataset dataset = reader.parse();
        // Gathers the values reported under one tag in the order they came, which shows both a
        // missing report and a double one.
        const auto text = [&](Tag tag) {
            std::vector<std::string> found;
            for (const auto &[t, bytes] : values)
                if (t == tag)
                    found.push_back(bytes);
            return found;
        };
        EXPECT_EQ(text(patientName), std::vector<std::string>{"Doe^Jane"});
        // A UID of odd length is padded with a zero byte, and the reported range includes that
        // byte.
        EXPECT_EQ(text(0x00020010), std::vector<std::string>{rawValue(syntax).toStdString() +
                                                              (rawValue(syntax).size() % 2 ? std::string(1, '\0') : "")});
        // Values inside both sequences (the UN one read as implicit VR) are reached.
        EXPECT_EQ(text(patientID), (std::vector<std::string>{"P1", "inner ", "inner "}));
        EXPECT_EQ(text(pixelData).size(), 1u);
        // Four samples of two bytes each.
        EXPECT_EQ(text(pixelData)[0].size(), 8u);
        // With onValue set, sequences are parsed, not stored as bytes.
        EXPECT_FALSE(dataset.values.contains(referencedImages));
        EXPECT_TRUE(dataset.items.contains(privateSequence));
    }
}

TEST(ReaderCallbacks, ReportTopLevelElementsAsAContiguousCover)
{
    DatasetBuilder body = patient();
    // The two items hold the same tags as the patient elements at the top. They must not be
    // reported on their own: they lie within the single range of their sequence.
    body.sequence(perFrameGroups, {patient(), patient()}, Length::undefined, Length::undefined);
    body.nativePixels(packSamples({1, 2, 3, 4}, 2));
    for (TransferSyntax syntax : {TransferSyntax::implicitLE, TransferSyntax::explicitLE, TransferSyntax::bigEndian}) {
        SCOPED_TRACE(rawValue(syntax).toStdString());
        const Bytes file = buildFile(body, syntax);
        DICOMReader reader(shared(file));
        std::vector<std::tuple<Tag, std::size_t, std::size_t>> elements;
        reader.onTopLevelElement = [&](Tag tag, std::size_t begin, std::size_t end) {
            elements.emplace_back(tag, begin, end);
        };
        reader.parse();
        const std::vector<Tag> expectedTags{modality, patientName, patientID, perFrameGroups, pixelData};
        ASSERT_EQ(elements.size(), expectedTags.size());
        // Each element must begin where the one before it ended, starting at datasetStart and
        // finishing at the file size. A gap or an overlap therefore fails at the element where it
        // occurs.
        std::size_t position = reader.datasetStart;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(std::get<0>(elements[i]), expectedTags[i]);
            EXPECT_EQ(std::get<1>(elements[i]), position);
            position = std::get<2>(elements[i]);
        }
        EXPECT_EQ(position, file.size());
        // The pixel element's range is its header plus 8 value bytes.
        EXPECT_EQ(std::get<2>(elements.back()) - std::get<1>(elements.back()),
                  (syntax == TransferSyntax::implicitLE ? 8u : 12u) + 8u);
    }
}

// ---- Encapsulated frames ----

TEST(ReaderFrames, SplitsEncapsulatedPixelDataIntoFrames)
{
    const Bytes a{0xFF, 0xD8, 1, 0xFF, 0xD9};
    // The zero after the end marker is padding. The marker must still be found, and the padding
    // stays in the frame.
    const Bytes b{0xFF, 0xD8, 2, 3, 0xFF, 0xD9, 0};
    const Bytes c{0xFF, 0xD8, 4, 0xFF, 0xD9};
    struct Case {
        const char *name;
        int frames;
        std::vector<Bytes> fragments;
        std::vector<std::uint32_t> basic;
        std::optional<std::vector<std::uint64_t>> extended;
        std::vector<Bytes> expected;
    };
    // The frames are found in different ways: by one fragment per frame, by joining the fragments
    // of a single frame, by end markers, or by a table. In the basic table case the fragments hold
    // 5, 1 and 5 bytes behind 8-byte headers, so they start at 0, 13 and 22. The entries 0 and 22
    // make {7} part of the first frame, although that frame's marker came earlier.
    const std::vector<Case> cases{
        {"one fragment per frame", 3, {{1}, {2, 3}, {4}}, {}, {}, {{1}, {2, 3}, {4}}},
        {"one frame of several fragments", 1, {{1, 2}, {3}, {4}}, {}, {}, {{1, 2, 3, 4}}},
        {"end-of-image markers", 2, {{0xFF, 0xD8, 1}, {2, 0xFF, 0xD9}, {0xFF, 0xD8}, {3}, {0xFF, 0xD9}}, {}, {},
         {{0xFF, 0xD8, 1, 2, 0xFF, 0xD9}, {0xFF, 0xD8, 3, 0xFF, 0xD9}}},
        {"end-of-image marker split across fragments", 2, {{0xFF, 0xD8, 1}, {2, 0xFF}, {0xD9}, {0xFF, 0xD8}, {0xFF, 0xD9}},
         {}, {}, {{0xFF, 0xD8, 1, 2, 0xFF, 0xD9}, {0xFF, 0xD8, 0xFF, 0xD9}}},
        {"padded end-of-image marker", 2, {b, {0xFF, 0xD8, 5}, {0xFF, 0xD9}}, {}, {}, {b, {0xFF, 0xD8, 5, 0xFF, 0xD9}}},
        {"basic offset table", 2, {a, {7}, c}, {0, fragmentOffsets({a, {7}, c})[2]}, {}, {concat(a, {7}), c}},
        {"extended offset table", 3, {a, b, {8}, c}, {},
         std::vector<std::uint64_t>{0, fragmentOffsets({a, b, {8}, c})[1], fragmentOffsets({a, b, {8}, c})[3]},
         {a, concat(b, {8}), c}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Bytes file = buildFile(
            jpegHeader(testCase.frames).encapsulatedPixels(testCase.fragments, testCase.basic, testCase.extended),
            TransferSyntax::baseline);
        const Dataset dataset = parse(file);
        ASSERT_EQ(dataset.compressedFrames.size(), testCase.expected.size());
        // The comparison is by content, since the expected bytes live in a buffer of their own.
        for (std::size_t k = 0; k < testCase.expected.size(); ++k)
            EXPECT_EQ(dataset.compressedFrames[k], shared(testCase.expected[k])) << "frame " << k;
        EXPECT_EQ(dataset.pixelVR, "OB");
        // Encapsulated data is found in compressedFrames and not also as a value under the pixel
        // tag.
        EXPECT_FALSE(dataset.values.contains(pixelData));
    }
}

TEST(ReaderFrames, SingleFragmentFramesAreViewsIntoTheFile)
{
    const Bytes a{0xFF, 0xD8, 1, 0xFF, 0xD9, 0};
    const Bytes b{0xFF, 0xD8, 2, 0xFF, 0xD9, 0};
    const Bytes file = buildFile(jpegHeader(2).encapsulatedPixels({a, b}), TransferSyntax::baseline);
    const SharedBytes bytes = shared(file);
    DICOMReader reader(bytes);
    const Dataset dataset = reader.parse();
    ASSERT_EQ(dataset.compressedFrames.size(), 2u);
    // The file ends with two items of 8 + 6 bytes and an 8-byte delimiter. The first frame's bytes
    // thus start 28 before the end of the file, the second's 14.
    EXPECT_EQ(dataset.compressedFrames[0].data(), bytes.data() + file.size() - 8 - 2 * (8 + 6) + 8);
    EXPECT_EQ(dataset.compressedFrames[1].data(), bytes.data() + file.size() - 8 - 6);
    // Sharing the owner keeps the file's buffer alive for as long as a frame is held.
    EXPECT_EQ(dataset.compressedFrames[1].owner(), bytes.owner());
}

// ---- No copies of the file ----

TEST(ReaderSharing, MultiFrameNativeValuesAreViewsIntoTheFileBuffer)
{
    const int frames = 40;
    std::vector<std::uint32_t> samples(64 * 64 * frames);
    // The remainder keeps samples below 4096, within the 12 stored bits the header declares.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint32_t(i % 4096);
    const Bytes pixels = packSamples(samples, 2);
    const Bytes file = buildFile(imageHeader(64, 64, 16, 12, false, frames).nativePixels(pixels),
                                 TransferSyntax::explicitLE);
    const SharedBytes bytes = shared(file);
    DICOMReader reader(bytes);
    const Dataset dataset = reader.parse();
    const SharedBytes &pixelValue = dataset.values.at(pixelData);
    // The pixel element is the last one, so its value begins its own length before the end of the
    // file. An equal address proves that nothing was copied.
    EXPECT_EQ(pixelValue.data(), bytes.data() + file.size() - pixels.size());
    EXPECT_EQ(pixelValue.size(), pixels.size());
    EXPECT_EQ(pixelValue.owner(), bytes.owner());
    // The short text values are views into the same buffer as well, hence the address must lie
    // between its start and its end.
    const SharedBytes &name = dataset.values.at(0x00080060);
    EXPECT_GE(name.data(), bytes.data());
    EXPECT_LT(name.data(), bytes.data() + file.size());
    // Copying the data set shares the same bytes.
    const Dataset copy = dataset;
    EXPECT_EQ(copy.values.at(pixelData).data(), pixelValue.data());
}

// ---- Files written by an independent toolkit ----

TEST(ReaderInterop, ReadsFilesThatDcmtkWrites)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<DatasetBuilder> frames;
    for (int i = 0; i < 2; ++i) {
        DatasetBuilder position;
        position.text(imagePosition, "DS", "0\\0\\" + std::to_string(i * 4));
        DatasetBuilder frame;
        frame.sequence(planePosition, {position});
        frames.push_back(frame);
    }
    // Two frames of 3 x 2 samples. 0x1234 and 0xABCD have unlike bytes, so a wrong byte order in a
    // converted file would change them.
    DatasetBuilder body = imageHeader(3, 2, 16, 16, false, 2);
    body.text(patientName, "PN", "Doe^Jane")
        .unSequence(privateSequence, {patient()}, Length::undefined)
        .sequence(perFrameGroups, frames)
        .nativePixels(packSamples({1, 2, 3, 4, 5, 0x1234, 6, 7, 8, 9, 10, 0xABCD}, 2));
    const QString input = writeFile(folder, QStringLiteral("source.dcm"), buildFile(body, TransferSyntax::explicitLE));

    struct Case {
        QStringList options;
        TransferSyntax syntax;
    };
    // The tool writes the same data set in several encodings. The deflated one, +td, is expected
    // as explicit little endian because that is how the inflated bytes are encoded.
    const std::vector<Case> cases{
        {{"+ti"}, TransferSyntax::implicitLE},
        {{"+te"}, TransferSyntax::explicitLE},
        {{"+tb"}, TransferSyntax::bigEndian},
        {{"+td"}, TransferSyntax::explicitLE},
        {{"+te", "-e"}, TransferSyntax::explicitLE}, // sequences and items of undefined length
        {{"+ti", "-F"}, TransferSyntax::implicitLE}, // data set alone, no preamble or meta group
        {{"+tb", "-F"}, TransferSyntax::bigEndian},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // The same output path serves each conversion, so the exit code must be checked before
        // reading: after a failed run the previous result could still be there.
        const QString output = folder.filePath(QStringLiteral("converted.dcm"));
        const ToolResult converted = runTool(QStringLiteral("dcmconv"), QStringList(c.options) << input << output);
        ASSERT_EQ(converted.exitCode, 0) << converted.output.toStdString();
        const auto bytes = readFile(output);
        ASSERT_TRUE(bytes.has_value());
        const Dataset dataset = parse(*bytes);
        EXPECT_EQ(dataset.syntax, c.syntax);
        EXPECT_EQ(dataset.string(patientName), "Doe^Jane");
        EXPECT_EQ(dataset.uint16(0x00280011), 3);
        ASSERT_EQ(dataset.items.count(perFrameGroups), 1u);
        const auto &items = dataset.items.at(perFrameGroups);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].items.at(planePosition).at(0).floats(imagePosition), (std::vector<float>{0, 0, 4}));
        // Frame numbers start at 0, so frame 1 is the second half of the twelve samples.
        EXPECT_EQ(dataset.decodeFrame(1, 3, 2, 16, 16), (std::vector<std::uint32_t>{6, 7, 8, 9, 10, 0xABCD}));
    }
}

// ---- Reading a file in pieces ----

namespace {

// Compares by content and goes down through the nested items. Where the pixels can be read from,
// pixelSource, is not part of the comparison, so a caller that cares must check it separately.
bool sameDataset(const Dataset &a, const Dataset &b)
{
    if (a.syntax != b.syntax || a.pixelVR != b.pixelVR || a.values != b.values
        || a.compressedFrames != b.compressedFrames || a.items.size() != b.items.size())
        return false;
    // Looking up the tags of one side is enough: with equally many entries on both sides, finding
    // each tag of a in b means that the tags are the same.
    for (const auto &[tag, items] : a.items) {
        const auto other = b.items.find(tag);
        if (other == b.items.end() || other->second.size() != items.size())
            return false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!sameDataset(items[i], other->second[i]))
                return false;
    }
    return true;
}

std::shared_ptr<const RegularFile> openFile(const QString &path)
{
    int error = 0;
    auto file = std::make_shared<RegularFile>(RegularFile::open(path, RegularFile::Links::refuse, error));
    // A function that returns a value cannot use the ASSERT macros, so a failed open is recorded
    // here and the file is returned all the same.
    EXPECT_TRUE(file->isOpen()) << RegularFile::reason(error).toStdString();
    return file;
}

// Opens the file anew on each call, so the size the reader goes by is the one the file has at that
// moment.
std::string fileFailureOf(const QString &path, bool stopAtPixelData = false)
{
    try {
        DICOMReader reader(openFile(path));
        reader.stopAtPixelData = stopAtPixelData;
        reader.parse();
    } catch (const ImportError &error) {
        return error.message.toStdString();
    }
    return {};
}

// Bytes this process has read through read() and pread() so far; a mapped
// file does not count, a copy into memory does.
std::uint64_t bytesReadSoFar()
{
    // The counter covers the whole process and never falls, so a test takes the difference of two
    // readings. That difference includes the few bytes of reading the counter itself. If it cannot
    // be read the result is 0.
    const auto io = readFile(QStringLiteral("/proc/self/io"));
    if (!io)
        return 0;
    const std::string text(io->begin(), io->end());
    // The key is 7 characters long, and stoull stops at the line end after the number.
    const std::size_t at = text.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 7));
}

long peakResidentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // The peak never goes down during the life of the process. The difference of two calls is
    // therefore growth beyond the earlier peak, not the memory used in between. Linux gives it in
    // kilobytes.
    return usage.ru_maxrss;
}

// A native image of width x height 16-bit samples: with 256 x 256 its pixel
// data alone is larger than one read of the head.
DatasetBuilder nativeImage(int width, int height, int frames = 1)
{
    DatasetBuilder builder = imageHeader(width, height, 16, 16, false, frames);
    builder.text(patientName, "PN", "Doe^Jane");
    // The factors are widened before they are multiplied, so the count is not computed in int.
    std::vector<std::uint32_t> samples(std::size_t(width) * std::size_t(height) * std::size_t(frames));
    // The multiplication comes before the shift and scatters the values: sample 0 is 0, sample 1
    // is 40503. Pieces of a file joined at the wrong place would give other pixels.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint32_t(i * 2654435761u >> 16);
    return builder.nativePixels(packSamples(samples, 2));
}

} // namespace

TEST(ReaderFiles, ReadingAFileInPiecesGivesTheDataSetOfItsBytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::vector<Bytes> jpegFragments;
    for (int i = 0; i < 40; ++i) // fragments on both sides of every read boundary
        jpegFragments.push_back(Bytes(std::size_t(3000 + 997 * i), std::uint8_t(i)));
    // The header declares one frame, so the 41 fragments, from 3000 to 41883 bytes and this marker
    // at the end, must come back as a single joined frame.
    jpegFragments.push_back({0xFF, 0xD9});
    DatasetBuilder encapsulated = jpegHeader(1);
    encapsulated.sequence(perFrameGroups, {patient(), patient()}, Length::undefined, Length::undefined)
        .encapsulatedPixels(jpegFragments);
    struct Case {
        const char *name;
        Bytes file;
    };
    // The cases differ in where the data ends relative to the first read: far beyond it, within
    // it, or in a stream that has to be inflated as a whole.
    const Case cases[] = {
        {"explicit little endian, pixel data beyond the head", buildFile(nativeImage(256, 256, 2), TransferSyntax::explicitLE)},
        {"implicit little endian", buildFile(nativeImage(300, 200), TransferSyntax::implicitLE)},
        {"big endian", buildFile(nativeImage(64, 64), TransferSyntax::bigEndian)},
        {"deflated", buildFile(nativeImage(256, 256), TransferSyntax::deflated)},
        {"headerless", headerless(nativeImage(16, 16), TransferSyntax::implicitLE)},
        {"many fragments and sequences", buildFile(encapsulated, TransferSyntax::baseline)},
        {"smaller than one read", buildFile(patient(), TransferSyntax::explicitLE)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(folder, QStringLiteral("file.dcm"), c.file);
        // The same bytes are parsed from the file and from memory. The parse from memory is the
        // reference, so the test needs no list of expected values.
        DICOMReader fromFile(openFile(path));
        const Dataset read = fromFile.parse();
        DICOMReader fromBytes(shared(c.file));
        const Dataset expected = fromBytes.parse();
        EXPECT_TRUE(sameDataset(read, expected));
        EXPECT_EQ(fromFile.datasetStart, fromBytes.datasetStart);
        EXPECT_EQ(fromFile.size(), c.file.size());

        // The head a caller read first serves as the reader's first piece.
        const auto opened = openFile(path);
        std::optional<SharedBytes> head = DICOMReader::readHead(*opened);
        ASSERT_TRUE(head);
        // A head holds at most readSize bytes, and a shorter file gives the whole of itself.
        EXPECT_EQ(head->size(), std::min(DICOMReader::readSize, c.file.size()));
        // The head is moved into the reader, which then goes on reading from the same open file.
        DICOMReader fromHead(opened, std::move(*head));
        EXPECT_TRUE(sameDataset(fromHead.parse(), expected));
        EXPECT_EQ(fromHead.datasetStart, fromBytes.datasetStart);
    }
}

// A file truncated by another program after it was opened: the reader sees
// fewer bytes than the file had and says so (a mapped file raised SIGBUS).
TEST(ReaderFiles, AFileThatShrinksWhileItIsReadFailsWithAMessage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Bytes file = buildFile(nativeImage(512, 512), TransferSyntax::explicitLE);
    // The cuts leave nothing, a part of the preamble, a file that ends within the 524288 bytes of
    // pixel data, and a file that lacks just its last sample. The file is written in full again on
    // each pass.
    for (const std::size_t kept : {std::size_t(0), std::size_t(100), std::size_t(70000), file.size() - 2}) {
        SCOPED_TRACE(kept);
        const QString path = writeFile(folder, QStringLiteral("shrinking.dcm"), file);
        const auto opened = openFile(path);
        // The cut must come after the file was opened, so that the opened file still goes by its
        // former size.
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(kept)), 0);
        // Construction and parsing are both inside the try block, so the test accepts the error
        // from either of them.
        try {
            DICOMReader reader(opened);
            const Dataset dataset = reader.parse();
            FAIL() << "parsed a file that shrank";
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "Cannot read file");
        }
        // A head read after the cut is short of the size the file had when opened.
        std::optional<SharedBytes> head = DICOMReader::readHead(*opened);
        ASSERT_TRUE(head);
        // Reading the head does not fail on the shortened file; it returns what is left, down to
        // zero bytes.
        EXPECT_EQ(head->size(), std::min(kept, DICOMReader::readSize));
        try {
            // The short head must not pass for a small but complete file; the reader reports the
            // same error as when it reads the head itself.
            DICOMReader reader(opened, std::move(*head));
            const Dataset dataset = reader.parse();
            FAIL() << "parsed a file that shrank, given its head";
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "Cannot read file");
        }
    }
}

TEST(ReaderFiles, ParsingStopsAtTheFirstElementThatCannotBeOne)
{
    const Bytes explicitFile = buildFile(patient(), TransferSyntax::explicitLE);
    const Bytes implicitFile = buildFile(patient(), TransferSyntax::implicitLE);
    // Its length 4 is stored as 04 00 00 00, so where an explicit element has its two VR letters
    // the reader finds the bytes 04 00.
    Bytes lengthWhereTheVRBelongs = itemHeader(0x00100030, 4); // an implicit element in an explicit file
    lengthWhereTheVRBelongs.insert(lengthWhereTheVRBelongs.end(), {'1', '9', '7', '0'});
    struct Case {
        const char *name;
        Bytes file;
    };
    // In the last case le32 writes 10 00 30 00, which reads as group 0x0010 and element 0x0030.
    // The tag is thus an ordinary one, and the lower-case VR is what makes the element invalid.
    const Case cases[] = {
        {"zeros after an explicit data set", concat(explicitFile, Bytes(64, 0))},
        {"zeros after an implicit data set", concat(implicitFile, Bytes(64, 0))},
        {"a VR that is no two capital letters", concat(explicitFile, lengthWhereTheVRBelongs)},
        {"lower-case letters", concat(explicitFile, concat(le32(0x00300010), {'p', 'n', 2, 0, 'A', 'B'}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.file), "Invalid element");
    }
}

// A valid header followed by a gigabyte of zeros (a sparse file): the
// catalogue's parse ends at the pixel data, a full one at the first zero tag,
// and neither reads the gigabyte or holds it in memory.
TEST(ReaderFiles, AGigabyteOfZerosAfterTheHeaderIsNeverRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Bytes file = buildFile(nativeImage(32, 32), TransferSyntax::explicitLE);
    const QString path = writeFile(folder, QStringLiteral("sparse.dcm"), file);
    const std::uint64_t tail = std::uint64_t(1) << 30;
    // Lengthening with truncate leaves a hole that reads as zeros, so the gigabyte is not written
    // to disk.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(file.size() + tail)), 0);

    const std::uint64_t readBefore = bytesReadSoFar();
    const long peakBefore = peakResidentKilobytes();
    {
        // The inner scope closes this file and frees its data before the second parse begins.
        DICOMReader catalogue(openFile(path));
        catalogue.stopAtPixelData = true;
        const Dataset header = catalogue.parse();
        EXPECT_EQ(header.string(patientName), "Doe^Jane");
        EXPECT_EQ(header.values.count(pixelData), 0u);
    }
    // Without the early stop the parse takes in the pixel data and then meets a tag of zeros,
    // where it ends.
    EXPECT_EQ(fileFailureOf(path), "Invalid element");
    // What the two parses read is the head of the file, not the tail.
    EXPECT_LT(bytesReadSoFar() - readBefore, std::uint64_t(1) << 20);
    // The limit of 64 MiB leaves room for ordinary buffers but not for the gigabyte.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 64 * 1024);
}

TEST(ReaderFiles, StoppingAtThePixelDataStillChecksItsLength)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The pixel value claims 64 x 64 x 2 = 8192 bytes and 8092 are left. The claim is checked
    // against the file size even though the value itself is not wanted.
    const Bytes whole = buildFile(nativeImage(64, 64), TransferSyntax::explicitLE);
    const QString cut = writeFile(folder, QStringLiteral("cut.dcm"), withoutLast(whole, 100));
    EXPECT_EQ(fileFailureOf(cut, true), "Truncated value");

    // Encapsulated pixel data is not walked: damage there is the full read's to find.
    DatasetBuilder broken = jpegHeader(1);
    // An ordinary element header stands where the item of the basic offset table belongs.
    broken.trailing(concat(longHeader(pixelData, "OB", 0xFFFFFFFF), itemHeader(0x00100010, 0)));
    const QString encapsulated = writeFile(folder, QStringLiteral("encapsulated.dcm"), buildFile(broken, TransferSyntax::baseline));
    EXPECT_EQ(fileFailureOf(encapsulated, true), "");
    // The full parse walks the items and finds the damage that the shortened parse passes by.
    EXPECT_EQ(fileFailureOf(encapsulated, false), "Missing basic offset table");
}

// A loader's parse leaves native pixel data in the file and decodes each frame
// from there: the same samples as a parse that read the value, the header
// values in a buffer of their own, and nothing of a file that has changed or
// gone since.
TEST(ReaderFiles, DeferredPixelDataIsReadFrameByFrameFromTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A frame of 15 x 9 bytes has the odd length 135, so the second frame starts at an odd offset,
    // 135, and the third at 270. Treating the pixels as 16-bit words would mix neighbouring bytes
    // across the frame borders.
    DatasetBuilder bytes = imageHeader(15, 9, 8, 8, false, 3);
    std::vector<std::uint32_t> eightBit(15 * 9 * 3);
    // The pattern repeats after 251 samples, not after the 135 of a frame, so a frame read from
    // the wrong place gives other values.
    for (std::size_t i = 0; i < eightBit.size(); ++i)
        eightBit[i] = std::uint32_t(i * 37 % 251);
    bytes.nativePixels(packSamples(eightBit, 1), "OB");
    struct Case {
        const char *name;
        Bytes file;
        int frames;
        int width;
        int height;
        int bits;
        bool deferred;
    };
    // The last field says whether the pixels can stay in the file. For a deflated file they
    // cannot: a frame's position exists in the inflated bytes alone.
    const Case cases[] = {
        {"explicit little endian, two frames", buildFile(nativeImage(256, 256, 2), TransferSyntax::explicitLE), 2, 256,
         256, 16, true},
        {"implicit little endian", buildFile(nativeImage(300, 200), TransferSyntax::implicitLE), 1, 300, 200, 16,
         true},
        {"big endian words", buildFile(nativeImage(64, 64, 3), TransferSyntax::bigEndian), 3, 64, 64, 16, true},
        {"bytes in odd frames", buildFile(bytes, TransferSyntax::bigEndian), 3, 15, 9, 8, true},
        {"deflated, read whole", buildFile(nativeImage(64, 64), TransferSyntax::deflated), 1, 64, 64, 16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(folder, QStringLiteral("deferred.dcm"), c.file);
        const Dataset whole = DICOMReader(shared(c.file)).parse();
        const std::uint64_t readBefore = bytesReadSoFar();
        DICOMReader loader(openFile(path));
        // The option must be set before parse(), which decides there whether the pixel value is
        // read or left in the file.
        loader.deferPixelData = true;
        const Dataset deferred = loader.parse();
        ASSERT_EQ(deferred.pixelSource.has_value(), c.deferred);
        if (c.deferred) {
            EXPECT_EQ(deferred.values.count(pixelData), 0u);
            EXPECT_LT(bytesReadSoFar() - readBefore, std::uint64_t(DICOMReader::readSize) + 1024)
                << "the parse read the head only";
            // Every other value, in one buffer of its own.
            Dataset withoutPixels = whole;
            // The reference holds the pixel value and the deferred data set does not, so it is
            // taken out of a copy before the two are compared. The reference itself still has to
            // decode frames below.
            withoutPixels.values.erase(pixelData);
            Dataset comparable = deferred;
            comparable.pixelSource.reset();
            EXPECT_TRUE(sameDataset(comparable, withoutPixels));
            // Guards the call of begin() in the next statement, which needs at least one value.
            ASSERT_FALSE(deferred.values.empty());
            const void *owner = deferred.values.begin()->second.owner().get();
            for (const auto &[tag, value] : deferred.values)
                EXPECT_EQ(value.owner().get(), owner) << tag;
        }
        // The parse from memory supplies the expected samples, so byte order and frame offsets are
        // checked without spelling them out.
        for (int frame = 0; frame < c.frames; ++frame)
            EXPECT_EQ(deferred.decodeFrame(frame, c.width, c.height, c.bits, c.bits),
                      whole.decodeFrame(frame, c.width, c.height, c.bits, c.bits))
                << "frame " << frame;
        // A data set that was read whole no longer needs the file, so changing the file would
        // prove nothing.
        if (!c.deferred)
            continue;

        // Rewritten in place (another size), replaced by another file, gone.
        Bytes longer = c.file;
        // One byte more leaves the pixels where they were. The changed file must be refused all
        // the same, without trying whether the frame could still be read.
        longer.push_back(0);
        writeFile(folder, QStringLiteral("deferred.dcm"), longer);
        EXPECT_THROW(deferred.decodeFrame(0, c.width, c.height, c.bits, c.bits), ImportError);
        // QFile::rename does not replace an existing file, so the old one has to go first.
        ASSERT_TRUE(QFile::remove(path));
        // The replacement has the original content and size, so neither of them can tell it apart.
        // The data set must notice that another file now stands at the path.
        writeFile(folder, QStringLiteral("other.dcm"), c.file);
        ASSERT_TRUE(QFile::rename(folder.filePath(QStringLiteral("other.dcm")), path));
        EXPECT_THROW(deferred.decodeFrame(0, c.width, c.height, c.bits, c.bits), ImportError);
        ASSERT_TRUE(QFile::remove(path));
        try {
            deferred.decodeFrame(0, c.width, c.height, c.bits, c.bits);
            FAIL() << "decoded a frame of a file that is gone";
        } catch (const ImportError &error) {
            // By now the parse is long over, so the message names the file it concerns.
            EXPECT_EQ(error.message, QStringLiteral("deferred.dcm \u00B7 Cannot read file"));
        }
    }
}
