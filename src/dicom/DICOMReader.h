#pragma once

#include "dicom/Dataset.h"
#include "base/SharedBytes.h"
#include "dicom/TransferSyntax.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class RegularFile;

// Reads one DICOM Part 10 file (with or without preamble and meta group, any
// of the supported transfer syntaxes) into a Dataset. Values and single-fragment
// frames are views into the bytes read; only frames joined from several
// fragments and inflated bodies get buffers of their own. Every failure is an
// ImportError with a short fixed phrase. One reader per file, parsed once.
//
// A reader over bytes in memory sees them whole. A reader over a file reads
// it in pieces as the parse reaches them (a head of the file, then each value
// that does not fit in what was read), so no read costs more memory than the
// element being read and a file that ends in gigabytes of zeros costs what its
// header costs: parsing stops at the first element that cannot be one.
class DICOMReader
{
public:
    // Tag and the half-open byte range [begin, end) it occupies.
    using RangeCallback = std::function<void(Tag tag, std::size_t begin, std::size_t end)>;

    explicit DICOMReader(SharedBytes data);
    // The file as it was when opened; a file that shrinks while it is read
    // fails with "Cannot read file".
    explicit DICOMReader(std::shared_ptr<const RegularFile> file);
    // The same with the file's first bytes already read by the caller (see
    // readHead), so that a file whose head was looked at is not read twice.
    DICOMReader(std::shared_ptr<const RegularFile> file, SharedBytes head);
    // Called before the reader reads a piece of the file that ends at end
    // (exclusive); throws when the bytes cannot be had.
    using Fetch = std::function<void(std::size_t end)>;
    // A file still being written that will hold size bytes: each piece is
    // fetched before it is read, so the writer (an archive entry extracted
    // while it is judged) need go no further than the parse reads.
    DICOMReader(std::shared_ptr<const RegularFile> file, std::size_t size, Fetch fetch);

    // The first piece of the file this reader would read itself: readSize
    // bytes or the whole of a smaller file, fewer when it shrank meanwhile;
    // nullopt when the file cannot be read.
    static std::optional<SharedBytes> readHead(const RegularFile &file);

    // Every value's range within the input (not called for a deflated body).
    RangeCallback onValue;
    // Every element of the main data set, header included, within the bytes
    // being read (the inflated body for a deflated file).
    RangeCallback onTopLevelElement;
    // Ends the main data set at its Pixel Data element, whose value is
    // neither read nor checked beyond its length: what a catalogue needs.
    bool stopAtPixelData = false;
    // Leaves a native Pixel Data value of the main data set in the file
    // (Dataset::pixelSource) and keeps the other values in one buffer of
    // their own size: what a loader of many files needs, which decodes the
    // frames later and would otherwise hold every file's bytes until then.
    // Only for a reader over a file; a deflated body is read whole anyway.
    bool deferPixelData = false;
    std::size_t datasetStart = 0;
    std::size_t offset = 0;
    TransferSyntax syntax = TransferSyntax::explicitLE;

    Dataset parse();

    // The size of the input.
    std::size_t size() const { return size_; }
    std::uint16_t uint16(std::size_t p) const;
    std::uint32_t uint32(std::size_t p) const;
    Tag tag(std::size_t p) const;
    bool isExplicitVR() const { return syntax != TransferSyntax::implicitLE; }

    // Whether a file's first bytes can begin a file this reader reads: a
    // 128-byte preamble and "DICM", or, without them, an element of the meta
    // or an early group in either byte order. Anything else is refused from
    // its first bytes, so that a video or disk image of gigabytes is never
    // read whole or walked element by element. Fewer than 8 bytes cannot be
    // judged: they pass, and the reader names the fault.
    static bool mayBeginFile(std::span<const std::uint8_t> head);
    // How many first bytes mayBeginFile looks at.
    static constexpr std::size_t headSize = 132;

    static constexpr std::size_t maxInflatedSize = std::size_t(1) << 30;
    // Raw inflate of a deflated body, refusing output beyond `limit` bytes.
    static SharedBytes inflateDataset(std::span<const std::uint8_t> bytes,
                                      std::size_t limit = maxInflatedSize);

    // How much of a file one read takes at least.
    static constexpr std::size_t readSize = std::size_t(1) << 16;

private:
    std::shared_ptr<const RegularFile> file_;
    std::size_t size_ = 0;
    Fetch fetch_;
    // The bytes in memory: the whole input, or the piece of the file read last.
    mutable SharedBytes window_;
    mutable std::size_t windowStart_ = 0;
    bool stopped_ = false;

    // The bytes [p, p + n) of the input, which must lie inside it.
    const std::uint8_t *bytesAt(std::size_t p, std::size_t n) const;
    SharedBytes slice(std::size_t p, std::size_t n) const;
    void readWindow(std::size_t p, std::size_t n) const;

    Dataset readDataset(std::size_t end, std::optional<Tag> delimiter, bool bounded, int depth);
    void readElement(Dataset &dataset, std::size_t end, int depth);
    void readSequence(Dataset &dataset, Tag sequenceTag, std::size_t valueStart,
                      std::optional<std::size_t> length, std::size_t end, int depth);
    std::vector<SharedBytes> readEncapsulatedFrames(Dataset &dataset, std::size_t end);
    bool defersPixelValue(Tag tag, int depth, const std::optional<std::size_t> &length) const;
};
