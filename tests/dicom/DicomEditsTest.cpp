/*
 * Tests the rewriting of DICOM headers at three levels: encodeElement turns one value into element
 * bytes, applyEdits puts such elements into a whole file, and anonymize overwrites values without
 * moving anything. The input is built in memory by patientHeader() and file(). Results are read
 * back with DICOMReader, through parsed() and topLevel(), and with dcmdump where a second reader
 * should agree. Edits map a tag to a VR and a value, while tags to exclude and a new study UID are
 * passed separately.
 */
#include "dicom/DicomEdits.h"

#include "dicom/CharacterSet.h"
#include "catalog/StudyHeaderOverrides.h"

#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "support/DicomBuilder.h"
#include "support/ImportErrors.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace dicomtest;
using DatabaseFiles::ElementEdit;
using DatabaseFiles::ElementEdits;

namespace {

constexpr Tag specificCharacterSet = 0x00080005;
constexpr Tag studyDate = 0x00080020;
constexpr Tag modality = 0x00080060;
// The sequence in which patientHeader() nests a second patient name.
constexpr Tag referencedSeries = 0x00081115;
constexpr Tag patientName = 0x00100010;
constexpr Tag patientID = 0x00100020;
constexpr Tag studyUID = 0x0020000D;
constexpr Tag seriesUID = 0x0020000E;
// Absent from patientHeader(), so an edit of this tag has to insert an element rather than replace
// one.
constexpr Tag studyComments = 0x00324000;
constexpr Tag pixelData = 0x7FE00010;

// Messages are compared as whole strings, so the typographic apostrophe must match too.
const QString characterSetMessage =
    QStringLiteral("An edited value cannot be written in this DICOM file\u2019s character set.");

// These cover both byte orders, headers with and without a VR, and a compressed data set.
const std::vector<TransferSyntax> nativeSyntaxes{TransferSyntax::implicitLE, TransferSyntax::explicitLE,
                                                  TransferSyntax::bigEndian, TransferSyntax::deflated};

std::string syntaxName(TransferSyntax syntax)
{
    return rawValue(syntax).toStdString();
}

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Makes an independent copy, so a test can keep the bytes from before a call and compare them
// afterwards.
Bytes bytesOf(const SharedBytes &bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// A small image header with a 12-byte patient name at the top level and again
// inside a sequence item, plus group lengths that edits must drop.
DatasetBuilder patientHeader(const std::string &name = "Doe^Johnatha")
{
    DatasetBuilder item;
    item.text(patientName, "PN", name).text(seriesUID, "UI", "1.2.3.4.5");
    DatasetBuilder dataset;
    // Elements follow in ascending tag order, and the tests of insertion and sorting rely on this.
    dataset.ul(0x00080000, {0})
        .text(studyDate, "DA", "20240102")
        .text(modality, "CS", "PT")
        .sequence(referencedSeries, {item})
        .ul(0x00100000, {0})
        .text(patientName, "PN", name)
        .text(patientID, "LO", "ID123")
        .text(studyUID, "UI", "1.2.3.4")
        .us(0x00280002, {1})
        .us(0x00280010, {2})
        .us(0x00280011, {2})
        .us(0x00280100, {16})
        .us(0x00280101, {16})
        .nativePixels(packSamples({1, 2, 3, 4}, 2));
    return dataset;
}

SharedBytes file(const DatasetBuilder &dataset, TransferSyntax syntax = TransferSyntax::explicitLE,
                 FileOptions options = {})
{
    return shared(buildFile(dataset, syntax, options));
}

// The bare data set, as a deflated file's body inflates to.
FileOptions headerless()
{
    // With neither preamble nor meta group, the bytes begin directly with the first element of the
    // data set.
    FileOptions options;
    options.preamble = false;
    options.meta = false;
    return options;
}

// Reads the complete file and lets exceptions through; the truncation test depends on that to
// notice an unreadable copy.
Dataset parsed(const SharedBytes &bytes)
{
    DICOMReader reader(bytes);
    return reader.parse();
}

// Offsets of one element. The range runs from the first header byte to one past the value, so
// copying it yields the complete element.
struct ElementRange {
    Tag tag;
    std::size_t begin;
    std::size_t end;
};

// Top-level elements in file order, as the reader finds them.
std::vector<ElementRange> topLevel(const SharedBytes &bytes)
{
    std::vector<ElementRange> found;
    DICOMReader reader(bytes);
    // The callback has to be in place before parse(), which calls it while it walks through the
    // file.
    reader.onTopLevelElement = [&](Tag tag, std::size_t begin, std::size_t end) {
        found.push_back({tag, begin, end});
    };
    reader.parse();
    return found;
}

// Unlike the values of a Dataset, which are looked up by tag, this list keeps the file order and
// shows a repeated tag as often as it occurs.
std::vector<Tag> topLevelTags(const SharedBytes &bytes)
{
    std::vector<Tag> tags;
    for (const auto &element : topLevel(bytes))
        tags.push_back(element.tag);
    return tags;
}

// Returns the raw bytes with their padding, so an odd text is expected with its extra space or
// NUL. The word for a missing tag cannot be confused with an empty value.
std::string valueText(const Dataset &dataset, Tag tag)
{
    const auto found = dataset.values.find(tag);
    if (found == dataset.values.end())
        return "<absent>";
    return std::string(found->second.begin(), found->second.end());
}

// dcmtk's view of a file: the dump text, after checking that dcmdump read the
// whole file without an error.
std::string dcmdump(const SharedBytes &bytes, const QStringList &options = {})
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("copy.dcm"));
    QFile out(path);
    // A short write counts as a failure. This and the other early return give a marker text
    // instead of a dump, so the caller's search for an element fails with a readable reason.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        return "<cannot write>";
    out.close();
    QProcess process;
    process.start(QStringLiteral("dcmdump"), QStringList(options) << path);
    // The result is false after 30 seconds and also when the program could not be started.
    if (!process.waitForFinished(30000))
        return "<dcmdump did not run>";
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << errors;
    // dcmtk starts its error messages with "E: ". They are looked for in addition to the exit
    // code.
    EXPECT_EQ(errors.find("E: "), std::string::npos) << errors;
    return process.readAllStandardOutput().toStdString();
}

// The dump lines of one tag, e.g. "(0010,0010)".
std::vector<std::string> dumpLines(const std::string &dump, const std::string &tag)
{
    // A tag is matched anywhere in a line, so indented elements of sequence items are found too,
    // in file order.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t stop = dump.find('\n', start);
        // Text after the last line break still counts as a line. The start then moves past the
        // end, which finishes the loop.
        if (stop == std::string::npos)
            stop = dump.size();
        const std::string line = dump.substr(start, stop - start);
        if (line.find(tag) != std::string::npos)
            lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

ElementEdits patientEdit(const QString &name)
{
    return {{patientName, {QStringLiteral("PN"), name}}};
}

} // namespace

// --- encodeElement ---------------------------------------------------------

TEST(EncodeElement, WritesTagVRLengthAndPaddedValueInTheFilesForm)
{
    struct Case {
        const char *name;
        Tag tag;
        QString vr;
        QString value;
        QString characterSet;
        bool bigEndian;
        bool explicitVR;
        // The complete element: tag, VR if there is one, length and value.
        Bytes expected;
    };
    // The literals are split after an escape because a following E would be read as another hex
    // digit. The explicit count keeps the NUL bytes: the first has 4 for the tag, 2 for the VR, 2
    // for the length and 8 for the padded value, 16 in all.
    const std::vector<Case> cases{
        {"odd text padded with a space", patientName, "PN", "Exam^AB", "", false, true,
         bytesOf(std::string("\x10\x00\x10\x00PN\x08\x00" "Exam^AB ", 16))},
        {"odd UID padded with NUL", studyUID, "UI", "1.2.3", "", false, true,
         bytesOf(std::string("\x20\x00\x0D\x00UI\x06\x00" "1.2.3\0", 14))},
        {"even text unpadded", patientID, "LO", "AB", "", false, true,
         bytesOf(std::string("\x10\x00\x20\x00LO\x02\x00" "AB", 10))},
        {"empty value", studyComments, "LT", "", "", false, true,
         bytesOf(std::string("\x32\x00\x00\x40LT\x00\x00", 8))},
        {"implicit: no VR, 4-byte length", patientName, "PN", "Exam^AB", "", false, false,
         bytesOf(std::string("\x10\x00\x10\x00\x08\x00\x00\x00" "Exam^AB ", 16))},
        {"big endian tag and length", patientName, "PN", "Exam^AB", "", true, true,
         bytesOf(std::string("\x00\x10\x00\x10PN\x00\x08" "Exam^AB ", 16))},
        {"Latin-1 for ISO_IR 100", patientName, "PN", QString::fromUtf8("\xC3\xBC"), "ISO_IR 100", false, true,
         bytesOf(std::string("\x10\x00\x10\x00PN\x02\x00\xFC ", 10))},
        {"UTF-8 for ISO_IR 192", patientName, "PN", QString::fromUtf8("\xC3\xBC"), "ISO_IR 192", false, true,
         bytesOf(std::string("\x10\x00\x10\x00PN\x02\x00\xC3\xBC", 10))},
        {"UTF-8 outside the basic plane", patientName, "PN", QString::fromUtf8("\xF0\x9F\x98\x80"), "ISO_IR 192",
         false, true, bytesOf(std::string("\x10\x00\x10\x00PN\x04\x00\xF0\x9F\x98\x80", 12))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseFiles::encodeElement(c.tag, c.vr, c.value, c.characterSet, c.bigEndian, c.explicitVR),
                  c.expected);
    }
}

TEST(EncodeElement, RefusesTextTheCharacterSetCannotHold)
{
    const QString uUmlaut = QString::fromUtf8("\xC3\xBC");
    const QString cyrillic = QString::fromUtf8("\xD0\x96");
    const QString loneSurrogate = QString(QChar(0xD800));
    struct Case {
        QString value;
        QString characterSet;
    };
    // An umlaut is in neither ASCII, the Cyrillic set nor the Japanese one, and a Cyrillic letter
    // is not in Latin-1. A lone surrogate has no UTF-8 form. The lower-case set name could hold
    // the umlaut if it were recognised, so its refusal shows that names must match exactly.
    const std::vector<Case> cases{
        {uUmlaut, ""},           {uUmlaut, "ISO_IR 6"},     {uUmlaut, "ISO_IR 144"},
        {cyrillic, "ISO_IR 100"}, {loneSurrogate, "ISO_IR 192"},
        {uUmlaut, "iso_ir 100"},   {uUmlaut, "\\ISO 2022 IR 87"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.characterSet.toStdString());
        EXPECT_EQ(errorOf([&] { DatabaseFiles::encodeElement(patientName, "PN", c.value, c.characterSet, false, true); }),
                  characterSetMessage);
    }
}

// A value the file's declared character set can hold is written in that set,
// as the reader decodes it, so that a name shown correctly can be edited back.
TEST(EncodeElement, WritesEveryCharacterSetTheReaderDecodes)
{
    struct Case {
        const char *characterSet;
        const char *utf8;
        std::string bytes;
    };
    // Japanese text returns to ASCII with ESC ( B before each ^ and =, while Korean text repeats
    // ESC $ ) C after them. A leading backslash means that the first set is left empty, which
    // stands for ASCII.
    const Case cases[] = {
        {"ISO_IR 144", "Иванов", "\xB8\xD2\xD0\xDD\xDE\xD2"},
        {"ISO_IR 101", "Łódź", "\xA3\xF3" "d\xBC"},
        {"ISO_IR 126", "Αθήνα", "\xC1\xE8\xDE\xED\xE1"},
        {"ISO_IR 148", "Şı", "\xDE\xFD"},
        {"GB18030", "王", "\xCD\xF5"},
        {"ISO 2022 IR 100", "Café", "Caf\xE9"},
        // The examples of the DICOM standard, escape for escape.
        {"\\ISO 2022 IR 87", "Yamada^Tarou=山田^太郎=やまだ^たろう",
         "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B"},
        {"\\ISO 2022 IR 149", "Hong^Gildong=洪^吉洞=홍^길동",
         "Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7=\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf"},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", "ﾔﾏﾀﾞ^山", "\xd4\xcf\xc0\xde^\x1b$B;3\x1b(B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.characterSet);
        const Bytes element = DatabaseFiles::encodeElement(patientName, "PN", QString::fromUtf8(c.utf8),
                                                           QString::fromUtf8(c.characterSet), false, true);
        std::string expected = c.bytes;
        // The table lists values without padding; the element itself must have an even length.
        if (expected.size() % 2 != 0)
            expected.push_back(' ');
        // Skips the eight header bytes: four for the tag, two for the VR and two for the length.
        EXPECT_EQ(std::string(element.begin() + 8, element.end()), expected);
    }
}

// The limit counts characters per value, and padding comes after the cut: PT, a backslash and
// sixteen C's make 19 bytes, so a space follows.
TEST(EncodeElement, CutsSixteenBitLengthValuesAtACharacterBoundaryToTheirVRLimit)
{
    const auto valueOf = [](const QString &vr, const QString &value, const QString &characterSet) {
        const Bytes element = DatabaseFiles::encodeElement(patientName, vr, value, characterSet, false, true);
        // The length is little endian in bytes 6 and 7. For 10240 these are 0 and 40, and 40 * 256
        // gives 10240 again.
        const std::size_t length = std::size_t(element[6]) | std::size_t(element[7]) << 8;
        EXPECT_EQ(length, element.size() - 8);
        return QString::fromUtf8(reinterpret_cast<const char *>(element.data()) + 8, qsizetype(length));
    };
    const QString e = QString::fromUtf8("\xC3\xA9");
    // 64 two-byte characters: cut by characters, never inside one.
    EXPECT_EQ(valueOf("LO", e.repeated(70), "ISO_IR 192"), e.repeated(64));
    EXPECT_EQ(valueOf("LO", QString("x").repeated(65), ""), QString("x").repeated(64));
    // 70000 characters would not fit a 16-bit length, but the VR's limit is applied first, so this
    // is a cut and not an error.
    EXPECT_EQ(valueOf("LT", QString("y").repeated(70000), ""), QString("y").repeated(10240));
    // Multiple values keep their separators; each value keeps to the limit.
    EXPECT_EQ(valueOf("CS", "PT\\" + QString("C").repeated(20), ""), "PT\\" + QString("C").repeated(16) + " ");
    // Person names: the limit is per component group.
    EXPECT_EQ(valueOf("PN", QString("a").repeated(70) + "=" + QString("b").repeated(3), ""),
              QString("a").repeated(64) + "=bbb");
    // A value within its limit is untouched.
    EXPECT_EQ(valueOf("AS", "006M", ""), "006M");
}

// Implicit headers have a 32-bit length, so the text is not cut to the 10240 characters that the
// explicit form keeps. 70001 characters and one space make 70002 bytes.
TEST(EncodeElement, ImplicitFilesKeepLongValuesWhole)
{
    const Bytes element =
        DatabaseFiles::encodeElement(studyComments, "LT", QString("z").repeated(70001), "", false, false);
    ASSERT_EQ(element.size(), 8u + 70002u);
    // The low three length bytes are 72, 11 and 01 in hex, which is 2 + 7 * 16 + 17 * 256 + 65536
    // = 70002.
    EXPECT_EQ(element[4] | element[5] << 8 | element[6] << 16, 70002);
}

TEST(EncodeElement, RefusesValuesWhoseLengthWouldNotFitSixteenBits)
{
    // This VR has no known limit to cut to, so 70000 bytes remain, more than the 65535 that the
    // length field can hold.
    EXPECT_EQ(errorOf([] {
                  DatabaseFiles::encodeElement(0x00091001, "XX", QString("q").repeated(70000), "", false, true);
              }),
              "The edited DICOM value is too long.");
    // Many short values of a multi-valued VR add up beyond 16 bits too.
    const QString manyCodes = QStringList(QList<QString>(30000, "CT")).join('\\');
    // Each code is well within its own limit, but 30000 codes of two letters and 29999 separators
    // add up to 89999 bytes.
    EXPECT_EQ(errorOf([&] { DatabaseFiles::encodeElement(0x00080061, "CS", manyCodes, "", false, true); }),
              "The edited DICOM value is too long.");
}

// --- applyEdits --------------------------------------------------------------

TEST(ApplyEdits, WithoutEditsOrStudyUIDReturnsTheInputBytes)
{
    const SharedBytes input = file(patientHeader());
    // The input contains group lengths, which a rewrite drops, so equal bytes show that no rewrite
    // took place.
    const SharedBytes same = DatabaseFiles::applyEdits(ElementEdits{}, input, {}, std::nullopt);
    EXPECT_EQ(bytesOf(same), bytesOf(input));
    // Edits that are all excluded leave nothing to write either.
    const SharedBytes excluded = DatabaseFiles::applyEdits(patientEdit("Exam^AB"), input, {patientName}, std::nullopt);
    EXPECT_EQ(bytesOf(excluded), bytesOf(input));
}

TEST(ApplyEdits, ReplacesTheElementPaddedAndKeepsEverythingElse)
{
    const SharedBytes input = file(patientHeader());
    const SharedBytes output = DatabaseFiles::applyEdits(patientEdit("Exam^AB"), input, {}, std::nullopt);
    const Dataset result = parsed(output);
    // Twelve bytes are replaced by seven and a space, so everything behind the name moves forward
    // by four bytes. The checks below make sure that those elements are still read correctly.
    EXPECT_EQ(valueText(result, patientName), "Exam^AB ");
    EXPECT_EQ(valueText(result, patientID), "ID123 ");
    EXPECT_EQ(valueText(result, studyUID), std::string("1.2.3.4\0", 8));
    EXPECT_EQ(result.values.at(pixelData), parsed(input).values.at(pixelData));
    // The nested name belongs to another entity and is not an edit target.
    const std::string dump = dcmdump(output);
    const auto names = dumpLines(dump, "(0010,0010)");
    // The nested name comes first because its sequence has the lower tag. It must stay as it was,
    // and the second line must show the edit.
    ASSERT_EQ(names.size(), 2u) << dump;
    EXPECT_NE(names[0].find("[Doe^Johnatha]"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("[Exam^AB]"), std::string::npos) << names[1];
    EXPECT_NE(names[1].find("#   8,"), std::string::npos) << names[1];
}

TEST(ApplyEdits, KeepsThePartBeforeTheDatasetAndDropsOnlyDatasetGroupLengths)
{
    const SharedBytes input = file(patientHeader());
    DICOMReader reader(input);
    reader.parse();
    // The reader knows where the data set begins only after parse(). Everything before that offset
    // has to be copied byte for byte.
    const std::size_t start = reader.datasetStart;
    const SharedBytes output = DatabaseFiles::applyEdits(patientEdit("Exam^AB"), input, {}, std::nullopt);
    ASSERT_GT(output.size(), start);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + start, output.begin()));
    const auto tags = topLevelTags(output);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), Tag(0x00080000)), 0);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), Tag(0x00100000)), 0);
    const std::string dump = dcmdump(output);
    // The length of the meta group lies before the data set and is still correct, so it is kept
    // while the data set's group lengths go.
    EXPECT_EQ(dumpLines(dump, "(0002,0000)").size(), 1u) << dump;
}

TEST(ApplyEdits, InsertsMissingElementsInTagOrder)
{
    const SharedBytes input = file(patientHeader());
    // The edits fall into three different gaps and are not listed in tag order; the output must be
    // sorted nonetheless.
    const ElementEdits edits{
        {studyComments, {"LT", "Follow-up"}},
        {0x00081030, {"LO", "PET-CT"}},
        {0x00101010, {"AS", "042Y"}},
    };
    const SharedBytes output = DatabaseFiles::applyEdits(edits, input, {}, std::nullopt);
    const auto tags = topLevelTags(output);
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    // The two group lengths of the input are missing here, as a rewrite drops them.
    const std::vector<Tag> expected{studyDate, modality, 0x00081030, referencedSeries, patientName, patientID,
                                    0x00101010, studyUID, 0x00280002, 0x00280010, 0x00280011,
                                    0x00280100, 0x00280101, studyComments, pixelData};
    EXPECT_EQ(tags, expected);
    const Dataset result = parsed(output);
    EXPECT_EQ(valueText(result, studyComments), "Follow-up ");
    EXPECT_EQ(valueText(result, 0x00101010), "042Y");

    // Edits above the last element of the file are appended in tag order.
    DatasetBuilder small;
    small.text(studyDate, "DA", "20240102");
    const SharedBytes appended = DatabaseFiles::applyEdits(edits, file(small), {}, std::nullopt);
    EXPECT_EQ(topLevelTags(appended), (std::vector<Tag>{studyDate, 0x00081030, 0x00101010, studyComments}));
}

TEST(ApplyEdits, WritesNonAsciiAsUtf8AndDeclaresItWhenTheFileHasNoCharacterSet)
{
    const QString name = QString::fromUtf8("M\xC3\xBCller^Anna");
    const SharedBytes output = DatabaseFiles::applyEdits(patientEdit(name), file(patientHeader()), {}, std::nullopt);
    const auto tags = topLevelTags(output);
    // Asserted first because the next checks read the list by index.
    ASSERT_GE(tags.size(), 3u);
    // Inserted in front of the first element above (0008,0005), which is the
    // study date here (the group length before it was dropped).
    EXPECT_EQ(tags[0], specificCharacterSet);
    EXPECT_EQ(tags[1], studyDate);
    const Dataset result = parsed(output);
    EXPECT_EQ(valueText(result, specificCharacterSet), "ISO_IR 192");
    // Eleven letters and signs take twelve bytes in UTF-8, so no padding follows.
    EXPECT_EQ(valueText(result, patientName), "M\xC3\xBCller^Anna");
    // +U8 makes dcmdump convert its output to UTF-8, so the name can be sought in that form.
    const std::string dump = dcmdump(output, {QStringLiteral("+U8")});
    EXPECT_NE(dump.find("[M\xC3\xBCller^Anna]"), std::string::npos) << dump;
}

TEST(ApplyEdits, FollowsTheFilesDeclaredCharacterSet)
{
    const QString name = QString::fromUtf8("M\xC3\xBCller");
    struct Case {
        std::string characterSet;
        std::string expectedName; // empty: the edit must fail
    };
    // The same name takes six bytes in Latin-1 and seven in UTF-8, and so needs a space in the
    // second case. The last two sets have no umlaut, and the edit fails rather than switching the
    // file to another set.
    const std::vector<Case> cases{
        {"ISO_IR 100", "M\xFCller"},
        {"ISO_IR 192", "M\xC3\xBCller "},
        {"ISO_IR 144", ""},
        {"ISO_IR 6", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.characterSet);
        DatasetBuilder dataset;
        dataset.text(specificCharacterSet, "CS", c.characterSet).text(patientName, "PN", "Doe");
        const SharedBytes input = file(dataset);
        if (c.expectedName.empty()) {
            EXPECT_EQ(errorOf([&] { DatabaseFiles::applyEdits(patientEdit(name), input, {}, std::nullopt); }),
                      characterSetMessage);
            continue;
        }
        const SharedBytes output = DatabaseFiles::applyEdits(patientEdit(name), input, {}, std::nullopt);
        // The declaration that is already there must suffice; a second one may not be inserted.
        EXPECT_EQ(topLevelTags(output), (std::vector<Tag>{specificCharacterSet, patientName}));
        EXPECT_EQ(valueText(parsed(output), patientName), c.expectedName);
        EXPECT_EQ(valueText(parsed(output), specificCharacterSet), valueText(parsed(input), specificCharacterSet));
    }
}

// A name read correctly in the file's own set (Cyrillic under ISO_IR 144) can
// be edited back: the new value is written in that set, and the file keeps it.
TEST(ApplyEdits, WritesANameBackInTheSetItWasReadIn)
{
    DatasetBuilder dataset;
    dataset.text(specificCharacterSet, "CS", "ISO_IR 144").text(patientName, "PN", "\xB8\xD2\xD0\xDD\xDE\xD2");
    const SharedBytes input = file(dataset);
    // First confirms that the reader's side decodes these bytes, so the second half tests the way
    // back and not the table.
    EXPECT_EQ(CharacterSet::of(parsed(input)).decode(QByteArrayView("\xB8\xD2\xD0\xDD\xDE\xD2")), QString::fromUtf8("Иванов"));

    const SharedBytes output =
        DatabaseFiles::applyEdits(patientEdit(QString::fromUtf8("Иванова^Анна")), input, {}, std::nullopt);
    const Dataset result = parsed(output);
    EXPECT_EQ(valueText(result, specificCharacterSet), "ISO_IR 144");
    const SharedBytes &name = result.values.at(patientName);
    // Compared after decoding. In this set the twelve characters take one byte each, so no padding
    // gets into the text.
    EXPECT_EQ(CharacterSet::of(result).decode(QByteArrayView(reinterpret_cast<const char *>(name.data()), qsizetype(name.size()))),
              QString::fromUtf8("Иванова^Анна"));
}

TEST(ApplyEdits, WritesTheHeaderOverridesOfAStudy)
{
    StudyHeaderOverrides overrides;
    overrides.patient = QStringLiteral("Exam^AB");
    overrides.date = QStringLiteral("2023-11-05");
    overrides.modalities = QStringList{QStringLiteral("PT"), QStringLiteral("CT")};
    const SharedBytes input = file(patientHeader());
    const Dataset result = parsed(DatabaseFiles::applyEdits(overrides, input, {}, std::nullopt));
    EXPECT_EQ(valueText(result, patientName), "Exam^AB ");
    // The override has hyphens, which the DICOM form of a date does not.
    EXPECT_EQ(valueText(result, studyDate), "20231105");
    // Both modalities go into one element, separated by a backslash; five characters need a space
    // to become even.
    EXPECT_EQ(valueText(result, 0x00080061), "PT\\CT ");
    // Having no overrides at all is like having no edits: the bytes come back as they were.
    EXPECT_EQ(bytesOf(DatabaseFiles::applyEdits(std::nullopt, input, {}, std::nullopt)), bytesOf(input));
}

// Exclusion applies to the edits only. The excluded name keeps its old value and the patient ID is
// changed, but the study UID is a separate argument and is written although its tag is on the
// list.
TEST(ApplyEdits, StudyUIDIsWrittenEvenWhenItsTagIsExcluded)
{
    ElementEdits edits = patientEdit("Exam^AB");
    edits[patientID] = {"LO", "NEW-ID"};
    const SharedBytes output =
        DatabaseFiles::applyEdits(edits, file(patientHeader()), {patientName, studyUID}, QStringLiteral("2.25.123"));
    const Dataset result = parsed(output);
    EXPECT_EQ(valueText(result, patientName), "Doe^Johnatha");
    EXPECT_EQ(valueText(result, patientID), "NEW-ID");
    EXPECT_EQ(valueText(result, studyUID), std::string("2.25.123"));
    const SharedBytes odd = DatabaseFiles::applyEdits(ElementEdits{}, file(patientHeader()), {}, QStringLiteral("2.25.1"));
    EXPECT_EQ(valueText(parsed(odd), studyUID), std::string("2.25.1\0", 6));
}

TEST(ApplyEdits, ReplacesTheFirstOfRepeatedElementsAndDropsTheRest)
{
    DatasetBuilder dataset;
    // The same tag stands twice in a row. Both the list of tags and the value are checked later,
    // since the value alone would not tell whether the second element is gone.
    dataset.text(patientName, "PN", "Doe").text(patientID, "LO", "FIRST").text(patientID, "LO", "SECOND")
        .text(studyUID, "UI", "1.2.3");
    const SharedBytes output =
        DatabaseFiles::applyEdits({{patientID, {"LO", "NEW"}}}, file(dataset), {}, std::nullopt);
    EXPECT_EQ(topLevelTags(output), (std::vector<Tag>{patientName, patientID, studyUID}));
    EXPECT_EQ(valueText(parsed(output), patientID), "NEW ");
}

TEST(ApplyEdits, WritesNewElementsInEachNativeSyntaxAndDcmtkReadsThem)
{
    const ElementEdits edits{
        {patientName, {"PN", "Exam^AB"}},
        {studyComments, {"LT", "Checked"}},
    };
    for (const TransferSyntax syntax : nativeSyntaxes) {
        SCOPED_TRACE(syntaxName(syntax));
        const SharedBytes input = file(patientHeader(), syntax);
        const SharedBytes output = DatabaseFiles::applyEdits(edits, input, {}, QStringLiteral("2.25.77"));
        const Dataset result = parsed(output);
        EXPECT_EQ(valueText(result, patientName), "Exam^AB ");
        EXPECT_EQ(valueText(result, studyComments), "Checked ");
        // Seven characters, so the UID is padded with a NUL, where texts get a space.
        EXPECT_EQ(valueText(result, studyUID), std::string("2.25.77\0", 8));
        // Compared with the input of the same syntax, because big-endian samples are stored in
        // another byte order.
        EXPECT_EQ(result.values.at(pixelData), parsed(input).values.at(pixelData));
        const auto tags = topLevelTags(output);
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));

        const std::string dump = dcmdump(output);
        const auto names = dumpLines(dump, "(0010,0010)");
        // The nested name is still there beside the edited one at the top level.
        ASSERT_EQ(names.size(), 2u) << dump;
        EXPECT_NE(names[1].find("[Exam^AB]"), std::string::npos) << names[1];
        const auto comments = dumpLines(dump, "(0032,4000)");
        ASSERT_EQ(comments.size(), 1u) << dump;
        EXPECT_NE(comments[0].find("[Checked]"), std::string::npos) << comments[0];
    }
}

TEST(ApplyEdits, ImplicitAndBigEndianElementsUseTheFilesHeaderForm)
{
    // Cuts the inserted element out of the output by its reader offsets. If it is missing, the
    // empty result fails the comparison.
    const auto commentElement = [](TransferSyntax syntax) {
        const SharedBytes output = DatabaseFiles::applyEdits({{studyComments, {"LT", "ok"}}},
                                                             file(patientHeader(), syntax), {}, std::nullopt);
        for (const auto &element : topLevel(output))
            if (element.tag == studyComments)
                return Bytes(output.begin() + std::ptrdiff_t(element.begin), output.begin() + std::ptrdiff_t(element.end));
        return Bytes{};
    };
    // Without a VR the length takes four bytes. In big endian, group and element are swapped
    // separately, giving 00 32 40 00, and the length becomes 00 02.
    EXPECT_EQ(commentElement(TransferSyntax::implicitLE), bytesOf(std::string("\x32\x00\x00\x40\x02\x00\x00\x00ok", 10)));
    EXPECT_EQ(commentElement(TransferSyntax::bigEndian), bytesOf(std::string("\x00\x32\x40\x00LT\x00\x02ok", 10)));
}

TEST(ApplyEdits, DeflatedFilesKeepTheirHeaderAndInflateToTheRewrittenDataset)
{
    const SharedBytes input = file(patientHeader(), TransferSyntax::deflated);
    DICOMReader reader(input);
    reader.parse();
    const std::size_t start = reader.datasetStart;
    const SharedBytes output = DatabaseFiles::applyEdits(patientEdit("Exam^AB"), input, {}, std::nullopt);
    ASSERT_GT(output.size(), start);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + start, output.begin()));
    // A deflate stream may end on an odd byte, so the body has to be padded.
    EXPECT_EQ((output.size() - start) % 2, 0u);
    const SharedBytes body = DICOMReader::inflateDataset(output.span().subspan(start));
    // The body is judged after inflating, not by its compressed bytes. It must equal the same edit
    // made on a bare explicit little-endian data set, which is what a deflated file contains.
    const SharedBytes expected =
        DatabaseFiles::applyEdits(patientEdit("Exam^AB"), file(patientHeader(), TransferSyntax::explicitLE,
                                                               headerless()),
                                  {}, std::nullopt);
    EXPECT_EQ(bytesOf(body), bytesOf(expected));
}

TEST(ApplyEdits, MalformedFilesFailWithTheReadersMessage)
{
    Bytes truncated = buildFile(patientHeader(), TransferSyntax::explicitLE);
    // The pixel value comes last, so the loss of three bytes leaves it shorter than its header
    // says.
    truncated.resize(truncated.size() - 3);
    // A deflate stream cut short never reaches its end.
    Bytes badDeflate = buildFile(patientHeader(), TransferSyntax::deflated);
    badDeflate.resize(badDeflate.size() - 10);
    struct Case {
        const char *name;
        Bytes bytes;
        QString message;
    };
    const std::vector<Case> cases{
        {"too short", {1, 2, 3}, "Empty or truncated file"},
        {"truncated value", truncated, "Truncated value"},
        {"unknown syntax", buildFile(patientHeader(), TransferSyntax::explicitLE, {.transferSyntaxUID = "1.2.3"}),
         "Unsupported transfer syntax 1.2.3"},
        {"broken deflate stream", badDeflate, "Invalid deflated dataset"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SharedBytes input = shared(c.bytes);
        // Both entry points get the same input and must report the reader's message unchanged.
        EXPECT_EQ(errorOf([&] { DatabaseFiles::applyEdits(patientEdit("X"), input, {}, std::nullopt); }), c.message);
        EXPECT_EQ(errorOf([&] { DatabaseFiles::anonymize(input, {patientName}); }), c.message);
    }
}

TEST(DicomEdits, TruncatedFilesEitherFailWithAnImportErrorOrGiveReadableCopies)
{
    for (const TransferSyntax syntax : nativeSyntaxes) {
        SCOPED_TRACE(syntaxName(syntax));
        const Bytes whole = buildFile(patientHeader(), syntax);
        // Tries each length from empty to one byte short. A cut between two elements can leave a
        // shorter file that is still valid, so both outcomes are accepted.
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const SharedBytes input = shared(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
            const auto check = [&](const auto &operation) {
                try {
                    const SharedBytes output = operation();
                    // Whatever is returned without an exception must be readable again. An
                    // exception of another type than ImportError is not caught here and fails the
                    // test.
                    EXPECT_EQ(errorOf([&] { parsed(output); }), "<no error>") << "cut at " << size;
                } catch (const ImportError &) {
                }
            };
            check([&] { return DatabaseFiles::anonymize(input, {patientName}); });
            check([&] { return DatabaseFiles::applyEdits(patientEdit("Exam^AB"), input, {}, std::nullopt); });
        }
    }
}

// --- anonymize ---------------------------------------------------------------

TEST(Anonymize, BlanksEveryOccurrenceInPlaceAndMovesNothing)
{
    const SharedBytes input = file(patientHeader());
    const Bytes original = bytesOf(input);
    const SharedBytes output = DatabaseFiles::anonymize(input, {patientName});
    // The input may be shared with others, so anonymize has to work on its own copy.
    EXPECT_EQ(bytesOf(input), original);
    // Equal sizes are asserted first, since the loop below reads both files with the same index.
    ASSERT_EQ(output.size(), input.size());
    // Exactly the 24 name bytes (12 at the top level, 12 in the item) change.
    std::size_t changed = 0;
    for (std::size_t i = 0; i < input.size(); ++i)
        if (input[i] != output[i]) {
            ++changed;
            EXPECT_EQ(output[i], ' ');
        }
    // Holds only because the preamble is zero already: anonymize also clears it, and changed bytes
    // there would be counted.
    EXPECT_EQ(changed, 24u);
    const Dataset result = parsed(output);
    EXPECT_EQ(valueText(result, patientName), std::string(12, ' '));

    const std::string dump = dcmdump(output);
    const auto names = dumpLines(dump, "(0010,0010)");
    ASSERT_EQ(names.size(), 2u) << dump;
    for (const auto &line : names) {
        EXPECT_EQ(line.find("Doe"), std::string::npos) << line;
        // The length stays 12: the value is overwritten with spaces, not emptied.
        EXPECT_NE(line.find("#  12,"), std::string::npos) << line;
    }
}

TEST(Anonymize, ReachesValuesInEveryKindOfSequence)
{
    DatasetBuilder inner;
    inner.text(patientName, "PN", "Hidden^Inner");
    DatasetBuilder item;
    item.text(patientName, "PN", "Hidden^Item").sequence(0x00400275, {inner}, Length::undefined, Length::undefined);
    DatasetBuilder unItem;
    unItem.text(patientName, "PN", "Hidden^Private");
    DatasetBuilder dataset;
    // Names stand at four places: at the top level, in an item, in an item within that item and in
    // a private sequence written as UN, which has to be walked through like the others.
    dataset.sequence(referencedSeries, {item}, Length::undefined, Length::defined)
        .text(patientName, "PN", "Hidden^1")
        .text(0x00290010, "LO", "TARNWELL")
        .unSequence(0x00291010, {unItem}, Length::undefined);
    for (const TransferSyntax syntax : nativeSyntaxes) {
        SCOPED_TRACE(syntaxName(syntax));
        const SharedBytes output = DatabaseFiles::anonymize(file(dataset, syntax), {patientName});
        const std::string dump = dcmdump(output);
        EXPECT_EQ(dump.find("Hidden"), std::string::npos) << dump;
        // The four names must still be listed; otherwise the search for the hidden text could pass
        // because dcmdump never reached them.
        EXPECT_EQ(dumpLines(dump, "(0010,0010)").size(), 4u) << dump;
        EXPECT_EQ(valueText(parsed(output), patientName), "        ");
    }
}

TEST(Anonymize, DeflatedFilesKeepTheirHeaderAndInflateToTheBlankedBody)
{
    const SharedBytes input = file(patientHeader(), TransferSyntax::deflated);
    DICOMReader reader(input);
    reader.parse();
    const std::size_t start = reader.datasetStart;
    const SharedBytes output = DatabaseFiles::anonymize(input, {patientName, patientID});
    ASSERT_GT(output.size(), start);
    EXPECT_TRUE(std::equal(input.begin(), input.begin() + start, output.begin()));
    EXPECT_EQ((output.size() - start) % 2, 0u);
    const SharedBytes body = DICOMReader::inflateDataset(output.span().subspan(start));
    const SharedBytes plain = DatabaseFiles::anonymize(
        file(patientHeader(), TransferSyntax::explicitLE, headerless()), {patientName, patientID});
    // As with edits, the inflated body must equal the result for a bare data set, independent of
    // how it is compressed.
    EXPECT_EQ(bytesOf(body), bytesOf(plain));
    const Dataset result = parsed(output);
    // Six spaces for a five-letter ID: the padding byte belongs to the value.
    EXPECT_EQ(valueText(result, patientID), "      ");
}

// The preamble is free-form and may hold the patient's name: an anonymised
// copy has a zero one, whatever the syntax; the rest of the file is as before.
TEST(Anonymize, WritesAZeroPreamble)
{
    for (const TransferSyntax syntax : {TransferSyntax::explicitLE, TransferSyntax::deflated}) {
        SCOPED_TRACE(syntaxName(syntax));
        Bytes planted = bytesOf(file(patientHeader(), syntax));
        const std::string name = "Doe^Johnatha 19700101";
        // The text takes 21 of the 128 preamble bytes, so the DICM mark behind them is not
        // touched.
        std::copy(name.begin(), name.end(), planted.begin());
        const SharedBytes output = DatabaseFiles::anonymize(shared(planted), {patientID});
        // The preamble's 128 bytes and the four letters after them are read next.
        ASSERT_GT(output.size(), 132u);
        EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 128, [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::equal(output.begin() + 128, output.begin() + 132, "DICM"));
        // Only the patient ID was asked for, so the name in the data set must survive.
        EXPECT_EQ(valueText(parsed(output), patientName), "Doe^Johnatha");
    }
    // Without a preamble nothing at the start is touched.
    const SharedBytes bare = file(patientHeader(), TransferSyntax::explicitLE, headerless());
    // The tag is not in the file, so nothing is blanked. Clearing the first 128 bytes regardless
    // would destroy elements here.
    EXPECT_EQ(bytesOf(DatabaseFiles::anonymize(bare, {0x00101000})), bytesOf(bare));
}

TEST(Anonymize, LeavesFilesWithoutTheTagsUnchanged)
{
    const SharedBytes input = file(patientHeader(), TransferSyntax::implicitLE);
    // Neither an absent tag nor an empty list may alter the file. Unlike an edit, this keeps the
    // group lengths too.
    EXPECT_EQ(bytesOf(DatabaseFiles::anonymize(input, {0x00101000})), bytesOf(input));
    EXPECT_EQ(bytesOf(DatabaseFiles::anonymize(input, {})), bytesOf(input));
}
