#pragma once

// Small projection images for the reference-capture tests: a monochrome
// header with the given bit layout and frames, written as a Part 10 file and
// read back, so the decoder sees what it would see from disk.

#include "dicom/DICOMReader.h"
#include "support/DicomBuilder.h"

#include <functional>
#include <string>
#include <vector>

namespace capturetest {

using dicomtest::DatasetBuilder;

// The image pixel fields (photometric, columns, rows, bits, stored, high,
// isSigned, samples) are MonochromePixels'.
struct Image : dicomtest::MonochromePixels {
    std::string modality = "NM";
    std::string imageType = "ORIGINAL\\PRIMARY\\STATIC";
    std::string series = "1.2.826.0.1.7";
    std::string sop = "1.2.826.0.1.7.1";
    int frames = 1;
    // More elements, kept near their groups: (0018) and (0020); (0028,1050)
    // and up; (0054).
    std::function<void(DatasetBuilder &)> acquisition;
    std::function<void(DatasetBuilder &)> display;
    std::function<void(DatasetBuilder &)> nuclear;
    // Encapsulated frames in place of the native samples.
    std::vector<dicomtest::Bytes> fragments;
};

inline DatasetBuilder imageBuilder(const Image &image)
{
    DatasetBuilder b;
    b.text(0x00080008, "CS", image.imageType);
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.20");
    b.text(0x00080018, "UI", image.sop);
    b.text(0x00080060, "CS", image.modality);
    b.text(0x0008103E, "LO", "Planar bone");
    if (image.acquisition)
        image.acquisition(b);
    b.text(0x0020000D, "UI", "1.2.826.0.1");
    b.text(0x0020000E, "UI", image.series);
    b.text(0x00200013, "IS", "4");
    image.writeGeometry(b, image.frames);
    image.writeBitLayout(b);
    if (image.display)
        image.display(b);
    if (image.nuclear)
        image.nuclear(b);
    if (!image.fragments.empty()) {
        b.encapsulatedPixels(image.fragments, dicomtest::fragmentOffsets(image.fragments));
        return b;
    }
    image.writeNativePixels(b, image.frames);
    return b;
}

inline Dataset parsed(const DatasetBuilder &builder, TransferSyntax syntax = TransferSyntax::explicitLE)
{
    return DICOMReader(dicomtest::shared(dicomtest::buildFile(builder, syntax))).parse();
}

inline Dataset imageDataset(const Image &image)
{
    return parsed(imageBuilder(image));
}

} // namespace capturetest
