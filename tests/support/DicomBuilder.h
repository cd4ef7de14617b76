#pragma once

// Writes DICOM data sets and Part 10 files in memory for tests and benchmarks:
// any of the native syntaxes, deflated bodies, sequences of defined and
// undefined length, native and encapsulated pixel data. Elements are written
// in the order they are added, so a test can also build files that break the
// rules.

#include "dicom/Dataset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dicomtest {

using Bytes = std::vector<std::uint8_t>;

enum class Length { defined, undefined };

class DatasetBuilder
{
public:
    // A text value, padded to even length (UI with NUL, every other VR with a space).
    DatasetBuilder &text(Tag tag, const std::string &vr, const std::string &value);
    DatasetBuilder &us(Tag tag, std::vector<std::uint16_t> values);
    DatasetBuilder &ss(Tag tag, std::vector<std::int16_t> values);
    DatasetBuilder &ul(Tag tag, std::vector<std::uint32_t> values);
    DatasetBuilder &fl(Tag tag, std::vector<float> values);
    DatasetBuilder &fd(Tag tag, std::vector<double> values);
    // Raw value bytes; wordSize says how big-endian files swap them (1: never).
    DatasetBuilder &raw(Tag tag, const std::string &vr, Bytes value, int wordSize = 1);
    // An element whose header announces an undefined length, followed by the given bytes.
    DatasetBuilder &undefinedRaw(Tag tag, const std::string &vr, Bytes value);
    DatasetBuilder &sequence(Tag tag, std::vector<DatasetBuilder> items,
                             Length sequenceLength = Length::defined,
                             Length itemLength = Length::defined);
    // A sequence written with VR "UN" in explicit files; its items are always
    // encoded in implicit VR little endian.
    DatasetBuilder &unSequence(Tag tag, std::vector<DatasetBuilder> items, Length length);

    // Native Pixel Data with VR "OW" (swapped per 16-bit word in big endian) or "OB".
    DatasetBuilder &nativePixels(Bytes bytes, const std::string &vr = "OW");
    // Encapsulated Pixel Data. With basicOffsets empty the offset table is empty;
    // extendedOffsets, when given, adds an Extended Offset Table element first.
    DatasetBuilder &encapsulatedPixels(std::vector<Bytes> fragments,
                                       std::vector<std::uint32_t> basicOffsets = {},
                                       std::optional<std::vector<std::uint64_t>> extendedOffsets = {});
    // Bytes appended verbatim after the last element.
    DatasetBuilder &trailing(Bytes bytes);

    Bytes encode(TransferSyntax syntax) const;

private:
    struct Element {
        Tag tag = 0;
        std::string vr;
        Bytes value;
        int wordSize = 1;
        bool undefined = false;
        std::vector<DatasetBuilder> items;
        Length itemLength = Length::defined;
        bool isSequence = false;
        bool implicitItems = false;
        bool isEncapsulated = false;
        std::vector<Bytes> fragments;
        std::vector<std::uint32_t> basicOffsets;
        bool verbatim = false;
    };
    std::vector<Element> elements_;

    void encodeElement(const Element &element, TransferSyntax syntax, Bytes &out) const;
};

struct FileOptions {
    bool preamble = true;
    bool meta = true;
    // Written as (0002,0010) in place of the syntax's UID when given.
    std::optional<std::string> transferSyntaxUID;
    bool omitTransferSyntax = false;
};

// A Part 10 file: optional preamble and "DICM", optional meta group, then the
// body in the syntax (raw-deflated for the deflated syntax).
Bytes buildFile(const DatasetBuilder &dataset, TransferSyntax syntax, FileOptions options = {});

// Samples packed little endian, bytesPerSample bytes each.
Bytes packSamples(const std::vector<std::uint32_t> &samples, int bytesPerSample);

// Raw deflate (window bits -15) for deflated bodies.
Bytes deflate(const Bytes &bytes);

// Offsets of each frame's first fragment relative to the first fragment, for basic tables.
std::vector<std::uint32_t> fragmentOffsets(const std::vector<Bytes> &fragments);

// The DICOM RLE encoding of one frame (one segment per byte of a sample, most
// significant first), literal runs only.
Bytes encodeRLE(const std::vector<std::uint32_t> &samples, int bytesPerSample);

// The stored samples of a monochrome image, one sample per pixel, and the
// image pixel elements that describe them.
struct MonochromePixels {
    std::string photometric = "MONOCHROME2";
    int columns = 2;
    int rows = 2;
    int bits = 16;
    int stored = 16;
    int high = 15;
    bool isSigned = false;
    // Samples as stored, frame after frame; zeros for what is not given.
    std::vector<std::uint32_t> samples;

    // (0028,0002) to (0028,0011): one sample per pixel, the photometric
    // interpretation, the number of frames unless it is 1, rows, columns.
    void writeGeometry(DatasetBuilder &builder, int frames = 1) const;
    // (0028,0100) to (0028,0103): bits allocated, stored, high bit, sign.
    void writeBitLayout(DatasetBuilder &builder) const;
    // The samples, then zeros up to columns × rows × frames.
    std::vector<std::uint32_t> paddedSamples(int frames = 1) const;
    // Native Pixel Data of the padded samples, bits / 8 bytes each, VR "OB"
    // for 8 bits and "OW" otherwise.
    void writeNativePixels(DatasetBuilder &builder, int frames = 1) const;
};

// A reasonable image header: modality, sizes, bit layout, monochrome; pixel
// data left to the caller.
DatasetBuilder imageHeader(int columns, int rows, int bitsAllocated, int bitsStored,
                           bool isSigned = false, int frames = 1);

SharedBytes shared(const Bytes &bytes);

} // namespace dicomtest
