/*
 * Turns the fields of a Slice into a DICOM file and, if asked, into a parsed frame. sliceBuilder
 * writes the elements, sliceFile wraps them in the slice's transfer syntax, and sliceFrame sends
 * those bytes through the real reader, each building on the one before. Empty optional fields
 * leave their element out altogether, which differs from an element with an empty value.
 */
#include "support/SliceFixture.h"

#include "dicom/DICOMReader.h"

#include <charconv>
#include <memory>

namespace dicomtest {

// std::to_chars ignores the locale and gives the shortest text that parses back to the same
// double, so 0.1 becomes "0.1".
std::string decimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// A backslash separates the values of a DICOM element, so 1 and 2.5 become "1\2.5".
std::string joined(std::initializer_list<double> values)
{
    std::string text;
    for (const double v : values) {
        if (!text.empty())
            text += '\\';
        text += decimal(v);
    }
    return text;
}

} // namespace

DatasetBuilder sliceBuilder(const Slice &s)
{
    DatasetBuilder b;
    // This is the CT Image Storage class, and it stays so even when the slice names another
    // modality.
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    if (!s.sop.empty())
        b.text(0x00080018, "UI", s.sop);
    b.text(0x00080060, "CS", s.modality);
    if (!s.description.empty())
        b.text(0x0008103E, "LO", s.description);
    if (!s.patientName.empty())
        b.text(0x00100010, "PN", s.patientName);
    if (!s.patientID.empty())
        b.text(0x00100020, "LO", s.patientID);
    if (!s.echo.empty())
        b.text(0x00180086, "IS", s.echo);
    b.text(0x0020000D, "UI", s.study);
    b.text(0x0020000E, "UI", s.series);
    b.text(0x00200032, "DS", joined({s.position.x, s.position.y, s.position.z}));
    const auto &o = s.orientation;
    b.text(0x00200037, "DS", joined({o[0], o[1], o[2], o[3], o[4], o[5]}));
    b.text(0x00200052, "UI", s.frameOfReference);
    if (!s.temporalPosition.empty())
        b.text(0x00200100, "IS", s.temporalPosition);
    s.writeGeometry(b);
    b.text(0x00280030, "DS", s.pixelSpacing);
    s.writeBitLayout(b);
    if (!s.intercept.empty())
        b.text(0x00281052, "DS", s.intercept);
    if (!s.slope.empty())
        b.text(0x00281053, "DS", s.slope);
    if (s.extra)
        s.extra(b);
    // Tested first, so noPixels wins over both the syntax and a compressed frame.
    if (s.noPixels)
        return b;

    // The second argument is in bytes: 16 bits give 2, 8 bits give 1.
    if (s.syntax == TransferSyntax::rle)
        b.encapsulatedPixels({encodeRLE(s.paddedSamples(), s.bits / 8)});
    else if (s.compressedFrame)
        b.encapsulatedPixels({*s.compressedFrame});
    else
        s.writeNativePixels(b);
    return b;
}

Bytes sliceFile(const Slice &slice)
{
    return buildFile(sliceBuilder(slice), slice.syntax);
}

ImageFrame sliceFrame(const Slice &slice)
{
    DICOMReader reader(shared(sliceFile(slice)));
    auto dataset = std::make_shared<const Dataset>(reader.parse());
    // With no frame in the list, at throws std::out_of_range.
    return ImageFrame::frames(dataset).at(0);
}

} // namespace dicomtest
