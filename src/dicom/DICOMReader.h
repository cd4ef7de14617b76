#pragma once

#include "dicom/Dataset.h"
#include "base/SharedBytes.h"
#include "dicom/TransferSyntax.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Reads one DICOM Part 10 file (with or without preamble and meta group, any
// of the supported transfer syntaxes) into a Dataset. Values and single-fragment
// frames are views into `data`; only frames joined from several fragments and
// inflated bodies get buffers of their own. Every failure is an ImportError
// with a short fixed phrase. One reader per file, parsed once.
class DICOMReader
{
public:
    // Tag and the half-open byte range [begin, end) it occupies.
    using RangeCallback = std::function<void(Tag tag, std::size_t begin, std::size_t end)>;

    explicit DICOMReader(SharedBytes data);

    SharedBytes data;
    // Every value's range within `data` (not called for a deflated body).
    RangeCallback onValue;
    // Every element of the main data set, header included, within the bytes
    // being read (the inflated body for a deflated file).
    RangeCallback onTopLevelElement;
    std::size_t datasetStart = 0;
    std::size_t offset = 0;
    TransferSyntax syntax = TransferSyntax::explicitLE;

    Dataset parse();

    std::uint16_t uint16(std::size_t p) const;
    std::uint32_t uint32(std::size_t p) const;
    Tag tag(std::size_t p) const;
    bool isExplicitVR() const { return syntax != TransferSyntax::implicitLE; }

    static constexpr std::size_t maxInflatedSize = std::size_t(1) << 30;
    // Raw inflate of a deflated body, refusing output beyond `limit` bytes.
    static SharedBytes inflateDataset(std::span<const std::uint8_t> bytes,
                                      std::size_t limit = maxInflatedSize);

private:
    Dataset readDataset(std::size_t end, std::optional<Tag> delimiter, bool bounded, int depth);
    void readElement(Dataset &dataset, std::size_t end, int depth);
    void readSequence(Dataset &dataset, Tag sequenceTag, std::size_t valueStart,
                      std::optional<std::size_t> length, std::size_t end, int depth);
    std::vector<SharedBytes> readEncapsulatedFrames(Dataset &dataset, std::size_t end);
};
