#pragma once

#include "base/SharedBytes.h"
#include "dicom/Tags.h"
#include "dicom/TransferSyntax.h"
#include "platform/RegularFile.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// A native Pixel Data value left in its file by the reader: read a frame at
// a time when the frames are decoded, into memory of the decoder's own, so
// that a stack of files never holds all its pixel bytes at once.
struct PixelSource {
    RegularFile::Reference file;
    std::uint64_t offset = 0; // of the value in the file
    std::size_t length = 0;   // of the value

    // Bytes [first, first + count) of the value. Throws ImportError "<file
    // name> · Cannot read file" when the file is gone, has changed or is shorter.
    void read(std::uint8_t *into, std::size_t first, std::size_t count) const;
};

// One parsed data set. Values are views into the file's buffer: copying a
// data set copies the maps, never the bytes.
struct Dataset {
    TransferSyntax syntax = TransferSyntax::explicitLE;
    QString pixelVR;
    std::set<Tag> utf8Overrides;
    std::vector<SharedBytes> compressedFrames;
    std::map<Tag, SharedBytes> values;
    std::map<Tag, std::vector<Dataset>> items;
    // Native pixel data still in the file, in place of values[pixelData].
    std::optional<PixelSource> pixelSource;

    // Text of a value, Latin-1 (UTF-8 for tags in utf8Overrides), trimmed of
    // white space and control characters at both ends; "" when absent.
    QString string(Tag tag) const;
    std::vector<float> floats(Tag tag) const;
    std::optional<float> floatValue(Tag tag) const; // the first of floats(tag)
    std::vector<std::uint16_t> uint16s(Tag tag) const;
    std::optional<std::uint16_t> uint16(Tag tag) const; // the first of uint16s(tag)

    // Number of Frames, 1 when absent; throws ImportError outside 1...2048.
    int frameCount() const;

    // Raw stored samples of one frame, row by row; throws ImportError.
    std::vector<std::uint32_t> decodeFrame(int index, int columns, int rows, int bitsAllocated,
                                           int bitsStored) const;
    // The same into a buffer the caller keeps from frame to frame, so that
    // decoding a stack does not allocate and fault in a fresh one per frame.
    void decodeFrame(int index, int columns, int rows, int bitsAllocated, int bitsStored,
                     std::vector<std::uint32_t> &samples) const;
    // The bytes of one native frame of 16-bit samples in little-endian order,
    // checked as decodeFrame checks them (and failing with its messages):
    // in the data set, or read into `buffer`, which the caller keeps from
    // frame to frame. Null for a frame stored any other way, which only
    // decodeFrame reads. Saves a stack of plain CT or MR slices a copy and a
    // wider buffer per slice.
    const std::uint8_t *nativeWords(int index, int columns, int rows, int bitsAllocated,
                                    std::vector<std::uint8_t> &buffer) const;

private:
    // Where a native frame lies in the pixel stream, after its checks.
    struct NativeFrame {
        const std::uint8_t *inMemory = nullptr; // the stream, when it is in memory
        std::size_t base = 0;
        std::size_t frameBytes = 0;
        std::size_t length = 0; // of the stream
        bool swapWords = false;
    };
    NativeFrame nativeFrame(int index, int columns, int rows, int bitsAllocated) const;
};

// The text without white space and control or format characters at both ends,
// the trimming every DICOM text value gets.
QString trimmedValueText(const QString &text);

// The first item of a sequence of the data set; null when the data set is
// null or the sequence is absent or empty.
const Dataset *firstSequenceItem(const Dataset *dataset, Tag sequence);
