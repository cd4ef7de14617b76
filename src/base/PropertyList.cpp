/*
 * Holds a typed tree of values, converts it to and from the bplist00 binary form and JSON, and
 * reads keyed fields out of its dictionaries with checks. A value is one variant: factories such
 * as integer() choose the alternative, and the accessors give nothing for another kind. For binary
 * output the tree is first flattened into numbered objects, then written with an offset table and
 * a trailer; reading starts at the trailer and follows object numbers recursively. Conversions
 * that can fail return an empty optional, while PropertyListRecord throws ImportError.
 */
#include "base/PropertyList.h"

#include "base/ImportError.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

// A default value is an empty dictionary, not a null, so insert() works on it at once; fromJson()
// builds its objects this way.
PropertyList::PropertyList() : value_(Dictionary{}) {}

PropertyList::PropertyList(Value value) : value_(std::move(value)) {}

PropertyList PropertyList::dictionary(Dictionary entries)
{
    return PropertyList(Value(std::move(entries)));
}

PropertyList PropertyList::array(Array elements)
{
    return PropertyList(Value(std::move(elements)));
}

PropertyList PropertyList::array()
{
    return PropertyList(Value(Array{}));
}

PropertyList PropertyList::string(QString text)
{
    return PropertyList(Value(std::move(text)));
}

PropertyList PropertyList::integer(std::int64_t value)
{
    return PropertyList(Value(value));
}

PropertyList PropertyList::real(double value)
{
    return PropertyList(Value(value));
}

PropertyList PropertyList::boolean(bool value)
{
    return PropertyList(Value(value));
}

PropertyList PropertyList::date(double seconds)
{
    // The Date wrapper keeps a date apart from a real, since both carry a double and the variant
    // tells kinds apart by alternative.
    return PropertyList(Value(Date{seconds}));
}

PropertyList PropertyList::data(QByteArray bytes)
{
    return PropertyList(Value(std::move(bytes)));
}

PropertyList PropertyList::reals(std::span<const double> values)
{
    Array elements;
    elements.reserve(values.size());
    // Each element is stored as a real, even a whole number such as 3.0, so the array never holds
    // integers.
    for (double value : values)
        elements.push_back(real(value));
    return array(std::move(elements));
}

PropertyList PropertyList::reals(std::initializer_list<double> values)
{
    return reals(std::span<const double>(values.begin(), values.size()));
}

PropertyList::Kind PropertyList::kind() const
{
    // The variant's alternatives are declared in the order of Kind.
    return Kind(value_.index());
}

const PropertyList::Dictionary *PropertyList::asDictionary() const
{
    return std::get_if<Dictionary>(&value_);
}

PropertyList::Dictionary *PropertyList::asDictionary()
{
    return std::get_if<Dictionary>(&value_);
}

const PropertyList::Array *PropertyList::asArray() const
{
    return std::get_if<Array>(&value_);
}

PropertyList::Array *PropertyList::asArray()
{
    return std::get_if<Array>(&value_);
}

const QString *PropertyList::asString() const
{
    return std::get_if<QString>(&value_);
}

std::optional<std::int64_t> PropertyList::asInteger() const
{
    if (const auto *value = std::get_if<std::int64_t>(&value_))
        return *value;
    return std::nullopt;
}

// No conversion between kinds: asReal() on integer(3) gives nothing. Callers that accept either
// kind use number() further down.
std::optional<double> PropertyList::asReal() const
{
    if (const auto *value = std::get_if<double>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<bool> PropertyList::asBoolean() const
{
    if (const auto *value = std::get_if<bool>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<double> PropertyList::asDate() const
{
    if (const auto *value = std::get_if<Date>(&value_))
        return value->seconds;
    return std::nullopt;
}

const QByteArray *PropertyList::asData() const
{
    return std::get_if<QByteArray>(&value_);
}

// Searches linearly and returns the first match. Null means either that the key is absent or that
// this value is not a dictionary. The pointer refers into the dictionary, so inserting or removing
// entries can invalidate it.
const PropertyList *PropertyList::value(QStringView key) const
{
    const Dictionary *entries = asDictionary();
    if (!entries)
        return nullptr;
    for (const Entry &entry : *entries)
        if (entry.key == key)
            return &entry.value;
    return nullptr;
}

// Keeps keys unique: an existing key gets the new value at its old position, a new key goes to the
// end. On a value that is not a dictionary the call does nothing.
void PropertyList::insert(const QString &key, PropertyList value)
{
    Dictionary *entries = asDictionary();
    if (!entries)
        return;
    for (Entry &entry : *entries)
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    entries->push_back({key, std::move(value)});
}

// Returns true only if an entry was erased; the entries that remain keep their order.
bool PropertyList::remove(QStringView key)
{
    Dictionary *entries = asDictionary();
    if (!entries)
        return false;
    const auto found = std::find_if(entries->begin(), entries->end(), [&](const Entry &e) { return e.key == key; });
    if (found == entries->end())
        return false;
    entries->erase(found);
    return true;
}

// Does nothing when this value is not an array.
void PropertyList::append(PropertyList value)
{
    if (Array *elements = asArray())
        elements->push_back(std::move(value));
}

namespace {

// Compares numbers as stored content rather than arithmetically: NaN equals NaN, so a tree that
// holds one equals its own copy, while 0.0 and -0.0 differ although == calls them equal.
bool sameNumber(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

// Kinds must match exactly, so integer(1) and real(1.0) are unequal. Arrays compare in order;
// dictionaries compare without regard to the order of their entries.
bool operator==(const PropertyList &a, const PropertyList &b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case PropertyList::Kind::dictionary: {
        const auto &left = *a.asDictionary();
        const auto &right = *b.asDictionary();
        // With keys unique on both sides, equal sizes plus a match for each left key mean that the
        // right side has no extra key, so one pass is enough.
        if (left.size() != right.size())
            return false;
        for (const PropertyList::Entry &entry : left) {
            const PropertyList *other = b.value(entry.key);
            if (!other || !(entry.value == *other))
                return false;
        }
        return true;
    }
    case PropertyList::Kind::array:
        return *a.asArray() == *b.asArray();
    case PropertyList::Kind::string:
        return *a.asString() == *b.asString();
    case PropertyList::Kind::integer:
        return a.asInteger() == b.asInteger();
    case PropertyList::Kind::real:
        return sameNumber(*a.asReal(), *b.asReal());
    case PropertyList::Kind::boolean:
        return a.asBoolean() == b.asBoolean();
    case PropertyList::Kind::date:
        return sameNumber(*a.asDate(), *b.asDate());
    case PropertyList::Kind::data:
        return *a.asData() == *b.asData();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Binary form

namespace {

// The array also holds a terminating zero, nine characters in all, which is why its users pass
// headerSize and not sizeof.
constexpr char magic[] = "bplist00";
constexpr std::size_t headerSize = 8;
// Six filler bytes, one byte each for the offset width and the reference width, then three 8-byte
// numbers: object count, top object and table offset. 6 + 2 + 24 = 32.
constexpr std::size_t trailerSize = 32;
// Bounds the recursion of BinaryReader, so that deeply nested input ends in a failed read and not
// in an exhausted stack.
constexpr std::size_t maximumDepth = 512;
// Shared references let a small file stand for an exponentially large tree;
// no file of ours comes near this many values.
constexpr std::size_t maximumValues = std::size_t(1) << 20;

// The fewest of 1, 2, 4 or 8 bytes that hold the value unsigned.
std::uint8_t widthFor(std::uint64_t value)
{
    // 255 still fits one byte, 256 takes two.
    if (value < (std::uint64_t(1) << 8))
        return 1;
    if (value < (std::uint64_t(1) << 16))
        return 2;
    if (value < (std::uint64_t(1) << 32))
        return 4;
    return 8;
}

// Writes the lowest `width` bytes, highest first: 300 in two bytes gives 01 2C. Higher bits are
// dropped, so the caller must choose a width that holds the value.
void appendBigEndian(QByteArray &out, std::uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// Works in two passes: flatten() numbers all objects, then write() emits them in that order. The
// numbering must be complete first, because the width of a reference depends on the number of
// objects. The collected state is never reset, so an instance serves one write() call.
class BinaryWriter
{
public:
    QByteArray write(const PropertyList &top)
    {
        flatten(top);
        // Must be set before the first writeObject(), which uses it for each reference. The
        // largest index is one below the count, so this width always holds it.
        refWidth_ = widthFor(objects_.size());
        QByteArray out(magic, qsizetype(headerSize));
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Object &object : objects_) {
            // Taken before the object is written, so entry i of the table points at the marker of
            // object i.
            offsets.push_back(std::uint64_t(out.size()));
            writeObject(out, object);
        }
        const std::uint64_t tableOffset = std::uint64_t(out.size());
        // Each object starts before the table, so a width that holds the table's own offset holds
        // all the entries too.
        const std::uint8_t offsetWidth = widthFor(tableOffset);
        for (std::uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetWidth);
        out.append(QByteArray(6, '\0')); // unused, sort version
        out.append(char(offsetWidth));
        out.append(char(refWidth_));
        appendBigEndian(out, objects_.size(), 8);
        appendBigEndian(out, 0, 8); // the top object is written first
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    // One numbered object of the output. The pointers borrow from the tree passed to write(),
    // which must stay unchanged until that call returns.
    struct Object {
        const PropertyList *value = nullptr;
        const QString *key = nullptr; // a dictionary key, when value is null
        // Object numbers of the contents: the elements of an array, or all keys of a dictionary
        // followed by all its values. Empty for the other kinds.
        std::vector<std::uint64_t> references;
    };

    // Numbers the objects depth first, a container before its contents;
    // equal strings share one object.
    std::uint64_t flatten(const PropertyList &value)
    {
        if (const QString *text = value.asString())
            return flattenString(text, &value);
        const std::uint64_t index = objects_.size();
        // The slot is claimed before the contents are visited, so a container gets a lower number
        // than its new contents and the top value gets 0 even if it is empty.
        objects_.push_back({&value, nullptr, {}});
        // Collected in a local vector because the recursive calls append to objects_ and may move
        // its elements; a reference into objects_ held across them could dangle.
        std::vector<std::uint64_t> references;
        if (const auto *elements = value.asArray()) {
            references.reserve(elements->size());
            for (const PropertyList &element : *elements)
                references.push_back(flatten(element));
        } else if (const auto *entries = value.asDictionary()) {
            references.reserve(2 * entries->size());
            // Keys and values take two separate loops because the format lists all key references
            // before the first value reference. For {a: 1, b: 2} the order is a, b, 1, 2.
            for (const PropertyList::Entry &entry : *entries)
                references.push_back(flattenString(&entry.key, nullptr));
            for (const PropertyList::Entry &entry : *entries)
                references.push_back(flatten(entry.value));
        }
        objects_[index].references = std::move(references);
        return index;
    }

    // Returns the number of an equal string met earlier, whether that was a key or a value, or
    // else adds a new object. A key passes null for `value`, and writeObject() then writes from
    // `key`.
    std::uint64_t flattenString(const QString *text, const PropertyList *value)
    {
        const auto found = strings_.constFind(*text);
        if (found != strings_.cend())
            return *found;
        const std::uint64_t index = objects_.size();
        objects_.push_back({value, text, {}});
        strings_.insert(*text, index);
        return index;
    }

    // Puts the kind in the high nibble and a count up to 14 in the low one; 15 there announces
    // that an integer object with the count follows. An array of 20 elements starts AF 10 14:
    // marker, one-byte integer, 20.
    static void writeMarker(QByteArray &out, std::uint8_t kind, std::uint64_t count)
    {
        if (count < 15) {
            out.append(char(kind << 4 | count));
            return;
        }
        out.append(char(kind << 4 | 0x0F));
        writeInteger(out, std::int64_t(count));
    }

    static void writeInteger(QByteArray &out, std::int64_t value)
    {
        // Negative values take all 8 bytes because the reader takes shorter integers as unsigned:
        // -1 written as the single byte FF would come back as 255.
        const std::uint8_t width = value < 0 ? 8 : widthFor(std::uint64_t(value));
        // The low nibble is the base-two logarithm of the width: 1, 2, 4 and 8 bytes give 0, 1, 2
        // and 3. The value 300 becomes 11 01 2C.
        out.append(char(0x10 | std::countr_zero(unsigned(width))));
        appendBigEndian(out, std::uint64_t(value), width);
    }

    static void writeDouble(QByteArray &out, std::uint8_t marker, double value)
    {
        out.append(char(marker));
        appendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
    }

    static void writeString(QByteArray &out, const QString &text)
    {
        // Pure ASCII takes one byte per character; a single character beyond it moves the whole
        // string to two bytes each.
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            writeMarker(out, 0x5, std::uint64_t(text.size()));
            out.append(text.toLatin1());
            return;
        }
        // The count is in UTF-16 units, not bytes or characters. A character outside the basic
        // plane counts as two, and its surrogates are written one after the other.
        writeMarker(out, 0x6, std::uint64_t(text.size()));
        for (QChar c : text)
            appendBigEndian(out, c.unicode(), 2);
    }

    void writeObject(QByteArray &out, const Object &object) const
    {
        if (!object.value) {
            writeString(out, *object.key);
            return;
        }
        const PropertyList &value = *object.value;
        switch (value.kind()) {
        case PropertyList::Kind::dictionary:
            // The references hold a key and a value for each entry, while the marker counts
            // entries.
            writeMarker(out, 0xD, object.references.size() / 2);
            break;
        case PropertyList::Kind::array:
            writeMarker(out, 0xA, object.references.size());
            break;
        case PropertyList::Kind::string:
            writeString(out, *value.asString());
            return;
        case PropertyList::Kind::integer:
            writeInteger(out, *value.asInteger());
            return;
        case PropertyList::Kind::real:
            writeDouble(out, 0x23, *value.asReal());
            return;
        case PropertyList::Kind::boolean:
            out.append(char(*value.asBoolean() ? 0x09 : 0x08));
            return;
        case PropertyList::Kind::date:
            writeDouble(out, 0x33, *value.asDate());
            return;
        case PropertyList::Kind::data:
            writeMarker(out, 0x4, std::uint64_t(value.asData()->size()));
            out.append(*value.asData());
            return;
        }
        // Only containers arrive here; the scalar cases have returned. The references follow the
        // marker directly, in the order flatten() gave them.
        for (std::uint64_t reference : object.references)
            appendBigEndian(out, reference, refWidth_);
    }

    std::vector<Object> objects_;
    // Maps a string already numbered to its index in objects_.
    QHash<QString, std::uint64_t> strings_;
    std::uint8_t refWidth_ = 1;
};

// Decodes binary bytes without taking a copy of them, so they must outlive the reader. Numbers
// taken from the input are checked before they are used as an index, an offset or an allocation
// size, and a failed check throws Unreadable through all levels of the recursion.
class BinaryReader
{
public:
    struct Unreadable {};

    explicit BinaryReader(QByteArrayView bytes)
        : bytes_(reinterpret_cast<const std::uint8_t *>(bytes.data())), size_(std::size_t(bytes.size()))
    {
    }

    PropertyList read()
    {
        // The size test comes first, since the comparison and the trailer reads below need those
        // bytes to exist.
        if (size_ < headerSize + trailerSize || std::memcmp(bytes_, magic, headerSize) != 0)
            fail();
        const std::uint64_t trailerStart = size_ - trailerSize;
        const std::uint8_t *trailer = bytes_ + trailerStart;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const std::uint64_t count = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        // Must precede the count check, which divides by the offset width. Widths above 8 would
        // also not fit the 64-bit result of bigEndian().
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8)
            fail();
        if (tableOffset_ < headerSize || tableOffset_ > trailerStart)
            fail();
        // Every object has an entry in the table, which lies before the
        // trailer; the objects lie between the header and the table.
        if (count == 0 || count > (trailerStart - tableOffset_) / offsetWidth_ || top >= count)
            fail();
        objectsEnd_ = tableOffset_;
        count_ = count;
        onPath_.assign(std::size_t(count), false);
        return object(top, 0);
    }

    [[noreturn]] static void fail() { throw Unreadable{}; }

private:
    static std::uint64_t bigEndian(const std::uint8_t *at, int width)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | at[i];
        return value;
    }

    // The bytes [at, at + length) lie in the object area.
    void need(std::uint64_t at, std::uint64_t length) const
    {
        // The first test keeps the subtraction from wrapping, and comparing against the remainder
        // avoids computing at + length, which could overflow.
        if (at > objectsEnd_ || length > objectsEnd_ - at)
            fail();
    }

    // The index must be below count_; read() checks this for the top object and reference() for
    // the others. The returned offset has at least one readable byte, the marker.
    std::uint64_t offsetOf(std::uint64_t index) const
    {
        const std::uint64_t offset = bigEndian(bytes_ + tableOffset_ + index * offsetWidth_, offsetWidth_);
        if (offset < headerSize || offset >= objectsEnd_)
            fail();
        return offset;
    }

    // A count held in the marker's low nibble, or for 15 in the integer
    // object that follows the marker. `at` moves past what was read.
    std::uint64_t readCount(std::uint8_t low, std::uint64_t &at) const
    {
        if (low != 0x0F)
            return low;
        need(at, 1);
        const std::uint8_t marker = bytes_[at];
        // Only integers of 1, 2, 4 or 8 bytes are accepted as a count.
        if (marker >> 4 != 0x1 || (marker & 0x0F) > 3)
            fail();
        const int width = 1 << (marker & 0x0F);
        need(at + 1, std::uint64_t(width));
        const std::uint64_t count = bigEndian(bytes_ + at + 1, width);
        // Such a count would turn negative when cast to qsizetype.
        if (width == 8 && count >> 63)
            fail();
        at += 1 + std::uint64_t(width);
        return count;
    }

    // Room for count items of the given size after `at`, checked before
    // anything of that size is allocated.
    void needItems(std::uint64_t at, std::uint64_t count, std::uint64_t itemSize) const
    {
        // Division again in place of count * itemSize, which a large count could overflow. With a
        // count of 0, `at` may equal the end of the object area.
        if (at > objectsEnd_ || count > (objectsEnd_ - at) / itemSize)
            fail();
    }

    // Reads without a bounds check of its own; array() and dictionary() have already checked the
    // whole block of references with needItems().
    std::uint64_t reference(std::uint64_t at) const
    {
        const std::uint64_t index = bigEndian(bytes_ + at, refWidth_);
        if (index >= count_)
            fail();
        return index;
    }

    // Called for each value handed out, repeats included. An array that names the next array
    // twice, 30 levels deep, takes few bytes but stands for over a billion values; the limit of
    // 1048576 ends such a read early.
    void spend()
    {
        if (++values_ > maximumValues)
            fail();
    }

    // Decodes one object by its number. `depth` is 0 for the top value and grows by one for each
    // enclosing container.
    PropertyList object(std::uint64_t index, std::size_t depth)
    {
        spend();
        // Only strings and data are kept here. A container referenced twice is decoded twice, and
        // each decoding counts in spend().
        const auto shared = scalars_.find(index);
        if (shared != scalars_.end())
            return shared->second;
        std::uint64_t at = offsetOf(index);
        // No need() call here, as offsetOf() has already placed this byte inside the object area.
        const std::uint8_t marker = bytes_[at++];
        const std::uint8_t low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return PropertyList::boolean(marker == 0x09);
            fail(); // null, fill and the undefined markers
        case 0x1:
            return PropertyList::integer(integer(low, at));
        case 0x2:
            return PropertyList::real(real(low, at));
        case 0x3:
            // A date has only the 8-byte form.
            if (marker != 0x33)
                fail();
            need(at, 8);
            return PropertyList::date(std::bit_cast<double>(bigEndian(bytes_ + at, 8)));
        case 0x4:
        case 0x5:
        case 0x6:
            return remember(index, scalar(marker >> 4, low, at));
        case 0xA:
            // Passed as a callback so that container() can mark the object as open before its
            // contents are decoded and unmark it afterwards.
            return container(index, depth, [&] { return array(low, at, depth); });
        case 0xD:
            return container(index, depth, [&] { return dictionary(low, at, depth); });
        default:
            fail(); // UIDs, sets and the undefined markers
        }
    }

    // The low nibble gives the width as a power of two, up to 16 bytes. Widths of 1, 2 and 4 are
    // unsigned, so the single byte FF reads as 255.
    std::int64_t integer(std::uint8_t low, std::uint64_t at) const
    {
        if (low > 4)
            fail();
        const int width = 1 << low;
        need(at, std::uint64_t(width));
        if (width < 16)
            return std::int64_t(bigEndian(bytes_ + at, width)); // 8 bytes: two's complement
        // 16 bytes, signed: only values that the upper half merely sign-extends.
        const std::uint64_t high = bigEndian(bytes_ + at, 8);
        const std::uint64_t lowHalf = bigEndian(bytes_ + at + 8, 8);
        // The upper half must repeat the sign bit of the lower one. All ones above FF...FE gives
        // -2, while zeros above a lower half with its top bit set mean 2^63 or more, which
        // std::int64_t cannot hold.
        const bool negative = lowHalf >> 63;
        if (high != (negative ? ~std::uint64_t(0) : 0))
            fail();
        return std::int64_t(lowHalf);
    }

    double real(std::uint8_t low, std::uint64_t at) const
    {
        if (low == 2) {
            need(at, 4);
            // The float is widened exactly. Written again, it takes the 8-byte form, the only one
            // writeObject() uses for reals.
            return double(std::bit_cast<float>(std::uint32_t(bigEndian(bytes_ + at, 4))));
        }
        if (low != 3)
            fail();
        need(at, 8);
        return std::bit_cast<double>(bigEndian(bytes_ + at, 8));
    }

    // Decodes data (4), ASCII strings (5) and UTF-16 strings (6), which share the layout of a
    // count followed by the items.
    PropertyList scalar(std::uint8_t kind, std::uint8_t low, std::uint64_t at) const
    {
        // Moves `at` past a count stored after the marker, so that it points at the first item
        // from here on.
        const std::uint64_t count = readCount(low, at);
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        needItems(at, count, unit);
        const char *begin = reinterpret_cast<const char *>(bytes_ + at);
        if (kind == 0x4)
            return PropertyList::data(QByteArray(begin, qsizetype(count)));
        if (kind == 0x5) {
            // With bytes from 0x80 refused, fromLatin1() yields exactly the ASCII text.
            if (std::any_of(bytes_ + at, bytes_ + at + count, [](std::uint8_t b) { return b >= 0x80; }))
                fail();
            return PropertyList::string(QString::fromLatin1(begin, qsizetype(count)));
        }
        QString text(qsizetype(count), Qt::Uninitialized);
        // Assembled unit by unit because the input is big-endian, whatever the byte order of the
        // machine, and may start at an odd address.
        for (std::uint64_t i = 0; i < count; ++i)
            text[qsizetype(i)] = QChar(char16_t(bigEndian(bytes_ + at + 2 * i, 2)));
        return PropertyList::string(std::move(text));
    }

    // Strings and data referenced again are handed out as shared copies.
    PropertyList remember(std::uint64_t index, PropertyList value)
    {
        scalars_.emplace(index, value);
        return value;
    }

    template <typename Build>
    PropertyList container(std::uint64_t index, std::size_t depth, Build build)
    {
        // The top container has depth 0, so 512 nested containers pass and the next one fails. An
        // object still open on the current path refers back to itself, directly or through others,
        // and would recurse without end.
        if (depth + 1 > maximumDepth || onPath_[std::size_t(index)])
            fail();
        onPath_[std::size_t(index)] = true;
        PropertyList value = build();
        // Cleared again because only ancestors count: two siblings may refer to the same
        // container. After an exception the mark stays, but by then the whole read is given up.
        onPath_[std::size_t(index)] = false;
        return value;
    }

    PropertyList array(std::uint8_t low, std::uint64_t at, std::size_t depth)
    {
        const std::uint64_t count = readCount(low, at);
        // Checked before reserve(), so a short input that claims a huge count fails without a
        // large allocation.
        needItems(at, count, refWidth_);
        PropertyList::Array elements;
        elements.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i)
            elements.push_back(object(reference(at + i * refWidth_), depth + 1));
        return PropertyList::array(std::move(elements));
    }

    PropertyList dictionary(std::uint8_t low, std::uint64_t at, std::size_t depth)
    {
        const std::uint64_t count = readCount(low, at);
        // Each entry needs two references, one for its key and one for its value.
        needItems(at, count, 2 * std::uint64_t(refWidth_));
        PropertyList::Dictionary entries;
        entries.reserve(std::size_t(count));
        // The value references start after all the key references. With 2 entries and 1-byte
        // references, the keys are at `at` and `at` + 1, the values at `at` + 2 and `at` + 3.
        const std::uint64_t values = at + count * refWidth_;
        for (std::uint64_t i = 0; i < count; ++i) {
            const PropertyList key = object(reference(at + i * refWidth_), depth + 1);
            // A key may be any object as far as the reference goes; only strings are accepted.
            if (!key.asString())
                fail();
            entries.push_back({*key.asString(), object(reference(values + i * refWidth_), depth + 1)});
        }
        // A key given twice would leave it open which value holds.
        std::vector<const QString *> keys;
        keys.reserve(entries.size());
        for (const PropertyList::Entry &entry : entries)
            keys.push_back(&entry.key);
        // Sorts pointers, not the entries, so the dictionary keeps the order of the input. Equal
        // keys end up side by side, where adjacent_find sees them.
        std::sort(keys.begin(), keys.end(), [](const QString *a, const QString *b) { return *a < *b; });
        if (std::adjacent_find(keys.begin(), keys.end(), [](const QString *a, const QString *b) { return *a == *b; }) !=
            keys.end())
            fail();
        return PropertyList::dictionary(std::move(entries));
    }

    const std::uint8_t *bytes_;
    std::size_t size_;
    std::uint64_t objectsEnd_ = 0;
    // Start of the offset table, which is also objectsEnd_, the end of the area where objects may
    // lie.
    std::uint64_t tableOffset_ = 0;
    std::uint64_t count_ = 0;
    int offsetWidth_ = 0;
    int refWidth_ = 0;
    // One flag per object, set while that container is being decoded.
    std::vector<bool> onPath_;
    std::unordered_map<std::uint64_t, PropertyList> scalars_;
    std::size_t values_ = 0;
};

} // namespace

QByteArray PropertyList::toBinary() const
{
    return BinaryWriter().write(*this);
}

std::optional<PropertyList> PropertyList::fromBinary(QByteArrayView bytes)
{
    try {
        // Only the reader's own Unreadable turns into an empty result; other exceptions, such as a
        // failed allocation, pass on to the caller.
        return BinaryReader(bytes).read();
    } catch (const BinaryReader::Unreadable &) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// JSON

std::optional<PropertyList> PropertyList::fromJson(const QJsonValue &value, std::span<const char *const> keyOrder)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        // JSON has a single number type, so 3 becomes the real 3.0 and never an integer.
        return real(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array: {
        Array elements;
        for (const QJsonValue &element : value.toArray()) {
            // Nested values are converted without a key order; `keyOrder` applies to the outermost
            // object only. One element that cannot be converted makes the whole conversion fail.
            auto converted = fromJson(element);
            if (!converted)
                return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        PropertyList result;
        // Reserves positions: each listed key that is present gets a placeholder, which the loop
        // below overwrites in place. With the order b, a and an object holding a, b and c, the
        // result runs b, a, c.
        for (const char *key : keyOrder) {
            const QString name = QString::fromUtf8(key);
            if (object.contains(name))
                result.insert(name, {});
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            auto converted = fromJson(it.value());
            if (!converted)
                return std::nullopt;
            result.insert(it.key(), std::move(*converted));
        }
        return result;
    }
    // A null has no counterpart among the kinds, so one anywhere in the input gives an empty
    // result for the whole tree.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// Not a full inverse of fromJson(): integers and dates become plain numbers, which fromJson()
// reads back as reals.
std::optional<QJsonValue> PropertyList::toJson() const
{
    switch (kind()) {
    case Kind::dictionary: {
        // QJsonObject sorts by key, so the order of the dictionary's entries is lost here.
        QJsonObject object;
        for (const Entry &entry : *asDictionary()) {
            auto converted = entry.value.toJson();
            if (!converted)
                return std::nullopt;
            object.insert(entry.key, *converted);
        }
        return object;
    }
    case Kind::array: {
        QJsonArray elements;
        for (const PropertyList &element : *asArray()) {
            auto converted = element.toJson();
            if (!converted)
                return std::nullopt;
            elements.append(*converted);
        }
        return elements;
    }
    case Kind::string:
        return QJsonValue(*asString());
    case Kind::integer:
        return QJsonValue(qint64(*asInteger()));
    case Kind::real:
        return QJsonValue(*asReal());
    case Kind::boolean:
        return QJsonValue(*asBoolean());
    case Kind::date:
        return QJsonValue(*asDate());
    // Bytes have no JSON form here, so a data value at any depth makes the whole conversion return
    // nothing.
    case Kind::data:
        break;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Keyed records

namespace {

// Gives the phrase, article included, that completes the message in wrongKind().
QString kindName(PropertyList::Kind kind)
{
    switch (kind) {
    case PropertyList::Kind::dictionary:
        return QStringLiteral("a dictionary");
    case PropertyList::Kind::array:
        return QStringLiteral("an array");
    case PropertyList::Kind::string:
        return QStringLiteral("a string");
    case PropertyList::Kind::integer:
        return QStringLiteral("an integer");
    // Says "a number" because the readers that expect a real also take an integer.
    case PropertyList::Kind::real:
        return QStringLiteral("a number");
    case PropertyList::Kind::boolean:
        return QStringLiteral("a Boolean value");
    case PropertyList::Kind::date:
        return QStringLiteral("a date");
    case PropertyList::Kind::data:
        return QStringLiteral("data");
    }
    return {};
}

// Never returns, which lets optionalReal() end with this call and no return value.
[[noreturn]] void wrongKind(QStringView key, const QString &expected)
{
    throw ImportError(QStringLiteral("The value of “%1” is not %2.").arg(key, expected));
}

// Accepts a real or an integer, so that a field stored as 2 reads like 2.0. Integers beyond 2^53
// may be rounded in the conversion.
std::optional<double> number(const PropertyList &value)
{
    if (auto real = value.asReal())
        return real;
    if (auto integer = value.asInteger())
        return double(*integer);
    return std::nullopt;
}

} // namespace

// Keeps a pointer to the dictionary inside `value` and copies nothing. That value must outlive the
// record and all records derived from it.
PropertyListRecord::PropertyListRecord(const PropertyList &value) : entries_(value.asDictionary())
{
    if (!entries_)
        throw ImportError(QStringLiteral("The record is not a dictionary."));
}

// Looks only for the key; a value of an unexpected kind counts as present.
bool PropertyListRecord::contains(QStringView key) const
{
    return optionalValue(key) != nullptr;
}

const PropertyList *PropertyListRecord::optionalValue(QStringView key) const
{
    for (const PropertyList::Entry &entry : *entries_)
        if (entry.key == key)
            return &entry.value;
    return nullptr;
}

const PropertyList &PropertyListRecord::value(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key))
        return *found;
    throw ImportError(QStringLiteral("The key “%1” is missing.").arg(key));
}

// Separates two cases: an absent key gives null, while a key that is present with another kind
// throws. The optional readers below inherit this, so a malformed field is not mistaken for a
// missing one.
const PropertyList *PropertyListRecord::optionalValue(QStringView key, PropertyList::Kind kind) const
{
    const PropertyList *found = optionalValue(key);
    if (found && found->kind() != kind)
        wrongKind(key, kindName(kind));
    return found;
}

// Throws for a missing key as well as for a wrong kind, so callers may dereference the matching
// accessor without a further check.
const PropertyList &PropertyListRecord::value(QStringView key, PropertyList::Kind kind) const
{
    const PropertyList &found = value(key);
    if (found.kind() != kind)
        wrongKind(key, kindName(kind));
    return found;
}

QString PropertyListRecord::string(QStringView key) const
{
    return *value(key, PropertyList::Kind::string).asString();
}

std::optional<QString> PropertyListRecord::optionalString(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key, PropertyList::Kind::string))
        return *found->asString();
    return std::nullopt;
}

// Strict about the kind: a field stored as the real 3.0 is refused here, while real() accepts an
// integer.
std::int64_t PropertyListRecord::integer(QStringView key) const
{
    return *value(key, PropertyList::Kind::integer).asInteger();
}

std::optional<std::int64_t> PropertyListRecord::optionalInteger(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key, PropertyList::Kind::integer))
        return found->asInteger();
    return std::nullopt;
}

// Goes through optionalReal() because value(key, Kind::real) would refuse an integer; the missing
// key therefore needs its own error here.
double PropertyListRecord::real(QStringView key) const
{
    if (auto found = optionalReal(key))
        return *found;
    throw ImportError(QStringLiteral("The key “%1” is missing.").arg(key));
}

std::optional<double> PropertyListRecord::optionalReal(QStringView key) const
{
    const PropertyList *found = optionalValue(key);
    if (!found)
        return std::nullopt;
    if (auto value = number(*found))
        return value;
    wrongKind(key, kindName(PropertyList::Kind::real));
}

bool PropertyListRecord::boolean(QStringView key) const
{
    return *value(key, PropertyList::Kind::boolean).asBoolean();
}

std::optional<bool> PropertyListRecord::optionalBoolean(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key, PropertyList::Kind::boolean))
        return found->asBoolean();
    return std::nullopt;
}

// Returns the stored seconds unchanged; a plain real or integer is not accepted as a date.
double PropertyListRecord::date(QStringView key) const
{
    return *value(key, PropertyList::Kind::date).asDate();
}

std::optional<double> PropertyListRecord::optionalDate(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key, PropertyList::Kind::date))
        return found->asDate();
    return std::nullopt;
}

QByteArray PropertyListRecord::data(QStringView key) const
{
    return *value(key, PropertyList::Kind::data).asData();
}

// Refers into the underlying property list without a copy, so the result is valid only as long as
// that list is unchanged.
const PropertyList::Array &PropertyListRecord::array(QStringView key) const
{
    return *value(key, PropertyList::Kind::array).asArray();
}

// The nested record points into the same tree, so it depends on the underlying value and not on
// this record object.
PropertyListRecord PropertyListRecord::record(QStringView key) const
{
    return PropertyListRecord(value(key, PropertyList::Kind::dictionary));
}

std::optional<PropertyListRecord> PropertyListRecord::optionalRecord(QStringView key) const
{
    if (const PropertyList *found = optionalValue(key, PropertyList::Kind::dictionary))
        return PropertyListRecord(*found);
    return std::nullopt;
}

// Requires exactly `count` elements, each a real or an integer. With a count of 3, both [1, 2.5]
// and [1, 2, "x"] throw the message that the value is not an array of 3 numbers. The key serves
// only that message.
std::vector<double> PropertyListRecord::reals(const PropertyList &value, std::size_t count, QStringView key)
{
    const PropertyList::Array *elements = value.asArray();
    const QString expected = QStringLiteral("an array of %1 numbers").arg(count);
    if (!elements || elements->size() != count)
        wrongKind(key, expected);
    std::vector<double> result;
    result.reserve(count);
    for (const PropertyList &element : *elements) {
        const auto component = number(element);
        if (!component)
            wrongKind(key, expected);
        result.push_back(*component);
    }
    return result;
}

std::vector<double> PropertyListRecord::reals(QStringView key, std::size_t count) const
{
    return reals(value(key), count, key);
}

// Only an absent key gives nothing; an array of the wrong length or with an element that is not a
// number throws.
std::optional<std::vector<double>> PropertyListRecord::optionalReals(QStringView key, std::size_t count) const
{
    if (const PropertyList *found = optionalValue(key))
        return reals(*found, count, key);
    return std::nullopt;
}
