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

struct Image {
    std::string modality = "NM";
    std::string imageType = "ORIGINAL\\PRIMARY\\STATIC";
    std::string photometric = "MONOCHROME2";
    std::string series = "1.2.826.0.1.7";
    std::string sop = "1.2.826.0.1.7.1";
    int columns = 2;
    int rows = 2;
    int bits = 16;
    int stored = 16;
    int high = 15;
    bool isSigned = false;
    // Samples as stored, frame after frame; zeros for what is not given.
    std::vector<std::uint32_t> samples;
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
    b.us(0x00280002, {1});
    b.text(0x00280004, "CS", image.photometric);
    if (image.frames != 1)
        b.text(0x00280008, "IS", std::to_string(image.frames));
    b.us(0x00280010, {std::uint16_t(image.rows)});
    b.us(0x00280011, {std::uint16_t(image.columns)});
    b.us(0x00280100, {std::uint16_t(image.bits)});
    b.us(0x00280101, {std::uint16_t(image.stored)});
    b.us(0x00280102, {std::uint16_t(image.high)});
    b.us(0x00280103, {std::uint16_t(image.isSigned ? 1 : 0)});
    if (image.display)
        image.display(b);
    if (image.nuclear)
        image.nuclear(b);
    if (!image.fragments.empty()) {
        b.encapsulatedPixels(image.fragments, dicomtest::fragmentOffsets(image.fragments));
        return b;
    }
    std::vector<std::uint32_t> samples = image.samples;
    samples.resize(std::size_t(image.columns * image.rows * image.frames), 0);
    b.nativePixels(dicomtest::packSamples(samples, image.bits / 8), image.bits == 8 ? "OB" : "OW");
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
