/*
 * Builds DICOM data for tests byte by byte. Calls on a DatasetBuilder append elements in call
 * order, and encode() later writes them in the chosen transfer syntax, going down into nested
 * items. Numeric values are held in little-endian order with their word size, so one builder can
 * be encoded in several syntaxes and is swapped only for big endian. buildFile() joins preamble,
 * meta group and body, while the free helpers prepare samples, offsets and compressed streams.
 * Elements are neither sorted nor checked, so order and validity are up to the caller.
 */
#include "support/DicomBuilder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace dicomtest {
namespace {

// With an explicit VR these take two reserved bytes and a 32-bit length; the others have a 16-bit
// length.
const std::vector<std::string> longVRs{"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV",
                                       "UC", "UN", "UR", "UT", "UV"};

bool isLong(const std::string &vr)
{
    for (const auto &v : longVRs)
        if (v == vr)
            return true;
    return false;
}

void put16(Bytes &out, std::uint16_t value, bool bigEndian)
{
    if (bigEndian) {
        out.push_back(std::uint8_t(value >> 8));
        out.push_back(std::uint8_t(value));
    } else {
        out.push_back(std::uint8_t(value));
        out.push_back(std::uint8_t(value >> 8));
    }
}

// The halves change places as well as their bytes: 0x00010002 gives 00 01 00 02 in big endian and
// 02 00 01 00 in little endian.
void put32(Bytes &out, std::uint32_t value, bool bigEndian)
{
    put16(out, bigEndian ? std::uint16_t(value >> 16) : std::uint16_t(value), bigEndian);
    put16(out, bigEndian ? std::uint16_t(value) : std::uint16_t(value >> 16), bigEndian);
}

// The group goes before the element number in both byte orders, so put32 will not do: 0x7FE00010
// in little endian is E0 7F 10 00, not 10 00 E0 7F.
void putTag(Bytes &out, Tag tag, bool bigEndian)
{
    put16(out, std::uint16_t(tag >> 16), bigEndian);
    put16(out, std::uint16_t(tag), bigEndian);
}

// Copies the host's memory as it lies, so the result is little-endian only on a little-endian
// host.
template <typename T>
Bytes littleEndianBytes(const std::vector<T> &values)
{
    Bytes bytes(values.size() * sizeof(T));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

constexpr Tag itemTag = 0xFFFEE000;
constexpr Tag itemDelimiter = 0xFFFEE00D;
constexpr Tag sequenceDelimiter = 0xFFFEE0DD;
constexpr Tag pixelData = 0x7FE00010;

} // namespace

DatasetBuilder &DatasetBuilder::text(Tag tag, const std::string &vr, const std::string &value)
{
    Bytes bytes(value.begin(), value.end());
    // DICOM values have even length. UIDs are filled with a zero byte and other text with a space:
    // a UID of 17 characters becomes 18 bytes.
    if (bytes.size() % 2 != 0)
        bytes.push_back(vr == "UI" ? 0 : ' ');
    return raw(tag, vr, std::move(bytes));
}

DatasetBuilder &DatasetBuilder::us(Tag tag, std::vector<std::uint16_t> values)
{
    return raw(tag, "US", littleEndianBytes(values), 2);
}

DatasetBuilder &DatasetBuilder::ss(Tag tag, std::vector<std::int16_t> values)
{
    return raw(tag, "SS", littleEndianBytes(values), 2);
}

DatasetBuilder &DatasetBuilder::ul(Tag tag, std::vector<std::uint32_t> values)
{
    return raw(tag, "UL", littleEndianBytes(values), 4);
}

DatasetBuilder &DatasetBuilder::fl(Tag tag, std::vector<float> values)
{
    return raw(tag, "FL", littleEndianBytes(values), 4);
}

DatasetBuilder &DatasetBuilder::fd(Tag tag, std::vector<double> values)
{
    return raw(tag, "FD", littleEndianBytes(values), 8);
}

// Keeps the bytes as given, without padding. wordSize is the unit that encodeElement reverses for
// big endian, so multi-byte numbers must come in little-endian order.
DatasetBuilder &DatasetBuilder::raw(Tag tag, const std::string &vr, Bytes value, int wordSize)
{
    Element element;
    element.tag = tag;
    element.vr = vr;
    element.value = std::move(value);
    element.wordSize = wordSize;
    elements_.push_back(std::move(element));
    return *this;
}

// Only the length field changes, to 0xFFFFFFFF. No delimiter is added, so the caller's bytes must
// hold whatever should end the value.
DatasetBuilder &DatasetBuilder::undefinedRaw(Tag tag, const std::string &vr, Bytes value)
{
    raw(tag, vr, std::move(value));
    elements_.back().undefined = true;
    return *this;
}

// The items stay builders until encode(), because their bytes depend on the syntax. The lengths of
// the sequence and of its items are chosen separately, so the two forms can be mixed.
DatasetBuilder &DatasetBuilder::sequence(Tag tag, std::vector<DatasetBuilder> items,
                                         Length sequenceLength, Length itemLength)
{
    Element element;
    element.tag = tag;
    element.vr = "SQ";
    element.isSequence = true;
    element.items = std::move(items);
    element.undefined = sequenceLength == Length::undefined;
    element.itemLength = itemLength;
    elements_.push_back(std::move(element));
    return *this;
}

// Writes the header as UN and the items as implicit little endian, whatever the syntax around
// them. The one length applies to the sequence and to its items.
DatasetBuilder &DatasetBuilder::unSequence(Tag tag, std::vector<DatasetBuilder> items, Length length)
{
    sequence(tag, std::move(items), length, length);
    elements_.back().vr = "UN";
    elements_.back().implicitItems = true;
    return *this;
}

DatasetBuilder &DatasetBuilder::nativePixels(Bytes bytes, const std::string &vr)
{
    // OW samples are swapped in pairs for big endian; with another VR the bytes keep their order.
    return raw(pixelData, vr, std::move(bytes), vr == "OW" ? 2 : 1);
}

DatasetBuilder &DatasetBuilder::encapsulatedPixels(std::vector<Bytes> fragments,
                                                   std::vector<std::uint32_t> basicOffsets,
                                                   std::optional<std::vector<std::uint64_t>> extendedOffsets)
{
    // Added first because elements are written in call order and this tag is lower than that of
    // the pixel data.
    if (extendedOffsets)
        raw(0x7FE00001, "OV", littleEndianBytes(*extendedOffsets), 8);
    Element element;
    element.tag = pixelData;
    element.vr = "OB";
    element.isEncapsulated = true;
    element.undefined = true;
    element.fragments = std::move(fragments);
    element.basicOffsets = std::move(basicOffsets);
    elements_.push_back(std::move(element));
    return *this;
}

// The bytes go out with no tag or length and are the same in each syntax, at the place of this
// call among the elements.
DatasetBuilder &DatasetBuilder::trailing(Bytes bytes)
{
    Element element;
    element.verbatim = true;
    element.value = std::move(bytes);
    elements_.push_back(std::move(element));
    return *this;
}

// The deflated syntax yields plain explicit little endian here; buildFile() does the compression.
Bytes DatasetBuilder::encode(TransferSyntax syntax) const
{
    Bytes out;
    for (const auto &element : elements_)
        encodeElement(element, syntax, out);
    return out;
}

// Builds the whole value before the header, since a defined length must be known when the header
// is written.
void DatasetBuilder::encodeElement(const Element &element, TransferSyntax syntax, Bytes &out) const
{
    if (element.verbatim) {
        out.insert(out.end(), element.value.begin(), element.value.end());
        return;
    }
    const bool bigEndian = syntax == TransferSyntax::bigEndian;
    const bool explicitVR = syntax != TransferSyntax::implicitLE;

    Bytes value;
    if (element.isSequence) {
        const TransferSyntax itemSyntax = element.implicitItems ? TransferSyntax::implicitLE : syntax;
        const bool itemBigEndian = itemSyntax == TransferSyntax::bigEndian;
        for (const auto &item : element.items) {
            // Each item is encoded on its own first, which gives its size for the defined-length
            // form.
            const Bytes body = item.encode(itemSyntax);
            putTag(value, itemTag, itemBigEndian);
            // An undefined length needs an item delimiter with length zero to mark the end; a
            // defined length needs none.
            if (element.itemLength == Length::undefined) {
                put32(value, 0xFFFFFFFF, itemBigEndian);
                value.insert(value.end(), body.begin(), body.end());
                putTag(value, itemDelimiter, itemBigEndian);
                put32(value, 0, itemBigEndian);
            } else {
                put32(value, std::uint32_t(body.size()), itemBigEndian);
                value.insert(value.end(), body.begin(), body.end());
            }
        }
        if (element.undefined) {
            putTag(value, sequenceDelimiter, itemBigEndian);
            put32(value, 0, itemBigEndian);
        }
    } else if (element.isEncapsulated) {
        // The first item is the basic offset table. It is written even when there are no offsets,
        // then with length 0, so that the first fragment is not taken for the table. Encapsulated
        // data is little-endian here whatever the syntax.
        putTag(value, itemTag, false);
        put32(value, std::uint32_t(element.basicOffsets.size() * 4), false);
        for (auto offset : element.basicOffsets)
            put32(value, offset, false);
        for (const auto &fragment : element.fragments) {
            putTag(value, itemTag, false);
            put32(value, std::uint32_t(fragment.size()), false);
            value.insert(value.end(), fragment.begin(), fragment.end());
        }
        putTag(value, sequenceDelimiter, false);
        put32(value, 0, false);
    } else {
        value = element.value;
        // Reverses each word from its ends inwards: with four bytes, 0 changes with 3 and 1 with
        // 2. Bytes left over after the last whole word stay as they are.
        if (bigEndian && element.wordSize > 1) {
            const std::size_t word = std::size_t(element.wordSize);
            for (std::size_t i = 0; i + word <= value.size(); i += word)
                for (std::size_t k = 0; k < word / 2; ++k)
                    std::swap(value[i + k], value[i + word - 1 - k]);
        }
    }

    const std::uint32_t length = element.undefined ? 0xFFFFFFFF : std::uint32_t(value.size());
    putTag(out, element.tag, bigEndian);
    if (explicitVR) {
        out.push_back(std::uint8_t(element.vr.size() > 0 ? element.vr[0] : ' '));
        out.push_back(std::uint8_t(element.vr.size() > 1 ? element.vr[1] : ' '));
        // The reader finds the length by the VR alone, so both forms must follow the same list.
        if (isLong(element.vr)) {
            out.push_back(0);
            out.push_back(0);
            put32(out, length, bigEndian);
        } else {
            // Only the low 16 bits fit, so a value with a short VR must stay below 65536 bytes for
            // its length to be true.
            put16(out, std::uint16_t(length), bigEndian);
        }
    } else {
        put32(out, length, bigEndian);
    }
    out.insert(out.end(), value.begin(), value.end());
}

// The negative window size asks zlib for a raw stream, without its header and checksum, which is
// the form of DICOM's deflated syntax.
Bytes deflate(const Bytes &bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The whole output must fit at once, as a single call with Z_FINISH has to reach the end of
    // the stream.
    Bytes out(deflateBound(&stream, uLong(bytes.size())) + 16);
    stream.next_in = const_cast<Bytef *>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    // The leading colons reach zlib's function; without them the name would mean this one.
    const int result = ::deflate(&stream, Z_FINISH);
    // Released before the result is judged, so the stream's memory is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

Bytes buildFile(const DatasetBuilder &dataset, TransferSyntax syntax, FileOptions options)
{
    Bytes out;
    if (options.preamble) {
        out.assign(128, 0);
        out.insert(out.end(), {'D', 'I', 'C', 'M'});
    }
    if (options.meta) {
        // The meta group may name another syntax than the one used for the body, for tests of
        // files that contradict themselves.
        const std::string uid = options.transferSyntaxUID.value_or(rawValue(syntax).toStdString());
        DatasetBuilder meta;
        meta.raw(0x00020001, "OB", {0, 1})
            .text(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.2")
            .text(0x00020003, "UI", "1.2.3.4.5.6.7.8.9");
        if (!options.omitTransferSyntax)
            meta.text(0x00020010, "UI", uid);
        // The meta group is explicit little endian whatever the body uses. It is encoded before
        // its length element, which counts the bytes that follow it: with the transfer syntax left
        // out, 14 + 34 + 26 = 74.
        Bytes group = meta.encode(TransferSyntax::explicitLE);
        DatasetBuilder length;
        length.ul(0x00020000, {std::uint32_t(group.size())});
        Bytes lengthBytes = length.encode(TransferSyntax::explicitLE);
        out.insert(out.end(), lengthBytes.begin(), lengthBytes.end());
        out.insert(out.end(), group.begin(), group.end());
    }
    // Only the data set is compressed; the preamble and meta group stay readable, so a reader can
    // learn the syntax first.
    if (syntax == TransferSyntax::deflated) {
        const Bytes body = deflate(dataset.encode(TransferSyntax::explicitLE));
        out.insert(out.end(), body.begin(), body.end());
    } else {
        const Bytes body = dataset.encode(syntax);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Writes the low byte first and drops the bits above the chosen width: 0x1234 gives 34 12 in two
// bytes and 34 in one. The width must be from 1 to 4.
Bytes packSamples(const std::vector<std::uint32_t> &samples, int bytesPerSample)
{
    Bytes out;
    out.reserve(samples.size() * std::size_t(bytesPerSample));
    for (auto sample : samples)
        for (int k = 0; k < bytesPerSample; ++k)
            out.push_back(std::uint8_t(sample >> (8 * k)));
    return out;
}

// Offsets count from the first fragment's item tag, and each fragment adds its 8-byte item header:
// sizes 10 and 6 give 0 and 18. As there is one entry per fragment, the result suits frames of one
// fragment each.
std::vector<std::uint32_t> fragmentOffsets(const std::vector<Bytes> &fragments)
{
    std::vector<std::uint32_t> offsets;
    std::uint32_t offset = 0;
    for (const auto &fragment : fragments) {
        offsets.push_back(offset);
        offset += std::uint32_t(8 + fragment.size());
    }
    return offsets;
}

// Makes one segment per byte of the sample, the highest byte first, using literal runs only, so
// the output is valid RLE but not smaller. At most 15 segments fit the header.
Bytes encodeRLE(const std::vector<std::uint32_t> &samples, int bytesPerSample)
{
    std::vector<Bytes> segments;
    for (int s = 0; s < bytesPerSample; ++s) {
        const int shift = 8 * (bytesPerSample - 1 - s);
        Bytes segment;
        for (std::size_t i = 0; i < samples.size(); i += 128) {
            const std::size_t count = std::min<std::size_t>(128, samples.size() - i);
            // A literal run of n bytes is announced by n - 1 and holds at most 128: 300 samples
            // give headers 127, 127 and 43, so 303 bytes, padded below to 304.
            segment.push_back(std::uint8_t(count - 1));
            for (std::size_t k = 0; k < count; ++k)
                segment.push_back(std::uint8_t(samples[i + k] >> shift));
        }
        if (segment.size() % 2 != 0)
            segment.push_back(0);
        segments.push_back(std::move(segment));
    }
    Bytes out;
    // The header is the segment count and 15 offsets of four bytes, 64 in all. Two segments of 304
    // bytes start at 64 and 368, and the unused offsets are zero.
    std::uint32_t offset = 64;
    put32(out, std::uint32_t(segments.size()), false);
    for (int i = 0; i < 15; ++i) {
        if (std::size_t(i) < segments.size()) {
            put32(out, offset, false);
            offset += std::uint32_t(segments[std::size_t(i)].size());
        } else {
            put32(out, 0, false);
        }
    }
    for (const auto &segment : segments)
        out.insert(out.end(), segment.begin(), segment.end());
    return out;
}

// Called before writeBitLayout() to keep the tags ascending. The number of frames is left out for
// a single frame.
void MonochromePixels::writeGeometry(DatasetBuilder &builder, int frames) const
{
    builder.us(0x00280002, {1});
    builder.text(0x00280004, "CS", photometric);
    if (frames != 1)
        builder.text(0x00280008, "IS", std::to_string(frames));
    builder.us(0x00280010, {std::uint16_t(rows)});
    builder.us(0x00280011, {std::uint16_t(columns)});
}

void MonochromePixels::writeBitLayout(DatasetBuilder &builder) const
{
    builder.us(0x00280100, {std::uint16_t(bits)});
    builder.us(0x00280101, {std::uint16_t(stored)});
    builder.us(0x00280102, {std::uint16_t(high)});
    builder.us(0x00280103, {std::uint16_t(isSigned ? 1 : 0)});
}

std::vector<std::uint32_t> MonochromePixels::paddedSamples(int frames) const
{
    // Works on a copy and fits it to the exact size: a 2 by 2 frame with three samples gains a
    // zero, and one with five loses the last.
    std::vector<std::uint32_t> padded = samples;
    padded.resize(std::size_t(columns) * std::size_t(rows) * std::size_t(frames), 0);
    return padded;
}

void MonochromePixels::writeNativePixels(DatasetBuilder &builder, int frames) const
{
    // The division gives whole bytes, so bits must be a multiple of 8: 16 gives two bytes per
    // sample.
    builder.nativePixels(packSamples(paddedSamples(frames), bits / 8), bits == 8 ? "OB" : "OW");
}

DatasetBuilder imageHeader(int columns, int rows, int bitsAllocated, int bitsStored, bool isSigned,
                           int frames)
{
    MonochromePixels pixels;
    pixels.columns = columns;
    pixels.rows = rows;
    pixels.bits = bitsAllocated;
    pixels.stored = bitsStored;
    // Bits are numbered from 0, so 12 stored bits have their highest at 11.
    pixels.high = bitsStored - 1;
    pixels.isSigned = isSigned;
    DatasetBuilder builder;
    builder.text(0x00080060, "CS", "OT");
    pixels.writeGeometry(builder, frames);
    pixels.writeBitLayout(builder);
    // The header holds no pixel data; the caller appends it, which also keeps the tags in order.
    return builder;
}

SharedBytes shared(const Bytes &bytes)
{
    return SharedBytes::copyOf(bytes.data(), bytes.size());
}

} // namespace dicomtest
