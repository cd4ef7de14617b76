#pragma once

#include "base/SharedBytes.h"
#include "dicom/Tags.h"
#include "dicom/TransferSyntax.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// One parsed data set. Values are views into the file's buffer: copying a
// data set copies the maps, never the bytes.
struct Dataset {
    TransferSyntax syntax = TransferSyntax::explicitLE;
    QString pixelVR;
    std::set<Tag> utf8Overrides;
    std::vector<SharedBytes> compressedFrames;
    std::map<Tag, SharedBytes> values;
    std::map<Tag, std::vector<Dataset>> items;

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
};

// The text without white space and control or format characters at both ends,
// the trimming every DICOM text value gets.
QString trimmedValueText(const QString &text);

// The first item of a sequence of the data set; null when the data set is
// null or the sequence is absent or empty.
const Dataset *firstSequenceItem(const Dataset *dataset, Tag sequence);
