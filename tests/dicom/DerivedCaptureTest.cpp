/*
 * Encodes small images through DerivedCapture, stores the bytes in a temporary folder and lets
 * dcmtk and dciodvfy judge them instead of trusting the encoder. Helper functions supply a valid
 * patient, identity, geometry and frame, and a test spoils or removes parts of these before it
 * encodes. The bytes pass through write(), which dumps the file with dcmdump and returns a
 * Written, whose lookups search that dump text by tag. The tests of refused sizes and of series
 * numbering call the class directly and store no file.
 */
#include "dicom/DerivedCapture.h"

#include "base/ImportError.h"
#include "dicom/DicomUID.h"
#include "support/DicomTools.h"
#include "support/ImportErrors.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace derivedcapturetest {

using namespace dicomtest;


// The six colours of the 3 × 2 test image, top row first.
constexpr std::uint8_t sixColours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                           {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// Takes three bytes per pixel and stores four, so {10, 20, 30} becomes {10, 20, 30, 7}. Width and
// height are not compared with the number of bytes, so the caller must pass matching values.
Bitmap bitmap(int width, int height, const std::vector<std::uint8_t> &rgb)
{
    auto rgba = std::make_shared<std::vector<std::uint8_t>>();
    // The bound i + 2 leaves out an incomplete last triple instead of reading past the end: seven
    // bytes give two pixels.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        rgba->insert(rgba->end(), {rgb[i], rgb[i + 1], rgb[i + 2], 7}); // alpha must not matter
    return Bitmap{width, height, rgba};
}

// Flattens the table into 18 bytes. With six different colours in a picture that is not square,
// swapped sides, a flipped row order or exchanged channels all change the result.
Bitmap sixColourImage()
{
    std::vector<std::uint8_t> rgb;
    for (const auto &colour : sixColours)
        rgb.insert(rgb.end(), colour, colour + 3);
    return bitmap(3, 2, rgb);
}

// The values already have the form their DICOM elements demand, so the conformance check accepts
// them and a complaint points to what a test changed.
ClinicalMetadata patient()
{
    ClinicalMetadata info;
    info.patientPN = QStringLiteral("Doe^Jane");
    info.id = QStringLiteral("P-1");
    info.age = QStringLiteral("054Y");
    info.sex = QStringLiteral("F");
    info.birthDate = QStringLiteral("19700102");
    info.studyDate = QStringLiteral("20240301");
    info.studyTime = QStringLiteral("101500");
    info.studyID = QStringLiteral("S1");
    info.accession = QStringLiteral("ACC-7");
    info.referringPN = QStringLiteral("House^Greg");
    return info;
}

// The UIDs and the series number are fixed so that tests can compare them as text. The frame UID
// is not a constructor argument and is assigned afterwards; the axial test expects it back in
// (0020,0052).
DerivedCapture capture(const ClinicalMetadata &info = patient())
{
    DerivedCapture result(QStringLiteral("1.2.826.0.1.3680043.9.7"), 50123, QStringLiteral("1.2.826.0.1.3680043.9.1"),
                          info);
    result.frameUID = QStringLiteral("1.2.826.0.1.3680043.9.2");
    return result;
}

// These numbers have exact binary float forms, so their decimal text in the file can be compared
// letter by letter, as in -250.5\-180.25\42.
DerivedCapture::Geometry axial()
{
    DerivedCapture::Geometry geometry;
    geometry.position = {-250.5f, -180.25f, 42.0f};
    geometry.rowDirection = {1, 0, 0};
    geometry.columnDirection = {0, 1, 0};
    geometry.pixelSpacing = 1.5f;
    geometry.thickness = 2.5f;
    return geometry;
}

// Carries a geometry and the burned-in flag; tests that need a frame without them reset these two
// on their copy.
DerivedCapture::Frame axialFrame()
{
    DerivedCapture::Frame frame;
    frame.instanceNumber = 1;
    frame.seriesDescription = QStringLiteral("PET axial");
    frame.derivation = QStringLiteral("Rendered Axial average slab.");
    frame.burnedIn = true;
    frame.geometry = axial();
    return frame;
}

// A file written by the encoder and what dcmdump reads in it.
struct Written {
    QString path;
    // The whole output of dcmdump. Nothing is parsed in advance: line() splits and searches it
    // anew on each call.
    QString dump;

    // dcmdump's line of a tag "gggg,eeee", empty when the tag is absent.
    QString line(const QString &tag) const
    {
        // dcmdump prints tags in lower-case hex, so a tag given as 7FE0,0010 must be sought as
        // (7fe0,0010).
        const QString key = QLatin1Char('(') + tag.toLower() + QLatin1Char(')');
        // The first match wins. Because lines are trimmed, an indented element inside a sequence
        // would match just like one at the top level.
        for (const QString &each : dump.split(u'\n'))
            if (each.trimmed().startsWith(key))
                return each.trimmed();
        // An empty line makes has() false, value() nullopt and length() -1, which keeps an absent
        // element apart from one that is present with length 0.
        return {};
    }
    // Presence depends on the line, not on the value: an element of length 0 still has a line in
    // the dump and counts as present.
    bool has(const QString &tag) const { return !line(tag).isEmpty(); }
    // The value between the brackets; none without brackets (no value).
    std::optional<QString> value(const QString &tag) const
    {
        const QString text = line(tag);
        const qsizetype open = text.indexOf(u'[');
        // The last bracket closes the value, so a bracket within the value does not cut it short.
        const qsizetype close = text.lastIndexOf(u']');
        if (open < 0 || close < open)
            return std::nullopt;
        // In "(0008,0060) CS [OT]" the brackets stand at 15 and 18, so 18 - 15 - 1 = 2 characters
        // are taken from position 16.
        return text.mid(open + 1, close - open - 1);
    }
    // The value length dcmdump reports ("# 64, 1 Name").
    int length(const QString &tag) const
    {
        const QString text = line(tag);
        // The length comment stands at the end of the line, so the last # is the right one even
        // when the value contains that sign.
        const qsizetype hash = text.lastIndexOf(u'#');
        // Without a # the result is -1, a length no element can have. Text that is not a number
        // would give 0.
        return hash < 0 ? -1 : text.mid(hash + 1).section(u',', 0, 0).trimmed().toInt();
    }
};

// Stores and dumps in one step. Failures are recorded with EXPECT and do not stop the function, so
// the caller gets a Written even when its dump is of no use.
Written write(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    Written written;
    written.path = folder.filePath(name);
    QFile file(written.path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes Qt's buffer. dcmdump opens the path on its own and could otherwise find a
    // shortened file.
    file.close();
    // +L prints long values in full, which the 1024-character derivation needs, and -Un keeps UIDs
    // as numbers instead of replacing well-known ones by their names.
    const ToolResult dump = runTool(QStringLiteral("dcmdump"), {QStringLiteral("+L"), QStringLiteral("-Un"), written.path});
    EXPECT_EQ(dump.exitCode, 0) << dump.output.toStdString();
    written.dump = dump.output;
    return written;
}

class DerivedCaptureFiles : public ::testing::Test
{
protected:
    // The default name is the same for each call and a later file replaces an earlier one, so
    // tests that look at two files on disk pass their own names.
    Written encode(const DerivedCapture &identity, const DerivedCapture::Frame &frame, const Bitmap &image,
                   const QString &name = QStringLiteral("capture.dcm"))
    {
        return write(folder, name, identity.encode(image, frame));
    }

    // GoogleTest builds a new fixture for each test, so the folder and its files last for one test
    // and are removed with it.
    QTemporaryDir folder;
};

// Elements that place the image in the patient: thickness, slice spacing, position, orientation,
// the two frame of reference elements and the pixel spacing. They are expected to be missing
// together when a frame has no geometry.
const QStringList geometryTags{QStringLiteral("0018,0050"), QStringLiteral("0018,0088"), QStringLiteral("0020,0032"),
                               QStringLiteral("0020,0037"), QStringLiteral("0020,0052"), QStringLiteral("0020,1040"),
                               QStringLiteral("0028,0030")};


// Runs the complete path once per locale: encode, compare the header texts, check conformance, and
// render the picture with dcmtk to compare its pixels.
TEST_F(DerivedCaptureFiles, SixColoursWithAxialGeometryReadBackByDcmtk)
{
    // Decimal numbers must not follow the locale: German writes "2,5".
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        // A default-constructed QLocale copies the current default, so it has to be made before
        // the next line changes that default.
        const QLocale previous;
        QLocale::setDefault(locale);
        const Written file = encode(capture(), axialFrame(), sixColourImage());
        // The default is restored before the first check, because a failing ASSERT leaves the test
        // at once and would otherwise carry the German locale into later tests.
        QLocale::setDefault(previous);
        SCOPED_TRACE(locale.name().toStdString());

        EXPECT_EQ(file.value(QStringLiteral("0002,0010")), QStringLiteral("1.2.840.10008.1.2.1"));
        // The class UID in the file meta group must equal the one in the data set, checked next;
        // both name Secondary Capture.
        EXPECT_EQ(file.value(QStringLiteral("0002,0002")), QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
        EXPECT_EQ(file.value(QStringLiteral("0008,0016")), QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
        EXPECT_EQ(file.value(QStringLiteral("0008,0008")), QStringLiteral("DERIVED\\SECONDARY"));
        EXPECT_EQ(file.value(QStringLiteral("0008,0060")), QStringLiteral("OT"));
        EXPECT_EQ(file.value(QStringLiteral("0008,0064")), QStringLiteral("WSD"));
        EXPECT_EQ(file.value(QStringLiteral("0020,0013")), QStringLiteral("1"));
        EXPECT_EQ(file.value(QStringLiteral("0020,0011")), QStringLiteral("50123"));
        // The single thickness of 2.5 fills two elements, slice thickness and spacing between
        // slices.
        EXPECT_EQ(file.value(QStringLiteral("0018,0050")), QStringLiteral("2.5"));
        EXPECT_EQ(file.value(QStringLiteral("0018,0088")), QStringLiteral("2.5"));
        // The shortest decimal form is expected: 42.0f becomes 42 and not 42.0.
        EXPECT_EQ(file.value(QStringLiteral("0020,0032")), QStringLiteral("-250.5\\-180.25\\42"));
        EXPECT_EQ(file.value(QStringLiteral("0020,0037")), QStringLiteral("1\\0\\0\\0\\1\\0"));
        // One spacing serves rows and columns alike, so it is written twice.
        EXPECT_EQ(file.value(QStringLiteral("0028,0030")), QStringLiteral("1.5\\1.5"));
        EXPECT_EQ(file.value(QStringLiteral("0020,0052")), QStringLiteral("1.2.826.0.1.3680043.9.2"));
        EXPECT_EQ(file.value(QStringLiteral("0028,0301")), QStringLiteral("YES"));
        EXPECT_EQ(file.value(QStringLiteral("0028,0004")), QStringLiteral("RGB"));
        EXPECT_EQ(file.value(QStringLiteral("0008,103e")), QStringLiteral("PET axial"));
        EXPECT_EQ(file.value(QStringLiteral("0008,2111")), QStringLiteral("Rendered Axial average slab."));
        EXPECT_EQ(file.value(QStringLiteral("0010,0010")), QStringLiteral("Doe^Jane"));
        EXPECT_EQ(file.value(QStringLiteral("0010,1010")), QStringLiteral("054Y"));
        // dcmdump prints US numbers without brackets, so value() would find nothing. Split at
        // spaces, "(0028,0010) US 2" has the number in field 2. Rows are the height, 2, and
        // columns the width, 3.
        EXPECT_EQ(file.line(QStringLiteral("0028,0010")).section(u' ', 2, 2), QStringLiteral("2"));
        EXPECT_EQ(file.line(QStringLiteral("0028,0011")).section(u' ', 2, 2), QStringLiteral("3"));
        EXPECT_EQ(dciodvfyErrors(file.path), QStringList());

        const std::optional<PngPixels> shown = renderedByDcmtk(file.path, folder.filePath(QStringLiteral("six.png")));
        ASSERT_TRUE(shown);
        // Both sizes are asserted before the loop, which reads 18 values and would run past the
        // end of a smaller picture.
        ASSERT_EQ(shown->width, 3);
        ASSERT_EQ(shown->height, 2);
        // The rendered picture is packed RGB without alpha: channel 2 of pixel 4 is value 3 * 4 +
        // 2 = 14.
        for (int i = 0; i < 6; ++i)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(shown->rgb[std::size_t(3 * i + c)], sixColours[i][c]) << "pixel " << i << " channel " << c;
    }
}

// One pixel has three colour bytes, but a DICOM value needs an even length, so a zero is added:
// 10, 20, 30 is stored as 0a, 14, 1e, 00. A last byte of 07 would be the alpha value from
// bitmap().
TEST_F(DerivedCaptureFiles, OnePixelIsPaddedToAnEvenValue)
{
    const Written file = encode(capture(), axialFrame(), bitmap(1, 1, {10, 20, 30}));
    EXPECT_EQ(file.length(QStringLiteral("7fe0,0010")), 4);
    EXPECT_EQ(file.value(QStringLiteral("7fe0,0010")), std::nullopt);
    EXPECT_TRUE(file.line(QStringLiteral("7fe0,0010")).contains(QStringLiteral("0a\\14\\1e\\00")))
        << file.line(QStringLiteral("7fe0,0010")).toStdString();
    EXPECT_EQ(dciodvfyErrors(file.path), QStringList());
}

TEST(DerivedCapture, RefusesDimensionsAFileCannotHold)
{
    // Rows and columns are 16-bit numbers, so 65535 is the longest side. The last pair has legal
    // sides but needs 65535 * 65535 * 3 = 12,884,508,675 bytes, more than a 32-bit value length
    // can state.
    const std::vector<std::pair<int, int>> sizes{{65536, 1}, {1, 65536}, {0, 1}, {1, 0}, {-3, 2}, {65535, 65535}};
    for (const auto &[width, height] : sizes) {
        // The pixels are never looked at: no bitmap of that size is made.
        const Bitmap image{width, height, std::make_shared<std::vector<std::uint8_t>>(4, 0)};
        // For the large sizes the four-byte buffer is far too short as well, so this message shows
        // that dimensions are checked before the buffer.
        EXPECT_EQ(errorOf([&] { capture().encode(image, axialFrame()); }), QStringLiteral("Unsupported DICOM image dimensions."));
    }
    // Here the buffer really holds 65536 pixels, which leaves the width as the only reason to
    // refuse.
    const Bitmap wide = bitmap(65536, 1, std::vector<std::uint8_t>(65536 * 3, 1));
    EXPECT_EQ(errorOf([&] { capture().encode(wide, axialFrame()); }), QStringLiteral("Unsupported DICOM image dimensions."));

    // From here on the dimensions are legal and the buffer is at fault: first there is none, then
    // it has 15 bytes where 2 * 2 * 4 = 16 are needed.
    const Bitmap missing{2, 2, nullptr};
    EXPECT_EQ(errorOf([&] { capture().encode(missing, axialFrame()); }), QStringLiteral("Cannot encode DICOM pixels."));
    const Bitmap short_{2, 2, std::make_shared<std::vector<std::uint8_t>>(15, 0)};
    EXPECT_EQ(errorOf([&] { capture().encode(short_, axialFrame()); }), QStringLiteral("Cannot encode DICOM pixels."));
}

// capture() still sets a frame UID here, yet it must not reach the file: without a geometry there
// is nothing it could refer to.
TEST_F(DerivedCaptureFiles, WithoutGeometryNoPlaneElementIsWritten)
{
    DerivedCapture::Frame frame = axialFrame();
    frame.geometry.reset();
    frame.burnedIn = false;
    const Written file = encode(capture(), frame, sixColourImage());
    for (const QString &tag : geometryTags)
        EXPECT_FALSE(file.has(tag)) << tag.toStdString();
    // A false flag is written out as NO; the element is not simply left away.
    EXPECT_EQ(file.value(QStringLiteral("0028,0301")), QStringLiteral("NO"));
    EXPECT_EQ(dciodvfyErrors(file.path), QStringList());
}

// An empty field has two outcomes. The accession number must be present in the file but may be
// empty, while the age is optional and disappears.
TEST_F(DerivedCaptureFiles, EmptyAgeIsLeftOutAndEmptyAccessionWrittenEmpty)
{
    ClinicalMetadata info = patient();
    info.age.clear();
    info.accession.clear();
    const Written file = encode(capture(info), axialFrame(), sixColourImage());
    EXPECT_FALSE(file.has(QStringLiteral("0010,1010")));
    ASSERT_TRUE(file.has(QStringLiteral("0008,0050")));
    EXPECT_EQ(file.length(QStringLiteral("0008,0050")), 0);
    EXPECT_EQ(dciodvfyErrors(file.path), QStringList());
}

// The instance UID is made per encode() call and not per identity: encoding the same picture twice
// gives two instances of one series.
TEST_F(DerivedCaptureFiles, EveryFileHasItsOwnInstanceUID)
{
    const DerivedCapture identity = capture();
    const Written first = encode(identity, axialFrame(), sixColourImage(), QStringLiteral("1.dcm"));
    const Written second = encode(identity, axialFrame(), sixColourImage(), QStringLiteral("2.dcm"));
    for (const Written *file : {&first, &second}) {
        // The UID is stored twice, in the file meta group and in the data set, and the two must
        // agree. The prefix 2.25. marks UIDs derived from a UUID.
        const auto meta = file->value(QStringLiteral("0002,0003"));
        ASSERT_TRUE(meta);
        EXPECT_TRUE(meta->startsWith(QStringLiteral("2.25."))) << meta->toStdString();
        EXPECT_TRUE(isValidUID(*meta));
        EXPECT_EQ(file->value(QStringLiteral("0008,0018")), meta);
    }
    EXPECT_NE(first.value(QStringLiteral("0008,0018")), second.value(QStringLiteral("0008,0018")));
    EXPECT_EQ(first.value(QStringLiteral("0020,000e")), second.value(QStringLiteral("0020,000e")));
    EXPECT_EQ(first.value(QStringLiteral("0002,0012")), second.value(QStringLiteral("0002,0012")))
        << "one implementation class";
}

TEST(DerivedCapture, RenderedSeriesAreNumberedFrom50000To99999)
{
    std::set<std::int64_t> numbers;
    std::set<QString> series;
    for (int i = 0; i < 10000; ++i) {
        const DerivedCapture rendered = DerivedCapture::rendered(QStringLiteral("1.2.3"), QStringLiteral("1.2.4"), {});
        // ASSERT ends the test at the first number out of range instead of reporting up to 10000
        // failures. Both limits are allowed values, so there are 50000 numbers to draw from.
        ASSERT_GE(rendered.seriesNumber, 50000);
        ASSERT_LE(rendered.seriesNumber, 99999);
        numbers.insert(rendered.seriesNumber);
        series.insert(rendered.seriesUID);
    }
    // 10000 even draws from 50000 numbers give about 9060 different ones, so 5000 leaves ample
    // room for chance but fails a constant or a narrow range. The series UIDs, in contrast, must
    // not repeat at all.
    EXPECT_GT(numbers.size(), 5000u) << "drawn at random";
    EXPECT_EQ(series.size(), 10000u);
    const DerivedCapture rendered = DerivedCapture::rendered(QStringLiteral("1.2.3"), QStringLiteral("1.2.4"), patient());
    EXPECT_EQ(rendered.studyUID, QStringLiteral("1.2.3"));
    EXPECT_EQ(rendered.frameUID, QStringLiteral("1.2.4"));
    EXPECT_EQ(rendered.info, patient());
    EXPECT_TRUE(rendered.created.isValid());
}

// Too long a text is shortened and does not make encode() fail. The limits checked here are even
// numbers, so no padding byte enters the lengths.
TEST_F(DerivedCaptureFiles, OversizedTextsAreCutToTheirValueRepresentation)
{
    ClinicalMetadata info = patient();
    info.patientPN = QString(200, u'A');
    // The limit of 64 applies to each group between equals signs. The first group has 100 + 5 =
    // 105 characters and keeps 64 B's, losing its second component; the other keeps 64 C's.
    info.referringPN = QString(100, u'B') + QStringLiteral("^Carl=") + QString(90, u'C');
    info.id = QString(100, u'1');
    info.accession = QString(40, u'2');
    info.studyID = QString(40, u'3');
    DerivedCapture::Frame frame = axialFrame();
    frame.seriesDescription = QString(80, u'\u00e9'); // two UTF-8 bytes each
    frame.derivation = QString(2000, u'd');
    const Written file = encode(capture(info), frame, sixColourImage());

    EXPECT_EQ(file.value(QStringLiteral("0010,0010")), QString(64, u'A'));
    EXPECT_EQ(file.value(QStringLiteral("0008,0090")), QString(64, u'B') + QStringLiteral("=") + QString(64, u'C'));
    EXPECT_EQ(file.length(QStringLiteral("0010,0020")), 64);
    EXPECT_EQ(file.length(QStringLiteral("0008,0050")), 16);
    EXPECT_EQ(file.length(QStringLiteral("0020,0010")), 16);
    // The cut counts characters: 64 of two bytes each make 128 bytes, and none is split.
    EXPECT_EQ(file.length(QStringLiteral("0008,103e")), 128) << "64 characters";
    EXPECT_EQ(file.length(QStringLiteral("0008,2111")), 1024);

    // dciodvfy counts bytes, and a person name's groups together, so the
    // longest values it takes are one-byte texts of one group.
    info.referringPN = QString(100, u'B');
    frame.seriesDescription = QString(80, u'e');
    const Written plain = encode(capture(info), frame, sixColourImage(), QStringLiteral("plain.dcm"));
    EXPECT_EQ(plain.value(QStringLiteral("0010,0010")), QString(64, u'A'));
    EXPECT_EQ(dciodvfyErrors(plain.path), QStringList());
}

// Shows two treatments of bad input: free text is repaired character by character, while a coded
// value that does not fit its format is dropped rather than guessed.
TEST_F(DerivedCaptureFiles, InvalidHeaderTextsBecomeValidValues)
{
    ClinicalMetadata info = patient();
    // A backslash separates values in DICOM and a tab is a control character; each is replaced by
    // one space.
    info.patientPN = QStringLiteral("Doe\\Jane\tX");
    // CR and LF become a space each and are not merged, hence the two spaces in the expected
    // value.
    info.id = QStringLiteral("ID\r\n7");
    info.birthDate = QStringLiteral("1970-01-02");
    // Seven digits, one too few for a date.
    info.studyDate = QStringLiteral("2024031");
    info.studyTime = QStringLiteral("10:15:00");
    info.sex = QStringLiteral("female");
    info.age = QStringLiteral("54 years");
    DerivedCapture identity = capture(info);
    // A study known only by its folder, and a frame of reference that is no UID.
    identity.studyUID = QStringLiteral("/data/studies/Ann Smith");
    identity.frameUID = QStringLiteral("frame-1");
    const Written file = encode(identity, axialFrame(), sixColourImage());

    EXPECT_EQ(file.value(QStringLiteral("0010,0010")), QStringLiteral("Doe Jane X"));
    EXPECT_EQ(file.value(QStringLiteral("0010,0020")), QStringLiteral("ID  7"));
    // These elements stay in the file with length 0. The sex is not shortened to F, and the
    // separators in birth date and time are not stripped.
    for (const QString &tag : {QStringLiteral("0010,0030"), QStringLiteral("0008,0020"), QStringLiteral("0008,0030"),
                               QStringLiteral("0010,0040")})
        EXPECT_EQ(file.length(tag), 0) << tag.toStdString();
    EXPECT_FALSE(file.has(QStringLiteral("0010,1010")));
    // A path is no UID, so the file gets the one exportStudyUID() derives from it. The comparison
    // holds only if that function gives the same result for the same text.
    EXPECT_EQ(file.value(QStringLiteral("0020,000d")), exportStudyUID(QStringLiteral("/data/studies/Ann Smith")));
    // No substitute is made for an invalid frame UID: it is left out, together with (0020,1040),
    // which belongs to it.
    EXPECT_FALSE(file.has(QStringLiteral("0020,0052")));
    EXPECT_FALSE(file.has(QStringLiteral("0020,1040")));
    EXPECT_EQ(dciodvfyErrors(file.path), QStringList());
}

// One bad component removes the whole element: NaN in position.y takes the position, infinity in
// columnDirection.z the orientation, and the thickness both elements it fills. Numbers in other
// elements are kept.
TEST_F(DerivedCaptureFiles, NonFiniteGeometryIsLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    DerivedCapture::Frame frame = axialFrame();
    frame.geometry->position.y = nan;
    frame.geometry->columnDirection.z = infinity;
    frame.geometry->thickness = -infinity;
    const Written withoutPlane = encode(capture(), frame, sixColourImage(), QStringLiteral("plane.dcm"));
    for (const QString &tag : {QStringLiteral("0020,0032"), QStringLiteral("0020,0037"), QStringLiteral("0018,0050"),
                               QStringLiteral("0018,0088")})
        EXPECT_FALSE(withoutPlane.has(tag)) << tag.toStdString();
    EXPECT_EQ(withoutPlane.value(QStringLiteral("0028,0030")), QStringLiteral("1.5\\1.5")) << "what is finite stays";

    // Starts again from a valid frame, so that the spacing is the only bad number and the position
    // must come back.
    frame = axialFrame();
    frame.geometry->pixelSpacing = nan;
    const Written withoutSpacing = encode(capture(), frame, sixColourImage(), QStringLiteral("spacing.dcm"));
    EXPECT_FALSE(withoutSpacing.has(QStringLiteral("0028,0030")));
    EXPECT_TRUE(withoutSpacing.has(QStringLiteral("0020,0032")));
    for (const Written *file : {&withoutPlane, &withoutSpacing}) {
        // Matches nan or inf, with or without a minus, directly after an opening bracket or a
        // backslash, that is, at the start of a value. Header words that merely contain these
        // letters do not match.
        static const QRegularExpression notANumber(QStringLiteral("[\\[\\\\]-?(nan|inf)"),
                                                   QRegularExpression::CaseInsensitiveOption);
        EXPECT_FALSE(file->dump.contains(notANumber)) << file->dump.toStdString();
        EXPECT_EQ(dciodvfyErrors(file->path), QStringList());
    }
}

} // namespace derivedcapturetest
