/*
 * Checks the tag listing of a series against real DICOM files written to a temporary folder. The
 * helpers form a chain: seriesImage makes the header elements, withPixels adds the pixel data, the
 * builder's bytes are written to disk, and seriesOf wraps the path in an index from which
 * SeriesDetails loads its tags. The index and the file have to carry the same series UID, or
 * loading fails. The last test covers the titles of the preview actions and needs no file.
 */
#include "launcher/SeriesDetails.h"

#include "base/ImportError.h"
#include "dicom/Tags.h"
#include "support/DicomBuilder.h"
#include "support/DicomTools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using dicomtest::Bytes;
using dicomtest::DatasetBuilder;

namespace {

// Shared by the files and the index. It has 25 characters, an odd length, so the written value
// gets one NUL of padding, which the first test relies on.
const QString seriesUID = QStringLiteral("1.2.826.0.1.3680043.9.7.1");

// An image of the series with the given extra elements before its pixels.
DatasetBuilder seriesImage(int columns, int rows, int frames = 1)
{
    DatasetBuilder builder;
    builder.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .text(0x00080018, "UI", "1.2.826.0.1.3680043.9.7.2")
        .text(tags::modality, "CS", "OT")
        .text(tags::seriesInstanceUID, "UI", seriesUID.toStdString());
    dicomtest::MonochromePixels pixels;
    pixels.columns = columns;
    pixels.rows = rows;
    pixels.writeGeometry(builder, frames);
    pixels.writeBitLayout(builder);
    return builder;
}

// Takes the builder by value and returns the extended copy, so the caller's builder stays as it
// was. The size and frame count have to match those given to seriesImage, because the geometry
// elements were written there. It is called last, once a test has added its own elements.
DatasetBuilder withPixels(DatasetBuilder builder, int columns, int rows, int frames = 1)
{
    dicomtest::MonochromePixels pixels;
    pixels.columns = columns;
    pixels.rows = rows;
    pixels.writeNativePixels(builder, frames);
    return builder;
}

// Keys each instance by its path and numbers them from 1. An empty list gives a series without
// images, which FailuresHaveTheirOwnMessages uses.
SeriesIndex seriesOf(const QStringList &files)
{
    SeriesIndex series;
    series.id = seriesUID;
    series.name = QStringLiteral("Tags");
    series.modality = QStringLiteral("OT");
    int order = 1;
    for (const QString &file : files)
        series.images.insert(file, SeriesIndex::Instance{file, order++, 1});
    return series;
}

// Returns a pointer into the given vector, or null when the tag is missing. It is valid for as
// long as that vector lives.
const SeriesDetails::Tag *find(const std::vector<SeriesDetails::Tag> &tags, std::uint32_t code)
{
    for (const SeriesDetails::Tag &tag : tags)
        if (tag.code == code)
            return &tag;
    return nullptr;
}

// The marker text keeps a tag missing from the listing apart from one listed with an empty or
// dashed value.
QString valueOf(const std::vector<SeriesDetails::Tag> &tags, std::uint32_t code)
{
    const SeriesDetails::Tag *tag = find(tags, code);
    return tag ? tag->value : QStringLiteral("<absent>");
}

class SeriesDetailsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Goes the whole way from builder to tags. Every call uses the name image.dcm, so a test that
    // calls it repeatedly works with one file at a time.
    std::vector<SeriesDetails::Tag> listing(const DatasetBuilder &builder,
                                            TransferSyntax syntax = TransferSyntax::explicitLE)
    {
        const QString path = dicomtest::writeFile(folder, QStringLiteral("image.dcm"), dicomtest::buildFile(builder, syntax));
        return SeriesDetails{seriesOf({path})}.loadTags();
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(SeriesDetailsTest, TheListingStartsWithTheSyntaxAndFollowsTheTagsInOrder)
{
    const std::vector<SeriesDetails::Tag> tags =
        listing(withPixels(seriesImage(512, 512), 512, 512), TransferSyntax::explicitLE);
    ASSERT_GT(tags.size(), 5u);
    EXPECT_EQ(tags.front().code, 0x00020010u);
    EXPECT_EQ(tags.front().name, QStringLiteral("Transfer Syntax UID"));
    EXPECT_EQ(tags.front().value, QStringLiteral("1.2.840.10008.1.2.1"));
    // Starts at 2 because the syntax entry at index 0 stands outside the comparison. The strict
    // less-than also rules out a tag listed twice among the rest.
    for (std::size_t i = 2; i < tags.size(); ++i)
        EXPECT_LT(tags[i - 1].code, tags[i].code);
    // 512 × 512 pixels at 2 bytes each make 524288 bytes. Pixel data is shown by its size, not its
    // content.
    EXPECT_EQ(valueOf(tags, tags::pixelData), QStringLiteral("524288 bytes"));
    EXPECT_EQ(valueOf(tags, 0x00280010), QStringLiteral("512")) << "Rows as a number";
    EXPECT_EQ(find(tags, 0x00280010)->name, QStringLiteral("Rows"));
    EXPECT_EQ(find(tags, tags::pixelData)->codeText(), QStringLiteral("(7FE0,0010)"));
    EXPECT_EQ(valueOf(tags, tags::seriesInstanceUID), seriesUID) << "a UID's NUL padding is trimmed";
}

TEST_F(SeriesDetailsTest, AFileWithoutMetaShowsTheSyntaxTheReaderSettledOn)
{
    dicomtest::FileOptions options;
    // Without the meta group the file holds no Transfer Syntax UID element, so the first entry has
    // to come from the syntax found while reading, here implicit little endian.
    options.meta = false;
    options.preamble = false;
    const QString path = dicomtest::writeFile(
        folder, QStringLiteral("bare.dcm"),
        dicomtest::buildFile(withPixels(seriesImage(4, 4), 4, 4), TransferSyntax::implicitLE, options));
    const std::vector<SeriesDetails::Tag> tags = SeriesDetails{seriesOf({path})}.loadTags();
    EXPECT_EQ(tags.front().value, QStringLiteral("1.2.840.10008.1.2"));
}

TEST_F(SeriesDetailsTest, ThreeJPEGFramesShowAsEncapsulatedFrames)
{
    const QString native = dicomtest::writeFile(
        folder, QStringLiteral("native.dcm"),
        dicomtest::buildFile(withPixels(seriesImage(16, 16, 3), 16, 16, 3), TransferSyntax::explicitLE));
    const QString encoded = folder.filePath(QStringLiteral("jpeg.dcm"));
    // Needs DCMTK's dcmcjpeg on the machine. Option +el asks for lossless JPEG, which the last
    // check compares with TransferSyntax::lossless.
    const dicomtest::ToolResult result =
        dicomtest::runTool(QStringLiteral("dcmcjpeg"), {QStringLiteral("+el"), native, encoded});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const std::vector<SeriesDetails::Tag> tags = SeriesDetails{seriesOf({encoded})}.loadTags();
    // Encapsulated pixel data opens with an offset table item ahead of the frame data. The listing
    // counts 3 frames and leaves that item out.
    EXPECT_EQ(valueOf(tags, tags::pixelData), QStringLiteral("3 encapsulated frames"));
    EXPECT_EQ(tags.front().value, rawValue(TransferSyntax::lossless)) << "the syntax dcmcjpeg wrote";
}

TEST_F(SeriesDetailsTest, ValuesFollowTheFormattingRules)
{
    DatasetBuilder builder = seriesImage(2, 2);
    // The two long values sit on either side of the limit: 4096 bytes are still shown as text,
    // 5000 appear as a size. The value with 0x07 in it is short, but one control character is
    // enough to show it as "4 bytes".
    builder.text(0x00081030, "LO", "   ")
        .raw(0x0008103E, "LO", Bytes{0, 0, 0, 0})
        .text(0x00100010, "PN", "Doe^Jane")
        .text(0x00181030, "LO", "a\\b")
        .raw(0x00204000, "LT", Bytes(5000, 'x'))
        .raw(0x00324000, "LT", Bytes(4096, 'y'))
        .raw(0x00400280, "ST", Bytes{'o', 'k', 0x07, 'x'})
        .raw(0x00091010, "LO", Bytes{'P', 'R', 'I', 'V'});
    const std::vector<SeriesDetails::Tag> tags = listing(withPixels(builder, 2, 2));
    EXPECT_EQ(valueOf(tags, 0x00081030), QStringLiteral("\u2014")) << "blanks";
    EXPECT_EQ(valueOf(tags, 0x0008103E), QStringLiteral("\u2014")) << "NULs";
    EXPECT_EQ(valueOf(tags, 0x00100010), QStringLiteral("Doe^Jane")) << "carets kept";
    EXPECT_EQ(valueOf(tags, 0x00181030), QStringLiteral("a\\b")) << "backslashes kept";
    EXPECT_EQ(valueOf(tags, 0x00204000), QStringLiteral("5000 bytes"));
    EXPECT_EQ(valueOf(tags, 0x00324000), QString(4096, QLatin1Char('y'))) << "4,096 bytes are decoded";
    EXPECT_EQ(valueOf(tags, 0x00400280), QStringLiteral("4 bytes")) << "a control character inside";
    ASSERT_NE(find(tags, 0x00091010), nullptr);
    EXPECT_TRUE(find(tags, 0x00091010)->name.isEmpty()) << "a private tag has no name";

    // The filter matches digits of the tag code, which finds a private tag that has no name. The
    // next search matches the name whatever its letter case, and an empty filter keeps everything.
    const std::vector<SeriesDetails::Tag> privateOnly = SeriesDetails::filter(tags, QStringLiteral("0009"));
    ASSERT_EQ(privateOnly.size(), 1u);
    EXPECT_EQ(privateOnly.front().code, 0x00091010u);
    const std::vector<SeriesDetails::Tag> rows = SeriesDetails::filter(tags, QStringLiteral("rOwS"));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(find(rows, 0x00280010) != nullptr);
    EXPECT_EQ(SeriesDetails::filter(tags, QString()).size(), tags.size());
}

TEST_F(SeriesDetailsTest, OnlyExactlyISOIR192DecodesAsUTF8)
{
    struct Case {
        const char *characterSet;
        QString shown;
    };
    // The stored name is the same 8 bytes each time. Read as UTF-8 they give 6 characters;
    // otherwise each byte becomes one character, so C3 A9 turns into U+00C3 U+00A9. A second
    // character set after ISO_IR 192 is enough to lose the UTF-8 reading.
    const Case cases[] = {
        {"ISO_IR 192", QStringLiteral("J\u00E9r\u00F4me")},
        {"ISO_IR 100", QStringLiteral("J\u00C3\u00A9r\u00C3\u00B4me")},
        {"ISO_IR 192\\ISO_IR 100", QStringLiteral("J\u00C3\u00A9r\u00C3\u00B4me")},
    };
    for (const Case &c : cases) {
        DatasetBuilder builder = seriesImage(2, 2);
        builder.text(tags::specificCharacterSet, "CS", c.characterSet).text(0x00100010, "PN", "J\xC3\xA9r\xC3\xB4me");
        const std::vector<SeriesDetails::Tag> tags = listing(withPixels(builder, 2, 2));
        EXPECT_EQ(valueOf(tags, 0x00100010), c.shown) << c.characterSet;
    }
    // Bytes that are not UTF-8 under ISO_IR 192 count by their length.
    DatasetBuilder broken = seriesImage(2, 2);
    // 0xFF can't occur in UTF-8, so the value falls back to its size. The trailing space is
    // counted too, giving 4 bytes and not 3.
    broken.text(tags::specificCharacterSet, "CS", "ISO_IR 192").raw(0x00100010, "PN", Bytes{'A', 0xFF, 'B', ' '});
    EXPECT_EQ(valueOf(listing(withPixels(broken, 2, 2)), 0x00100010), QStringLiteral("4 bytes"));
}

TEST_F(SeriesDetailsTest, AKeptSequenceCountsItsItemsAnyOtherShowsNone)
{
    DatasetBuilder item;
    item.text(0x00181072, "TM", "101010");
    DatasetBuilder builder = seriesImage(2, 2);
    // Both sequences are written with one item, so the different counts below come from the
    // reader. "0 items" means its items were not kept, not that the file has none.
    builder.sequence(0x00081140, {item}).sequence(0x00540016, {item});
    const std::vector<SeriesDetails::Tag> tags = listing(withPixels(builder, 2, 2));
    EXPECT_EQ(valueOf(tags, 0x00540016), QStringLiteral("Sequence \u00B7 1 item"));
    EXPECT_EQ(valueOf(tags, 0x00081140), QStringLiteral("Sequence \u00B7 0 items"));
}

TEST_F(SeriesDetailsTest, FailuresHaveTheirOwnMessages)
{
    SeriesIndex empty = seriesOf({});
    // ADD_FAILURE is reached just when loadTags returns normally. An exception of another type
    // passes the catch and fails the test as well.
    try {
        SeriesDetails{empty}.loadTags();
        ADD_FAILURE() << "no instance";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QStringLiteral("No representative image in this series."));
    }

    DatasetBuilder foreign = seriesImage(2, 2);
    // Gives the file a series UID other than the one in the index, as if another image had been
    // saved under the same path.
    foreign.text(0x0020000E, "UI", "9.9.9");
    const QString replaced = dicomtest::writeFile(folder, QStringLiteral("replaced.dcm"),
                                                  dicomtest::buildFile(foreign, TransferSyntax::explicitLE));
    try {
        SeriesDetails{seriesOf({replaced})}.loadTags();
        ADD_FAILURE() << "a replaced file";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.message, QStringLiteral("A source file no longer matches the selected series."));
    }

    const QString truncated = dicomtest::writeFile(folder, QStringLiteral("short.dcm"), Bytes{1, 2, 3});
    // Three bytes are too few for a DICOM file. Just the error type is fixed here, not its
    // message.
    EXPECT_THROW(SeriesDetails{seriesOf({truncated})}.loadTags(), ImportError);
}

// The raw value of an action is its menu title, so the order of the enum is the order of the menu.
// Looking a title up is exact: other letter case or a leading space finds nothing.
TEST(SeriesPreviewAction, TitlesInMenuOrderAndExactLookUp)
{
    QStringList titles;
    for (const SeriesPreviewAction action : allCases<SeriesPreviewAction>())
        titles.append(rawValue(action));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open Series in Viewer"), QStringLiteral("Export Series to DICOM\u2026"),
                                   QStringLiteral("Export Series as PNG / JPEG\u2026"),
                                   QStringLiteral("View DICOM Tags / Info")}));
    EXPECT_EQ(fromRawValue<SeriesPreviewAction>(u"View DICOM Tags / Info"), SeriesPreviewAction::tags);
    EXPECT_FALSE(fromRawValue<SeriesPreviewAction>(u"view dicom tags / info").has_value());
    EXPECT_FALSE(fromRawValue<SeriesPreviewAction>(u" Open Series in Viewer").has_value());
}
