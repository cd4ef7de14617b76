/*
 * Parses a DICOM stream, held in memory or read from a file piece by piece, into a Dataset of
 * values, sequence items and compressed frames. parse settles the transfer syntax and calls
 * readDataset, which loops over readElement; that hands sequences to readSequence, which calls
 * readDataset again for the items. These methods share the cursor offset, which moves past what
 * has been consumed, and the current encoding in syntax. They reach the input through bytesAt and
 * slice, which move a window over the file as needed. Malformed input ends the parse with an
 * ImportError.
 */
#include "dicom/DICOMReader.h"

#include "dicom/Tags.h"
#include "base/ImportError.h"
#include "platform/RegularFile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The length DICOM writes when an element or item runs up to a delimiter instead of giving a byte
// count.
constexpr std::uint32_t undefinedLength = 0xFFFFFFFF;
// Bounds the recursion of readDataset and readSequence. The top level has depth 0 and a nested
// item one more than its parent, so depth 31 is still read and 32 is refused.
constexpr int maxDepth = 31;

// Explicit VRs with 2 reserved bytes and a 32-bit length (12-byte header).
constexpr std::array<std::string_view, 13> longLengthVRs{"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                         "SV", "UC", "UN", "UR", "UT", "UV"};

// Sequences whose items the frame geometry, tracer and NM code read.
constexpr std::array<Tag, 13> keptSequenceTags{
    tags::phaseInformation,
    tags::viewCode,
    tags::radionuclideCode,
    tags::radiopharmaceuticalCode,
    tags::radiopharmaceuticalInformation,
    tags::detectorInformation,
    tags::sharedGroups,
    tags::perFrameGroups,
    tags::planePosition,
    tags::planeOrientation,
    tags::pixelMeasures,
    tags::pixelValueTransformation,
    tags::frameContent,
};

bool isKeptSequence(Tag tag)
{
    return std::find(keptSequenceTags.begin(), keptSequenceTags.end(), tag) != keptSequenceTags.end();
}

bool isLongLengthVR(std::string_view vr)
{
    return std::find(longLengthVRs.begin(), longLengthVRs.end(), vr) != longLengthVRs.end();
}

[[noreturn]] void fail(const char *message)
{
    throw ImportError(QString::fromLatin1(message));
}

std::uint32_t littleEndian32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t littleEndian64(const std::uint8_t *p)
{
    return std::uint64_t(littleEndian32(p)) | std::uint64_t(littleEndian32(p + 4)) << 32;
}

// Tag as implicit VR little endian stores it, whatever the file's order.
Tag littleEndianTag(const std::uint8_t *p)
{
    // The group comes first, then the element, with the low byte leading in both: FE FF 00 E0
    // gives 0xFFFEE000.
    return Tag(p[0] | p[1] << 8) << 16 | Tag(p[2] | p[3] << 8);
}

bool isCapitalLetter(std::uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

bool endsWith(const SharedBytes &bytes, std::initializer_list<std::uint8_t> suffix)
{
    if (bytes.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), bytes.end() - suffix.size());
}

bool equals(const SharedBytes &bytes, std::initializer_list<std::uint8_t> expected)
{
    return bytes.size() == expected.size() && std::equal(expected.begin(), expected.end(), bytes.begin());
}

// Restores the reader's byte order when a sequence read in another encoding ends.
class SyntaxScope
{
public:
    SyntaxScope(TransferSyntax &syntax, TransferSyntax inScope) : syntax_(syntax), saved_(syntax)
    {
        syntax_ = inScope;
    }
    // Runs when a parse error is thrown as well, so the outer encoding is restored on that path
    // too.
    ~SyntaxScope() { syntax_ = saved_; }
    SyntaxScope(const SyntaxScope &) = delete;
    SyntaxScope &operator=(const SyntaxScope &) = delete;

private:
    TransferSyntax &syntax_;
    TransferSyntax saved_;
};

struct Fragment {
    std::uint64_t offset; // from the first fragment's item header
    SharedBytes bytes;
};

// Turns byte offsets into fragment indexes. Offsets include the 8-byte item headers: when the
// first fragment has 100 bytes, the second starts at 108, and the table {0, 108} gives {0, 1}. An
// entry that matches no fragment is left out, which the caller notices because there are then
// fewer starts than frames.
std::vector<std::size_t> frameStartsFromTable(const std::vector<Fragment> &fragments,
                                              const std::vector<std::uint64_t> &table)
{
    std::vector<std::size_t> starts;
    for (const auto entry : table) {
        const auto found = std::find_if(fragments.begin(), fragments.end(),
                                        [entry](const Fragment &f) { return f.offset == entry; });
        if (found != fragments.end())
            starts.push_back(std::size_t(found - fragments.begin()));
    }
    return starts;
}

// Without an offset table, frames of JPEG-family streams are told apart by
// the end-of-image marker closing a fragment. Some writers split the marker
// itself across two fragments, or pad the last fragment with a zero byte.
std::vector<std::size_t> frameStartsAtEndOfImage(const std::vector<Fragment> &fragments)
{
    std::vector<std::size_t> starts{0};
    // The last fragment is not examined, because no frame can start after it. If the first and
    // third of four fragments end in the marker, the result is {0, 1, 3}.
    for (std::size_t i = 0; i + 1 < fragments.size(); ++i) {
        const SharedBytes &fragment = fragments[i].bytes;
        bool endsFrame = endsWith(fragment, {0xFF, 0xD9}) || endsWith(fragment, {0xFF, 0xD9, 0x00});
        // A fragment that is nothing but the second half of the marker counts only if the one
        // before it ended in 0xFF.
        if (!endsFrame && fragment.size() < 3 && i > 0 && endsWith(fragments[i - 1].bytes, {0xFF}))
            endsFrame = equals(fragment, {0xD9}) || equals(fragment, {0xD9, 0x00});
        if (endsFrame)
            starts.push_back(i + 1);
    }
    return starts;
}

SharedBytes joinFragments(const std::vector<Fragment> &fragments, std::size_t first, std::size_t last)
{
    // A frame in a single fragment shares that fragment's bytes without a copy. The range excludes
    // last.
    if (last - first == 1)
        return fragments[first].bytes;
    std::size_t total = 0;
    for (std::size_t i = first; i < last; ++i)
        total += fragments[i].bytes.size();
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    for (std::size_t i = first; i < last; ++i)
        joined.insert(joined.end(), fragments[i].bytes.begin(), fragments[i].bytes.end());
    return SharedBytes::adopt(std::move(joined));
}

// A buffer that a read or a copy fills at once: zero-filling it first would
// only cost a pass over memory that is overwritten. Only the bytes written
// are ever looked at.
std::shared_ptr<std::uint8_t[]> uninitialisedBytes(std::size_t length)
{
    return std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(length, 1)]);
}

// The total length of the values of a data set and its items.
std::size_t valueBytes(const Dataset &dataset)
{
    std::size_t total = 0;
    for (const auto &[tag, value] : dataset.values)
        total += value.size();
    for (const auto &[tag, items] : dataset.items)
        for (const Dataset &item : items)
            total += valueBytes(item);
    return total;
}

// Moves every value into `buffer` from `used` on and points it there.
void moveValuesInto(Dataset &dataset, const std::shared_ptr<std::uint8_t[]> &buffer, std::size_t &used)
{
    for (auto &[tag, value] : dataset.values) {
        // An empty value may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!value.empty())
            std::memcpy(buffer.get() + used, value.data(), value.size());
        // Must follow the copy: assigning drops the old reference, which may be the last one to
        // the source bytes.
        value = SharedBytes(buffer, buffer.get() + used, value.size());
        used += value.size();
    }
    for (auto &[tag, items] : dataset.items)
        for (Dataset &item : items)
            moveValuesInto(item, buffer, used);
}

// The values of a data set in one buffer of their own size, so that the
// pieces of the file they were read from can go.
void compactValues(Dataset &dataset)
{
    // valueBytes and moveValuesInto have to visit the same values, or the copies would overrun the
    // buffer. Compressed frames are not among them and keep pointing to the pieces they were read
    // from.
    const std::shared_ptr<std::uint8_t[]> buffer = uninitialisedBytes(valueBytes(dataset));
    std::size_t used = 0;
    moveValuesInto(dataset, buffer, used);
}

} // namespace

// The whole input is the window. With no file behind it, a request outside the window fails in
// readWindow.
DICOMReader::DICOMReader(SharedBytes data) : size_(data.size()), window_(std::move(data)) {}

DICOMReader::DICOMReader(std::shared_ptr<const RegularFile> file)
    : file_(std::move(file)), size_(std::size_t(file_->size()))
{
}

// head must be the beginning of the same file, as readHead returns it; it becomes the first window
// and saves reading those bytes again.
DICOMReader::DICOMReader(std::shared_ptr<const RegularFile> file, SharedBytes head)
    : file_(std::move(file)), size_(std::size_t(file_->size())), window_(std::move(head))
{
}

// The size comes from the caller here, not from the file. readWindow calls fetch with the end
// position of a range before it reads that range.
DICOMReader::DICOMReader(std::shared_ptr<const RegularFile> file, std::size_t size, Fetch fetch)
    : file_(std::move(file)), size_(size), fetch_(std::move(fetch))
{
}

std::optional<SharedBytes> DICOMReader::readHead(const RegularFile &file)
{
    const std::size_t length = std::size_t(std::min<std::uint64_t>(readSize, file.size()));
    std::shared_ptr<std::uint8_t[]> bytes = uninitialisedBytes(length);
    // A short read is accepted, and the result is then as long as what was read. Only a negative
    // count yields nothing.
    const ssize_t got = file.readAt(bytes.get(), length, 0);
    if (got < 0)
        return std::nullopt;
    // Taken before the move below, which leaves the shared pointer empty.
    const std::uint8_t *data = bytes.get();
    return SharedBytes(std::move(bytes), data, std::size_t(got));
}

// Returns a pointer to at least n bytes at position p. It points into the current window, which a
// later call may replace, so it is meant for immediate use; slice is the way to keep bytes.
const std::uint8_t *DICOMReader::bytesAt(std::size_t p, std::size_t n) const
{
    // The order of the tests matters: each one rules out the unsigned wrap-around that the
    // subtraction in the next would suffer.
    if (p < windowStart_ || p - windowStart_ > window_.size() || n > window_.size() - (p - windowStart_))
        readWindow(p, n);
    return window_.data() + (p - windowStart_);
}

SharedBytes DICOMReader::slice(std::size_t p, std::size_t n) const
{
    bytesAt(p, n);
    return window_.slice(p - windowStart_, n);
}

// Reads the piece of the file that starts at p and holds at least n bytes:
// a head of readSize bytes for the element headers and small values that
// follow, or exactly one value that is larger. Pieces read before stay alive
// as long as values refer to them.
void DICOMReader::readWindow(std::size_t p, std::size_t n) const
{
    if (!file_ || p > size_ || n > size_ - p)
        fail("Cannot read file"); // a caller read outside the input it checked against
    // At least readSize bytes are read so that many small elements share one read, but no more
    // than the input still holds.
    const std::size_t length = std::min(std::max(n, readSize), size_ - p);
    std::shared_ptr<std::uint8_t[]> bytes;
    try {
        bytes = uninitialisedBytes(length);
    } catch (const std::bad_alloc &) {
        fail("Not enough memory to read file");
    }
    if (fetch_)
        fetch_(p + length);
    // Fewer bytes than the file had when it was opened: it shrank meanwhile.
    if (file_->readAt(bytes.get(), length, p) != ssize_t(length))
        fail("Cannot read file");
    const std::uint8_t *data = bytes.get();
    window_ = SharedBytes(std::move(bytes), data, length);
    windowStart_ = p;
}

std::uint16_t DICOMReader::uint16(std::size_t p) const
{
    const std::uint8_t *b = bytesAt(p, 2);
    if (syntax == TransferSyntax::bigEndian)
        return std::uint16_t(b[0] << 8 | b[1]);
    return std::uint16_t(b[1] << 8 | b[0]);
}

// Built from two 16-bit reads that already follow the byte order, so only the halves need
// arranging. The value 256 is 00 01 00 00 in little endian, where the first half is 256, and 00 00
// 01 00 in big endian, where the second is.
std::uint32_t DICOMReader::uint32(std::size_t p) const
{
    const std::uint32_t first = uint16(p);
    const std::uint32_t second = uint16(p + 2);
    if (syntax == TransferSyntax::bigEndian)
        return first << 16 | second;
    return second << 16 | first;
}

// A cheap test on the first bytes, before a full parse. Fewer than 8 bytes are too few to judge
// and pass. Without the "DICM" mark the first group number must be even and from 0x0002 to 0x0010
// in either byte order, so both 08 00 and 00 08 pass.
bool DICOMReader::mayBeginFile(std::span<const std::uint8_t> head)
{
    if (head.size() < 8)
        return true;
    if (head.size() >= headSize && std::memcmp(head.data() + 128, "DICM", 4) == 0)
        return true;
    const auto plausibleGroup = [](unsigned group) { return group >= 0x0002 && group <= 0x0010 && group % 2 == 0; };
    return plausibleGroup(head[0] | unsigned(head[1]) << 8) || plausibleGroup(unsigned(head[0]) << 8 | head[1]);
}

Tag DICOMReader::tag(std::size_t p) const
{
    // Not a single uint32, because the group precedes the element in both byte orders.
    // Little-endian 08 00 05 00 is (0008,0005), which uint32 would return as 0x00050008.
    return Tag(uint16(p)) << 16 | uint16(p + 2);
}

Dataset DICOMReader::parse()
{
    const std::size_t size = size_;
    if (size < 8)
        fail("Empty or truncated file");

    const bool hasPrefix = size >= 132 && std::memcmp(bytesAt(128, 4), "DICM", 4) == 0;
    offset = hasPrefix ? 132 : 0;

    // The meta elements are read before syntax is set from the file. They serve to find the
    // transfer syntax and are not part of the returned data set.
    Dataset meta;
    while (size - offset >= 8 && uint16(offset) == 0x0002)
        readElement(meta, size, 0);

    const QString uid = meta.string(tags::transferSyntaxUID);
    std::optional<TransferSyntax> found = fromRawValue<TransferSyntax>(uid);
    if (!found) {
        // Guessing is reserved for input with neither prefix nor UID. A UID that is not
        // recognised, or a prefixed file without one, is refused.
        if (!uid.isEmpty() || hasPrefix || size - offset < 8)
            throw ImportError(QStringLiteral("Unsupported transfer syntax ") + uid);
        // No meta group: guess from the first element header. Two capital
        // letters where an explicit VR would stand mean explicit VR; then a
        // zero first byte with a non-zero second means a big-endian group.
        const std::uint8_t *header = bytesAt(offset, 6);
        if (isCapitalLetter(header[4]) && isCapitalLetter(header[5]))
            found = header[0] == 0 && header[1] != 0 ? TransferSyntax::bigEndian : TransferSyntax::explicitLE;
        else
            found = TransferSyntax::implicitLE;
    }
    syntax = *found;
    datasetStart = offset;

    if (syntax == TransferSyntax::deflated) {
        // The rest of the input is inflated as a whole and read by a second reader in memory.
        // Positions passed to onTopLevelElement therefore count from the start of the inflated
        // bytes, not of the file.
        const SharedBytes inflated = inflateDataset(slice(offset, size - offset).span());
        DICOMReader body(inflated);
        body.onTopLevelElement = onTopLevelElement;
        body.stopAtPixelData = stopAtPixelData;
        return body.readDataset(inflated.size(), std::nullopt, true, 0);
    }
    Dataset dataset = readDataset(size, std::nullopt, true, 0);
    // A header read without its pixel data holds no piece of the file
    // either: its values alone are small, the piece they came from (pixel
    // bytes and all) need not be held as long as they are.
    if ((deferPixelData || stopAtPixelData) && file_) {
        try {
            compactValues(dataset);
        } catch (const std::bad_alloc &) {
            fail("Not enough memory to read file");
        }
        // The window would otherwise keep the last piece of the file alive as long as this reader
        // exists.
        window_ = SharedBytes();
    }
    return dataset;
}

bool DICOMReader::defersPixelValue(Tag tag, int depth, const std::optional<std::size_t> &length) const
{
    // Deferring leaves the value in the file and records only its position and length. That takes
    // a file to return to and a native top-level value of known length; compressed pixel data has
    // to be walked to find its fragments.
    return deferPixelData && file_ && depth == 0 && tag == tags::pixelData && length && !isEncapsulated(syntax);
}

// Reads elements up to end. A bounded data set must finish exactly there; an unbounded one must
// meet its delimiter first, and end is then merely the limit of what encloses it. Input that ends
// inside an element header is an error.
Dataset DICOMReader::readDataset(std::size_t end, std::optional<Tag> delimiter, bool bounded, int depth)
{
    if (depth > maxDepth)
        fail("Excessive sequence nesting");
    Dataset dataset;
    dataset.syntax = syntax;
    while (offset < end) {
        if (end - offset < 8)
            fail("Truncated element");
        if (!bounded && delimiter && tag(offset) == *delimiter && uint32(offset + 4) == 0) {
            offset += 8;
            return dataset;
        }
        const std::size_t elementStart = offset;
        const Tag elementTag = tag(offset);
        readElement(dataset, end, depth);
        // Comes before the callback, so stopping at the pixel data reports no end position for an
        // element that was not read to its end.
        if (stopped_)
            return dataset;
        if (depth == 0 && onTopLevelElement)
            onTopLevelElement(elementTag, elementStart, offset);
    }
    if (!bounded)
        fail("Missing item delimiter");
    return dataset;
}

void DICOMReader::readElement(Dataset &dataset, std::size_t end, int depth)
{
    const std::size_t p = offset;
    const Tag elementTag = tag(p);
    if (elementTag >> 16 == 0xFFFE)
        fail("Unexpected delimiter");
    // A zero tag or a VR that is no two capital letters is no element: the
    // data set has ended in padding or garbage (often gigabytes of zeros), so
    // reading on eight bytes at a time would only cost time.
    if (elementTag == 0)
        fail("Invalid element");

    std::string_view vr;
    std::size_t headerLength = 8;
    if (isExplicitVR()) {
        const std::uint8_t *header = bytesAt(p, 6);
        if (!isCapitalLetter(header[4]) || !isCapitalLetter(header[5]))
            fail("Invalid element");
        vr = std::string_view(reinterpret_cast<const char *>(header + 4), 2);
        if (isLongLengthVR(vr))
            headerLength = 12;
    }
    // Compared by subtraction, as p + headerLength could pass the end. The same form guards the
    // value length below.
    if (headerLength > end - p)
        fail("Truncated header");

    // Implicit VR has a 32-bit length at byte 4. Explicit VR has a 16-bit one at byte 6, or for
    // the long VRs a 32-bit one at byte 8, after two reserved bytes.
    std::uint32_t rawLength = 0;
    if (!isExplicitVR())
        rawLength = uint32(p + 4);
    else if (headerLength == 12)
        rawLength = uint32(p + 8);
    else
        rawLength = uint16(p + 6);
    const std::size_t v = p + headerLength;
    offset = v;

    std::optional<std::size_t> length;
    if (rawLength != undefinedLength) {
        if (rawLength > end - v)
            fail("Truncated value");
        length = rawLength;
    }

    if (elementTag == tags::pixelData) {
        dataset.pixelVR = QString::fromUtf8(vr.data(), qsizetype(vr.size()));
        // Compressed pixel data must have an undefined length and native pixel data a defined one;
        // the two other combinations are refused.
        if (isEncapsulated(syntax) == length.has_value())
            fail("Pixel data conflicts with transfer syntax");
        if (stopAtPixelData && depth == 0) {
            stopped_ = true;
            return;
        }
        if (isEncapsulated(syntax)) {
            dataset.compressedFrames = readEncapsulatedFrames(dataset, end);
            return;
        }
    }

    // Besides the kept sequences, a value of undefined length must be walked as a sequence, since
    // its end is known only from the delimiter. Other sequences of known length are stored as
    // plain bytes.
    bool asSequence = isKeptSequence(elementTag) || !length;
    // A listener is to see the values inside sequences too, so these are opened even where the
    // result does not keep them. Where the VR does not tell, a value that starts with an item tag
    // is taken for a sequence; 8 bytes is the size of one item header.
    if (!asSequence && onValue) {
        const bool undeterminedVR = vr == "UN" || !isExplicitVR();
        asSequence = vr == "SQ" ||
                     (undeterminedVR && elementTag != tags::pixelData && *length >= 8 &&
                      littleEndianTag(bytesAt(v, 4)) == tags::item);
    }

    if (!asSequence) {
        if (onValue)
            onValue(elementTag, v, v + *length);
        if (defersPixelValue(elementTag, depth, length)) {
            dataset.pixelSource = PixelSource{file_->reference(), v, *length};
            // If the element occurs twice, the earlier value must not remain beside the new
            // source.
            dataset.values.erase(elementTag);
        } else {
            dataset.values.insert_or_assign(elementTag, slice(v, *length));
        }
        offset = v + *length;
        return;
    }

    // A sequence written as UN (an archive that did not know the element)
    // keeps the implicit VR little-endian encoding of its items, whatever the
    // file's own syntax.
    if (vr == "UN") {
        SyntaxScope implicitItems(syntax, TransferSyntax::implicitLE);
        readSequence(dataset, elementTag, v, length, end, depth);
    } else {
        readSequence(dataset, elementTag, v, length, end, depth);
    }
}

void DICOMReader::readSequence(Dataset &dataset, Tag sequenceTag, std::size_t v,
                               std::optional<std::size_t> length, std::size_t end, int depth)
{
    // Without a length, the enclosing end is the limit and the sequence delimiter must come before
    // it.
    const std::size_t e = length ? v + *length : end;
    const bool kept = isKeptSequence(sequenceTag);
    std::vector<Dataset> items;

    // Too short for an item header. A defined length of zero is a valid empty sequence, recorded
    // with no items; lengths 1 to 7 are errors.
    if (e - v < 8) {
        if (length && v == e) {
            dataset.items.insert_or_assign(sequenceTag, std::move(items));
            offset = e;
            return;
        }
        fail("Truncated sequence");
    }

    std::size_t q = v;
    while (e - q >= 8) {
        const Tag itemHeaderTag = tag(q);
        const std::uint32_t n = uint32(q + 4);
        offset = q + 8;
        // Accepted only for a sequence of undefined length. In one of known length the delimiter
        // is an invalid item.
        if (!length && itemHeaderTag == tags::sequenceDelimitation && n == 0) {
            dataset.items.insert_or_assign(sequenceTag, std::move(items));
            return;
        }
        if (itemHeaderTag != tags::item)
            fail("Invalid sequence item");

        const bool itemBounded = n != undefinedLength;
        if (itemBounded && n > e - offset)
            fail("Truncated sequence");
        const std::size_t itemEnd = itemBounded ? offset + n : e;
        Dataset item = readDataset(itemEnd, tags::itemDelimitation, itemBounded, depth + 1);
        // Items of other sequences are still parsed, to move offset and feed onValue, and then
        // dropped. The tag is recorded with an empty list.
        if (kept)
            items.push_back(std::move(item));
        q = offset;
    }

    // A known length must be used up exactly; one to seven leftover bytes are an error, as is an
    // undefined length whose delimiter never came.
    if (length && q == e) {
        dataset.items.insert_or_assign(sequenceTag, std::move(items));
        return;
    }
    fail("Truncated sequence");
}

std::vector<SharedBytes> DICOMReader::readEncapsulatedFrames(Dataset &dataset, std::size_t end)
{
    // The data set holds what preceded the pixel data, so the number of frames and the extended
    // offset table must have been read by now.
    const std::size_t frames = std::size_t(dataset.frameCount());
    const std::size_t p = offset;

    if (end - p < 8 || tag(p) != tags::item)
        fail("Missing basic offset table");
    const std::uint32_t tableLength = uint32(p + 4);
    offset = p + 8;
    // The table may be empty or has one 32-bit offset per frame: three frames need 12 bytes.
    if (tableLength > end - offset || (tableLength != 0 && tableLength != frames * 4))
        fail("Invalid basic offset table");
    std::vector<std::uint64_t> table;
    for (std::size_t i = 0; i < tableLength / 4; ++i)
        table.push_back(uint32(offset + 4 * i));

    const auto extended = dataset.values.find(tags::extendedOffsetTable);
    if (extended != dataset.values.end()) {
        const SharedBytes &entries = extended->second;
        // The extended table has 64-bit offsets, 24 bytes for three frames, and excludes a filled
        // basic table, so table never mixes the two.
        if (tableLength != 0 || entries.size() != frames * 8)
            fail("Invalid extended offset table");
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint64_t entry = littleEndian64(entries.data() + 8 * i);
            if (entry > end)
                fail("Frame offset outside file");
            table.push_back(entry);
        }
    }

    const std::size_t firstFragment = offset + tableLength;
    std::vector<Fragment> fragments;
    std::size_t q = firstFragment;
    bool delimited = false;
    while (end - q >= 8) {
        const Tag fragmentTag = tag(q);
        const std::uint32_t n = uint32(q + 4);
        // n is compared with what remains after the 8-byte item header, so the slice stays inside
        // the input. Empty fragments are refused.
        if (fragmentTag == tags::item && n > 0 && n <= end - (q + 8)) {
            fragments.push_back({q - firstFragment, slice(q + 8, n)});
            q += 8 + std::size_t(n);
            continue;
        }
        if (fragmentTag == tags::sequenceDelimitation && n == 0) {
            if (fragments.empty())
                break;
            offset = q + 8;
            delimited = true;
            break;
        }
        fail("Invalid pixel fragment");
    }
    if (!delimited)
        fail("Missing pixel sequence delimiter");

    // From the surest source to the weakest: an offset table, a single frame that owns all
    // fragments, one fragment per frame, and last the end-of-image markers. RLE has no such
    // marker, so it stops before that.
    std::vector<std::size_t> starts;
    if (!table.empty())
        starts = frameStartsFromTable(fragments, table);
    else if (frames == 1)
        starts = {0};
    else if (fragments.size() == frames) {
        for (std::size_t i = 0; i < frames; ++i)
            starts.push_back(i);
    } else if (syntax == TransferSyntax::rle)
        fail("RLE requires one fragment per frame");
    else
        starts = frameStartsAtEndOfImage(fragments);

    // Catches table entries that matched no fragment and a wrong number of markers. Fragments
    // before the first start would belong to no frame, so it must be 0.
    if (starts.size() != frames || starts.front() != 0)
        fail("Cannot locate all compressed frames");

    std::vector<SharedBytes> result;
    result.reserve(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t last = k + 1 < frames ? starts[k + 1] : fragments.size();
        // Starts must rise strictly. For {0, 2, 1} the second frame would end at 1 before it
        // begins at 2; a repeated start would make an empty frame.
        if (last <= starts[k])
            fail("Unordered frame offsets");
        result.push_back(joinFragments(fragments, starts[k], last));
    }
    return result;
}

SharedBytes DICOMReader::inflateDataset(std::span<const std::uint8_t> bytes, std::size_t limit)
{
    z_stream stream{};
    // The negative window size tells zlib to expect raw deflate data without a zlib header or
    // checksum.
    if (inflateInit2(&stream, -15) != Z_OK)
        fail("Cannot initialize deflate decoder");
    // Declared after the successful init, so inflateEnd runs on return and on the exceptions
    // thrown below.
    struct End {
        z_stream &stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};

    // zlib takes the input length in avail_in, an unsigned int, and the whole input is handed over
    // at once.
    if (bytes.size() > 0xFFFFFFFFull)
        fail("Deflated dataset too large");
    stream.next_in = const_cast<Bytef *>(bytes.data());
    stream.avail_in = uInt(bytes.size());

    constexpr std::size_t step = 65536;
    std::vector<std::uint8_t> output;
    std::array<std::uint8_t, step> buffer;
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = uInt(step);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Input that runs out before the stream's end makes inflate return Z_BUF_ERROR, so
        // truncated data fails here too.
        if (result != Z_OK && result != Z_STREAM_END)
            fail("Invalid deflated dataset");
        const std::size_t produced = step - stream.avail_out;
        // Tested before appending, so output stays within limit and the subtraction cannot wrap.
        if (produced > limit - output.size())
            fail("Inflated dataset too large");
        output.insert(output.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(produced));
        if (result == Z_STREAM_END)
            break;
    }
    return SharedBytes::adopt(std::move(output));
}
