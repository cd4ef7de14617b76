#pragma once

// Single-frame image slices for tests of stack grouping and volume building:
// a few fields describe one slice, the DICOM builder writes it as a Part 10
// file, the reader parses it back and ImageFrame::frames places it.

#include "dicom/ImageFrame.h"
#include "support/DicomBuilder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dicomtest {

// The image pixel fields (photometric, columns, rows, bits, stored, high,
// isSigned, samples) are MonochromePixels'; samples are one frame's.
struct Slice : MonochromePixels {
    std::string modality = "CT";
    std::string study = "1.2.826.0.1.1";
    std::string series = "1.2.826.0.1.1.1";
    std::string frameOfReference = "1.2.826.0.1.1.9";
    std::string sop;         // SOP Instance UID; none when empty
    std::string description; // Series Description; none when empty
    std::string patientName; // none when empty
    std::string patientID;   // none when empty
    std::string echo;        // Echo Numbers; none when empty
    std::string temporalPosition; // Temporal Position Identifier; none when empty
    Vec3 position{};
    std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
    std::string pixelSpacing = "0.8\\0.5";
    std::string slope;     // Rescale Slope; none when empty
    std::string intercept; // Rescale Intercept; none when empty
    // With noPixels the file carries no Pixel Data at all, so any attempt to
    // decode it fails.
    bool noPixels = false;
    TransferSyntax syntax = TransferSyntax::explicitLE;
    // Encapsulated frame for a compressed syntax other than RLE (RLE is encoded here).
    std::optional<Bytes> compressedFrame;
    // More elements, written after the image header and before Pixel Data.
    std::function<void(DatasetBuilder &)> extra;
};

// The slice's header and pixel data as a data set builder.
DatasetBuilder sliceBuilder(const Slice &slice);
// The Part 10 file of a slice.
Bytes sliceFile(const Slice &slice);
// The slice written, read back and turned into its one frame.
ImageFrame sliceFrame(const Slice &slice);

// A decimal text that any locale reads the same.
std::string decimal(double value);

} // namespace dicomtest
