/*
 * Encodes an RGBA bitmap as a complete DICOM Secondary Capture file in memory: preamble, meta
 * group, then the data set in explicit little endian. A DerivedCapture holds what the images of
 * one series share, such as the UIDs, clinical data and creation time, and encode() adds a new
 * instance UID and the details of one Frame. The helpers append to one byte array in call order,
 * so the calls must stay in ascending tag order, as DICOM requires. Dimensions are checked before
 * any size is computed from them, and bad dimensions or pixels end in an ImportError.
 */
#include "dicom/DerivedCapture.h"

#include "base/ImportError.h"
#include "dicom/DicomEdits.h"
#include "dicom/DicomUID.h"
#include "dicom/Tags.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <utility>

namespace {

// This class and the transfer syntax below describe how the elements are laid out, so they must
// change together with the append helpers and the image elements.
constexpr const char *secondaryCaptureClass = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char *explicitLittleEndian = "1.2.840.10008.1.2.1";
// Names this program as the writer of every file, whatever its version.
constexpr const char *implementationClass = "2.25.132502076776132124831567901142649094757";
// Both declared in the data set and used to encode each text, so the two cannot disagree.
constexpr const char *utf8CharacterSet = "ISO_IR 192";

// So that three bytes a pixel stay below 2^32.
constexpr std::uint64_t maximumPixels = 1431655764;

const QString dimensionsMessage = QStringLiteral("Unsupported DICOM image dimensions.");
const QString pixelsMessage = QStringLiteral("Cannot encode DICOM pixels.");

void appendLittleEndian(QByteArray &out, std::uint32_t value, int bytes)
{
    // Lowest byte first: 0x1234 in two bytes is written as 34 12.
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void appendTagAndVR(QByteArray &out, Tag tag, const char *vr)
{
    // The group is the upper half of the tag and goes first, each half in little-endian order:
    // 0x7FE00010 becomes E0 7F 10 00.
    appendLittleEndian(out, tag >> 16, 2);
    appendLittleEndian(out, tag & 0xFFFF, 2);
    out.append(vr, 2);
}

// A text element with its value cut to the VR's limit and padded to an even length.
void appendText(QByteArray &out, Tag tag, const char *vr, const QString &text)
{
    const std::vector<std::uint8_t> element = DatabaseFiles::encodeElement(
        tag, QString::fromLatin1(vr), text, QString::fromLatin1(utf8CharacterSet), false, true);
    out.append(reinterpret_cast<const char *>(element.data()), qsizetype(element.size()));
}

void appendUS(QByteArray &out, Tag tag, std::uint16_t value)
{
    appendTagAndVR(out, tag, "US");
    // In explicit VR the short form has a 16-bit length right after the VR; here it is the 2 bytes
    // of the single value.
    appendLittleEndian(out, 2, 2);
    appendLittleEndian(out, value, 2);
}

void appendUL(QByteArray &out, Tag tag, std::uint32_t value)
{
    appendTagAndVR(out, tag, "UL");
    appendLittleEndian(out, 4, 2);
    appendLittleEndian(out, value, 4);
}

// OB carries a 32-bit length after two reserved bytes; an odd value gets a 00.
void appendOB(QByteArray &out, Tag tag, const QByteArray &value)
{
    appendTagAndVR(out, tag, "OB");
    appendLittleEndian(out, 0, 2);
    const bool odd = value.size() % 2 != 0;
    // The length counts the padding byte: a 3 by 3 image has 27 bytes of RGB, is declared as 28
    // and gets one 00 after it.
    appendLittleEndian(out, std::uint32_t(value.size() + (odd ? 1 : 0)), 4);
    out.append(value);
    if (odd)
        out.append('\0');
}

// A single-valued text: a backslash would split it into values and a control
// character has no place in it, so both become spaces; a lone surrogate has
// no UTF-8 form and becomes U+FFFD.
QString singleValued(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t unit = result[i].unicode();
        if (unit == u'\\' || unit < 0x20 || unit == 0x7F) {
            result[i] = u' ';
        } else if (QChar::isHighSurrogate(unit) && i + 1 < result.size()
                   && QChar::isLowSurrogate(result[i + 1].unicode())) {
            // Steps over the low half of a valid pair, which the next round would otherwise take
            // for a lone surrogate and replace.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            result[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return result;
}

bool matchesWhole(const QString &text, const QRegularExpression &pattern)
{
    // A match inside a longer text would also count, so each pattern passed in must bring its own
    // ^ and $.
    return pattern.match(text).hasMatch();
}

QString dateOrEmpty(const QString &text)
{
    // Punctuated dates such as 2024.01.31 do not match and give an empty value.
    static const QRegularExpression date(QStringLiteral("^[0-9]{8}$"));
    return matchesWhole(text, date) ? text : QString();
}

QString timeOrEmpty(const QString &text)
{
    // The nested groups let a time end after hours, minutes or seconds, and allow a fraction only
    // after seconds: 0930 passes, while 093 and 09:30 give an empty value.
    static const QRegularExpression time(QStringLiteral("^[0-9]{2}([0-9]{2}([0-9]{2}(\\.[0-9]{1,6})?)?)?$"));
    return matchesWhole(text, time) ? text : QString();
}

QString sexOrEmpty(const QString &text)
{
    return text == u"M" || text == u"F" || text == u"O" ? text : QString();
}

bool isAge(const QString &text)
{
    static const QRegularExpression age(QStringLiteral("^[0-9]{3}[DWMY]$"));
    return matchesWhole(text, age);
}

// "%.7g" in the C locale, of the float widened to double.
QString decimal(float value)
{
    char buffer[32];
    // Seven significant digits hide the noise of widening, so 0.1f gives "0.1". The longest
    // results, such as "-3.402823e+38", have 13 characters, which fits both the buffer and the 16
    // characters a DS value may have.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 7);
    return QString::fromLatin1(buffer, written.ptr - buffer);
}

QString decimals(std::initializer_list<float> values)
{
    QStringList texts;
    for (const float value : values)
        texts.append(decimal(value));
    return texts.join(u'\\');
}

bool allFinite(std::initializer_list<float> values)
{
    // NaN and infinity have no decimal string form, so callers leave out the element when this
    // fails.
    for (const float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// IS holds 32-bit signed numbers.
QString integerText(std::int64_t value)
{
    const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    // Out-of-range numbers are clamped, not refused: 3000000000 is written as 2147483647.
    return QString::number(std::clamp(value, lowest, highest));
}

QByteArray fileMetaGroup(const QString &sopUID)
{
    QByteArray elements;
    // The explicit size is needed because the first byte is NUL, where a C string would end.
    appendOB(elements, tags::metaVersion, QByteArray("\x00\x01", 2));
    appendText(elements, tags::mediaSOPClassUID, "UI", QString::fromLatin1(secondaryCaptureClass));
    appendText(elements, tags::mediaSOPInstanceUID, "UI", sopUID);
    appendText(elements, tags::transferSyntaxUID, "UI", QString::fromLatin1(explicitLittleEndian));
    appendText(elements, tags::implementationClassUID, "UI", QString::fromLatin1(implementationClass));
    QByteArray group;
    // The group length counts the bytes after its own element, so the other elements are built
    // first and measured.
    appendUL(group, tags::metaGroupLength, std::uint32_t(elements.size()));
    return group + elements;
}

// R, G, B of every pixel, top row first.
QByteArray rgbPixels(const Bitmap &image)
{
    // Relies on checkDimensions() having run: a negative side would turn into a huge count here.
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    // Four bytes a pixel are required; bytes beyond that are ignored.
    if (!image.rgba || image.rgba->size() < count * 4)
        throw ImportError(pixelsMessage);
    QByteArray rgb;
    try {
        // The buffer can approach 4 GB, so a failed allocation is reported like any other pixel
        // failure.
        rgb.resize(qsizetype(count * 3));
    } catch (const std::bad_alloc &) {
        throw ImportError(pixelsMessage);
    }
    const std::uint8_t *from = image.rgba->data();
    char *to = rgb.data();
    // Alpha is dropped without blending: a pixel 10 20 30 80 is stored as 10 20 30.
    for (std::size_t i = 0; i < count; ++i) {
        to[3 * i] = char(from[4 * i]);
        to[3 * i + 1] = char(from[4 * i + 1]);
        to[3 * i + 2] = char(from[4 * i + 2]);
    }
    return rgb;
}

void checkDimensions(const Bitmap &image)
{
    const bool inRange = image.width >= 1 && image.width <= 65535 && image.height >= 1 && image.height <= 65535;
    // The side limit comes from the 16-bit rows and columns elements, but it does not bound the
    // product: 40000 by 40000 passes it and is refused here for its 1.6 billion pixels. At the
    // maximum, the RGB bytes number 4294967292, which still fits the 32-bit length of Pixel Data.
    if (!inRange || std::uint64_t(image.width) * std::uint64_t(image.height) > maximumPixels)
        throw ImportError(dimensionsMessage);
}

// The elements that describe the image, from samples per pixel to the pixels.
void appendCapturedImage(QByteArray &out, const Bitmap &image, const DerivedCapture::Frame &frame,
                         const QByteArray &pixels)
{
    const std::optional<DerivedCapture::Geometry> &geometry = frame.geometry;
    appendUS(out, tags::samplesPerPixel, 3);
    appendText(out, tags::photometric, "CS", QStringLiteral("RGB"));
    // Zero means the samples are interleaved pixel by pixel, the order rgbPixels() writes.
    appendUS(out, tags::planarConfiguration, 0);
    appendUS(out, tags::rows, std::uint16_t(image.height));
    appendUS(out, tags::columns, std::uint16_t(image.width));
    // Pixel Spacing takes a row and a column value; the geometry has one, so pixels are square and
    // 0.5 becomes "0.5\0.5".
    if (geometry && allFinite({geometry->pixelSpacing}))
        appendText(out, tags::pixelSpacing, "DS", decimals({geometry->pixelSpacing, geometry->pixelSpacing}));
    appendUS(out, tags::bitsAllocated, 8);
    appendUS(out, tags::bitsStored, 8);
    // The high bit counts from zero, so it is one less than the bits stored.
    appendUS(out, tags::highBit, 7);
    appendUS(out, tags::pixelRepresentation, 0);
    appendText(out, tags::burnedInAnnotation, "CS", frame.burnedIn ? QStringLiteral("YES") : QStringLiteral("NO"));
    appendOB(out, tags::pixelData, pixels);
}

} // namespace

QString DerivedCapture::makeUID()
{
    return randomUID();
}

DerivedCapture DerivedCapture::rendered(const QString &studyUID, const QString &frameUID,
                                        const ClinicalMetadata &info)
{
    // The bound is exclusive, giving 50000 to 99999. Two captures may draw the same number; the
    // series UID is what tells them apart.
    const auto number = std::int64_t(50000) + QRandomGenerator::system()->bounded(50000);
    DerivedCapture capture(makeUID(), number, studyUID, info);
    // The constructor takes no frame UID, so it is set here; encode() writes the frame of
    // reference only when this is a valid UID.
    capture.frameUID = frameUID;
    return capture;
}

// The time is taken once, so all images encoded from one object carry the same series and content
// date and time.
DerivedCapture::DerivedCapture(QString seriesUID, std::int64_t seriesNumber, QString studyUID, ClinicalMetadata info)
    : seriesUID(std::move(seriesUID)), seriesNumber(seriesNumber), studyUID(std::move(studyUID)),
      info(std::move(info)), created(QDateTime::currentDateTime())
{
}

QByteArray DerivedCapture::encode(const Bitmap &image, const Frame &frame) const
{
    // Must come first: the pixel count below and the 16-bit casts of rows and columns rely on
    // these ranges.
    checkDimensions(image);
    // The same UID goes into the meta group and the data set, where the two must match. Encoding
    // an image again makes a new instance.
    const QString sopUID = makeUID();
    const QByteArray pixels = rgbPixels(image);
    const QLocale c = QLocale::c();
    const QString createdDate = c.toString(created, QStringLiteral("yyyyMMdd"));
    const QString createdTime = c.toString(created, QStringLiteral("HHmmss"));

    QByteArray out(128, '\0');
    // Room for the pixels and the elements before them, so that appending the pixels need not
    // normally move the buffer; longer texts just make it grow.
    out.reserve(pixels.size() + 4096);
    out.append("DICM", 4);
    out.append(fileMetaGroup(sopUID));

    appendText(out, tags::specificCharacterSet, "CS", QString::fromLatin1(utf8CharacterSet));
    // This backslash separates two values, so the text must not pass through singleValued(), which
    // would make it a space.
    appendText(out, tags::imageType, "CS", QStringLiteral("DERIVED\\SECONDARY"));
    appendText(out, tags::sopClassUID, "UI", QString::fromLatin1(secondaryCaptureClass));
    appendText(out, tags::sopInstanceUID, "UI", sopUID);
    // Study date and time come from the source study, while those of the series and content tell
    // when the capture was made.
    appendText(out, tags::studyDate, "DA", dateOrEmpty(info.studyDate));
    appendText(out, tags::seriesDate, "DA", createdDate);
    appendText(out, tags::contentDate, "DA", createdDate);
    appendText(out, tags::studyTime, "TM", timeOrEmpty(info.studyTime));
    appendText(out, tags::seriesTime, "TM", createdTime);
    appendText(out, tags::contentTime, "TM", createdTime);
    appendText(out, tags::accessionNumber, "SH", singleValued(info.accession));
    appendText(out, tags::modality, "CS", QStringLiteral("OT"));
    appendText(out, tags::conversionType, "CS", QStringLiteral("WSD"));
    appendText(out, tags::manufacturer, "LO", QStringLiteral("Tarnwell"));
    appendText(out, tags::referringPhysicianName, "PN", singleValued(info.referringPN));
    appendText(out, tags::seriesDescription, "LO", singleValued(frame.seriesDescription));
    appendText(out, tags::derivationDescription, "ST", singleValued(frame.derivation));
    appendText(out, tags::patientName, "PN", singleValued(info.patientPN));
    appendText(out, tags::patientID, "LO", singleValued(info.id));
    appendText(out, tags::patientBirthDate, "DA", dateOrEmpty(info.birthDate));
    appendText(out, tags::patientSex, "CS", sexOrEmpty(info.sex));
    // A malformed age leaves the element out, whereas a malformed date or sex is written as an
    // empty element.
    if (isAge(info.age))
        appendText(out, tags::patientAge, "AS", info.age);

    const std::optional<Geometry> &geometry = frame.geometry;
    // Each geometry value is checked on its own, so a NaN thickness drops these two elements but
    // keeps position and orientation.
    if (geometry && allFinite({geometry->thickness})) {
        appendText(out, tags::sliceThickness, "DS", decimal(geometry->thickness));
        appendText(out, tags::spacingBetweenSlices, "DS", decimal(geometry->thickness));
    }
    // A study known only by its folder still gets a valid UID, the same one
    // the study export writes.
    appendText(out, tags::studyInstanceUID, "UI", exportStudyUID(studyUID));
    appendText(out, tags::seriesInstanceUID, "UI", seriesUID);
    appendText(out, tags::studyID, "SH", singleValued(info.studyID));
    appendText(out, tags::seriesNumber, "IS", integerText(seriesNumber));
    appendText(out, tags::instanceNumber, "IS", integerText(frame.instanceNumber));
    appendText(out, tags::patientOrientation, "CS", QString());
    if (geometry) {
        const Vec3 p = geometry->position;
        if (allFinite({p.x, p.y, p.z}))
            appendText(out, tags::imagePosition, "DS", decimals({p.x, p.y, p.z}));
        const Vec3 r = geometry->rowDirection;
        const Vec3 d = geometry->columnDirection;
        // Row direction first, then column direction; an untilted axial image gives "1\0\0\0\1\0".
        if (allFinite({r.x, r.y, r.z, d.x, d.y, d.z}))
            appendText(out, tags::imageOrientation, "DS", decimals({r.x, r.y, r.z, d.x, d.y, d.z}));
    }
    // The frame of reference is written only as a UID a reader accepts.
    const bool framed = geometry && isValidUID(frameUID);
    if (framed)
        appendText(out, tags::frameOfReferenceUID, "UI", frameUID);
    // Unknown for a rendered image, and written empty as validators expect.
    appendText(out, tags::laterality, "CS", QString());
    // Goes with the frame of reference UID: both are written or neither is.
    if (framed)
        appendText(out, tags::positionReferenceIndicator, "LO", QString());
    // Comes last because its groups sort after those above, with Pixel Data at the very end.
    appendCapturedImage(out, image, frame, pixels);
    return out;
}
