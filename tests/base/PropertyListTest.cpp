/*
 * Tests binary property lists from three sides: values written and read back, files exchanged with
 * Python's plistlib, and files put together byte by byte. Handmade produces the last kind, and
 * trailerOf takes a finished file's trailer apart to show which widths and counts were chosen.
 * richValue supplies the value for the round trips, and shown prints it in the notation of the
 * Python script, so that one text comparison covers both kinds and contents. Dates on both sides
 * come from the table in dateCases. The final tests cover the error messages of PropertyListRecord
 * and the conversion from and to JSON.
 */
#include "base/PropertyList.h"

#include "base/ImportError.h"
#include "support/DicomTools.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

using Kind = PropertyList::Kind;

// Builds the number from its most significant byte on: 01 00 gives 1, then 1 << 8 | 0 = 256. The
// caller keeps at + width inside the view and width at no more than 8, since further bytes would
// push the first ones out.
std::uint64_t bigEndian(QByteArrayView bytes, qsizetype at, int width)
{
    std::uint64_t value = 0;
    // The unsigned cast matters: where char is signed, a byte such as FF would otherwise be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < width; ++i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

// Widths beyond 8 (wrong on purpose) are padded with leading zeros.
QByteArray bigEndianBytes(std::uint64_t value, int width)
{
    // Width 9 gives one padding zero and then the eight bytes of the value. Width 0 gives nothing,
    // because the loop would start at a shift of -8.
    QByteArray out(std::max(0, width - 8), '\0');
    for (int shift = (std::min(width, 8) - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

// The fields of the 32-byte trailer of a binary property list.
struct Trailer {
    int offsetWidth = 1;
    int refWidth = 1;
    // count is the number of objects, top the index of the root object, and tableOffset the
    // position in the file where the offset table starts.
    std::uint64_t count = 0;
    std::uint64_t top = 0;
    std::uint64_t tableOffset = 0;
};

// Counts from the end of the file: six bytes that are not looked at, the two widths, then three
// 8-byte numbers at 8, 16 and 24. The view has to hold at least 32 bytes; the test that reads
// Python's file checks the size first.
Trailer trailerOf(QByteArrayView bytes)
{
    const qsizetype at = bytes.size() - 32;
    return {std::uint8_t(bytes[at + 6]), std::uint8_t(bytes[at + 7]), bigEndian(bytes, at + 8, 8),
            bigEndian(bytes, at + 16, 8), bigEndian(bytes, at + 24, 8)};
}

// A file assembled by hand from raw objects (references inside them written by
// the caller), so that every field can be made wrong on purpose.
struct Handmade {
    // The default argument lets a file start without objects and be filled afterwards, as
    // nestedArrays does.
    Handmade(std::vector<QByteArray> objects = {}) : objects(std::move(objects)) {}

    std::vector<QByteArray> objects;
    int offsetWidth = 1;
    int refWidth = 1;
    // Left empty, count and tableOffset follow from the objects. A value given here changes only
    // what the trailer claims, not the layout of the file.
    std::optional<std::uint64_t> count;
    std::uint64_t top = 0;
    std::optional<std::uint64_t> tableOffset;
    // Pairs of an object's index and the false offset to store for it. The index is not checked
    // and has to be below the number of objects.
    std::vector<std::pair<std::size_t, std::uint64_t>> offsetOverrides;

    // Lays out the 8-byte header, the objects, the offset table and the trailer. For the objects
    // A1 01 and 10 05 the offsets are 8 and 10, the table starts at 12, and the file is 12 + 2 +
    // 32 = 46 bytes long.
    QByteArray bytes() const
    {
        QByteArray out("bplist00");
        std::vector<std::uint64_t> offsets;
        for (const QByteArray &object : objects) {
            // Taken before the object is appended, so that the offset points at the object's
            // marker byte.
            offsets.push_back(std::uint64_t(out.size()));
            out.append(object);
        }
        for (const auto &[index, offset] : offsetOverrides)
            offsets[index] = offset;
        const std::uint64_t table = std::uint64_t(out.size());
        for (std::uint64_t offset : offsets)
            out.append(bigEndianBytes(offset, offsetWidth));
        // Six zeros, two width bytes and three 8-byte numbers add up to the 32 bytes of the
        // trailer.
        out.append(QByteArray(6, '\0'));
        out.append(char(offsetWidth));
        out.append(char(refWidth));
        out.append(bigEndianBytes(count.value_or(objects.size()), 8));
        out.append(bigEndianBytes(top, 8));
        out.append(bigEndianBytes(tableOffset.value_or(table), 8));
        return out;
    }
};

// The list holds int because a braced list of char would reject 0xFF as a narrowing conversion
// where char is signed. Each number is cut to its low byte.
QByteArray raw(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int byte : bytes)
        out.append(char(byte));
    return out;
}

// Seconds since 2001-01-01 00:00:00 UTC of a UTC date and time with
// microseconds, computed as Python computes them (an exact quotient of
// whole microseconds), so that both sides hold the same double.
double referenceSeconds(QDate date, QTime time, int microseconds)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Negative for dates before 2001, and the microseconds still count forwards: half a second
    // into 2000-01-01 is -31622400 + 0.5 = -31622399.5.
    const qint64 whole = reference.secsTo(QDateTime(date, time, Qt::UTC));
    // For the dates used here the whole microseconds stay below 2^53, so the conversion to double
    // is exact and only the division rounds.
    return double(whole * 1000000 + microseconds) / 1e6;
}

struct DateCase {
    double seconds;
    const char *text; // as Python prints it
};

// richValue takes its dates from this table, shown looks their texts up in it, and the round-trip
// test compares by index, so the dates have to be stored in the order of the table.
const std::vector<DateCase> &dateCases()
{
    static const std::vector<DateCase> cases{
        {referenceSeconds({2024, 1, 5}, {7, 30}, 123456), "2024-01-05 07:30:00.123456"},
        {referenceSeconds({2024, 1, 5}, {7, 30}, 500000), "2024-01-05 07:30:00.500000"},
        {referenceSeconds({2000, 1, 1}, {0, 0}, 500000), "2000-01-01 00:00:00.500000"},
        {referenceSeconds({1999, 12, 31}, {23, 59, 59}, 999999), "1999-12-31 23:59:59.999999"},
    };
    return cases;
}

// A value with every kind, edge widths and three levels of nesting.
PropertyList richValue()
{
    // The values sit at the edges of the one, two, four and eight byte widths. 2^53 + 1 is the
    // first whole number a double cannot hold, so a detour through double would show.
    PropertyList::Array integers;
    for (std::int64_t value : {std::int64_t(0), std::int64_t(255), std::int64_t(256), std::int64_t(65536),
                               std::int64_t(1) << 32, std::int64_t(1) << 40, (std::int64_t(1) << 53) + 1,
                               std::int64_t(-1), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()})
        integers.push_back(PropertyList::integer(value));
    PropertyList::Array dates;
    for (const DateCase &date : dateCases())
        dates.push_back(PropertyList::date(date.seconds));
    PropertyList::Array many;
    // These 300 different numbers alone take the file past 255 objects, which rules out 1-byte
    // references.
    for (int i = 0; i < 300; ++i)
        many.push_back(PropertyList::integer(i * 1000 + 7));
    // Twenty entries are more than the 14 a marker can count by itself, so the count has to follow
    // as a separate integer. Every third entry repeats the string "shared".
    PropertyList wide;
    for (int i = 0; i < 20; ++i) {
        const QString key = QStringLiteral("key %1").arg(i, 2, 10, QLatin1Char('0'));
        wide.insert(key, i % 3 == 0 ? PropertyList::string(QStringLiteral("shared")) : PropertyList::real(i / 4.0));
    }
    PropertyList level3;
    level3.insert(QStringLiteral("deepest"), PropertyList::array({PropertyList::integer(1),
                                                                  PropertyList::string(QStringLiteral("deep")),
                                                                  PropertyList::boolean(false)}));
    PropertyList level2;
    level2.insert(QStringLiteral("level3"), level3);
    level2.insert(QStringLiteral("list"), PropertyList::array({level3, PropertyList::reals({2.5, -7})}));

    PropertyList top;
    top.insert(QStringLiteral("integers"), PropertyList::array(std::move(integers)));
    // -0.0 equals 0.0 under ==, so its sign has to be checked through the bits or signbit.
    top.insert(QStringLiteral("reals"), PropertyList::reals({0.1, -0.0, 1e308, double(6.203505f)}));
    top.insert(QStringLiteral("booleans"), PropertyList::array({PropertyList::boolean(true), PropertyList::boolean(false)}));
    // The explicit length keeps the leading zero byte, which would otherwise end the data before
    // it began.
    top.insert(QStringLiteral("data"), PropertyList::array({PropertyList::data(QByteArray("\x00\xFF", 2)),
                                                            PropertyList::data(QByteArray(20, '\x5A'))}));
    // Fifteen characters is the first length that no longer fits into the marker. The last string
    // is not ASCII and contains a character outside the 16-bit range.
    top.insert(QStringLiteral("strings"),
               PropertyList::array({PropertyList::string({}), PropertyList::string(QStringLiteral("fifteen chars..")),
                                    PropertyList::string(QStringLiteral("sixteen chars...")),
                                    PropertyList::string(QString::fromUtf8("Zürich 測定 😀"))}));
    top.insert(QStringLiteral("dates"), PropertyList::array(std::move(dates)));
    top.insert(QStringLiteral("many"), PropertyList::array(std::move(many)));
    top.insert(QStringLiteral("wide"), wide);
    top.insert(QStringLiteral("level2"), level2);
    return top;
}

// The value as the Python script below prints it: kinds spelled out, reals
// and texts as bytes in hexadecimal, dictionary entries sorted by their text.
QString shown(const PropertyList &value)
{
    switch (value.kind()) {
    case Kind::dictionary: {
        QStringList entries;
        for (const PropertyList::Entry &entry : *value.asDictionary())
            entries.append(shown(PropertyList::string(entry.key)) + u'=' + shown(entry.value));
        // The finished entries are sorted, not the keys, exactly as in the script. They are plain
        // ASCII by then, so both sorts agree, and the order of insertion does not matter.
        entries.sort();
        return u'{' + entries.join(u',') + u'}';
    }
    case Kind::array: {
        QStringList elements;
        for (const PropertyList &element : *value.asArray())
            elements.append(shown(element));
        return u'[' + elements.join(u',') + u']';
    }
    case Kind::string:
        // Hexadecimal keeps commas, braces and accented letters of a text out of the result, so
        // they cannot be mistaken for separators or altered by an output encoding.
        return QStringLiteral("string:") + QString::fromLatin1(value.asString()->toUtf8().toHex());
    case Kind::integer:
        return QStringLiteral("int:") + QString::number(*value.asInteger());
    case Kind::real:
        // Printing the bit pattern makes the sign of zero and the last bit count: 2.5 becomes
        // real:4004000000000000.
        return QStringLiteral("real:") + QString::fromLatin1(bigEndianBytes(std::bit_cast<std::uint64_t>(*value.asReal()), 8).toHex());
    case Kind::boolean:
        return *value.asBoolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::date: {
        // Exact comparison works because value and table hold the same double. A date that changed
        // on the way becomes "date:unknown", which the script never prints.
        for (const DateCase &date : dateCases())
            if (date.seconds == *value.asDate())
                return QStringLiteral("date:") + QString::fromLatin1(date.text);
        return QStringLiteral("date:unknown");
    }
    case Kind::data:
        return QStringLiteral("data:") + QString::fromLatin1(value.asData()->toHex());
    }
    return {};
}

// Reads argv[1] with plistlib, prints it typed, and writes it back in binary
// form (plistlib's own choices: sorted keys, shared scalars) to argv[2].
constexpr char pythonOracle[] = R"(
import datetime, plistlib, struct, sys

def shown(v):
    if isinstance(v, bool): return 'true' if v else 'false'
    if isinstance(v, int): return 'int:%d' % v
    if isinstance(v, float): return 'real:' + struct.pack('>d', v).hex()
    if isinstance(v, datetime.datetime): return 'date:' + v.strftime('%Y-%m-%d %H:%M:%S.%f')
    if isinstance(v, bytes): return 'data:' + v.hex()
    if isinstance(v, str): return 'string:' + v.encode('utf-8').hex()
    if isinstance(v, list): return '[' + ','.join(shown(x) for x in v) + ']'
    if isinstance(v, dict): return '{' + ','.join(sorted(shown(k) + '=' + shown(x) for k, x in v.items())) + '}'
    return 'unexpected:' + type(v).__name__

with open(sys.argv[1], 'rb') as f:
    value = plistlib.loads(f.read())
print(shown(value))
with open(sys.argv[2], 'wb') as f:
    f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
)";

// A file that cannot be opened gives an empty array, which the caller's size check then reports.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---------------------------------------------------------------------------

TEST(PropertyList, PythonReadsOurFileAndWeReadPythons)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const PropertyList value = richValue();
    const QString ours = folder.filePath(QStringLiteral("ours.plist"));
    const QString theirs = folder.filePath(QStringLiteral("theirs.plist"));
    {
        // The inner scope closes the file, and so flushes it, before Python opens it.
        QFile file(ours);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(value.toBinary());
    }
    const dicomtest::ToolResult result =
        dicomtest::runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(pythonOracle), ours, theirs});
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    // The script's print adds a line break, which trimmed removes.
    EXPECT_EQ(result.output.trimmed(), shown(value));

    const QByteArray python = readAll(theirs);
    // More than 255 objects: plistlib refers to them with 2-byte references.
    ASSERT_GT(python.size(), 40);
    EXPECT_EQ(trailerOf(python).refWidth, 2);
    const auto decoded = PropertyList::fromBinary(python);
    ASSERT_TRUE(decoded);
    // plistlib wrote the keys sorted, so this holds only because the comparison ignores the order
    // of dictionary entries.
    EXPECT_EQ(*decoded, value);
    EXPECT_EQ(shown(*decoded), shown(value));
}

TEST(PropertyList, RoundTripKeepsKindsValuesAndKeyOrder)
{
    const PropertyList value = richValue();
    const auto decoded = PropertyList::fromBinary(value.toBinary());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, value);
    QStringList keys;
    for (const PropertyList::Entry &entry : *decoded->asDictionary())
        keys.append(entry.key);
    // Key order needs its own check, because the comparison of the two values above ignores it.
    EXPECT_EQ(keys, (QStringList{"integers", "reals", "booleans", "data", "strings", "dates", "many", "wide", "level2"}));
    // Dates stay dates, bit for bit, and -0 stays negative.
    const auto &dates = *decoded->value(u"dates")->asArray();
    for (std::size_t i = 0; i < dates.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*dates[i].asDate()), std::bit_cast<std::uint64_t>(dateCases()[i].seconds));
    EXPECT_TRUE(std::signbit(*(*decoded->value(u"reals")->asArray())[1].asReal()));
}

TEST(PropertyList, EqualityTreatsDictionariesAsMapsAndKindsAsDistinct)
{
    PropertyList a;
    a.insert(QStringLiteral("x"), PropertyList::integer(1));
    a.insert(QStringLiteral("y"), PropertyList::real(2));
    PropertyList b;
    b.insert(QStringLiteral("y"), PropertyList::real(2));
    b.insert(QStringLiteral("x"), PropertyList::integer(1));
    EXPECT_EQ(a, b);
    b.insert(QStringLiteral("x"), PropertyList::real(1)); // replaced in place
    EXPECT_FALSE(a == b);
    EXPECT_EQ(b.asDictionary()->size(), 2u);
    EXPECT_FALSE(PropertyList::real(5) == PropertyList::date(5));
    // Both results are the opposite of == on doubles: the two zeros differ, and a NaN equals
    // itself. A round trip can therefore be checked with one comparison.
    EXPECT_FALSE(PropertyList::real(0.0) == PropertyList::real(-0.0));
    EXPECT_EQ(PropertyList::real(std::nan("")), PropertyList::real(std::nan("")));
}

// The bytes of the single object of a one-value file.
QByteArray objectBytes(const PropertyList &value)
{
    const QByteArray file = value.toBinary();
    const Trailer trailer = trailerOf(file);
    // The objects fill the space between the 8-byte header and the offset table. For the integer 0
    // the table starts at 10, which leaves the two bytes 10 00. This is one object only if the
    // value contains no others.
    return file.mid(8, qsizetype(trailer.tableOffset) - 8);
}

TEST(PropertyList, WriterChoosesTheDocumentedWidths)
{
    // The second digit of the marker gives the width as a power of two: 10 is one byte, 11 two, 12
    // four and 13 eight. The shorter widths are unsigned, which is why 255 fits one byte while -1
    // takes all eight.
    const struct {
        std::int64_t value;
        QByteArray bytes;
    } integers[] = {
        {0, raw({0x10, 0x00})},
        {255, raw({0x10, 0xFF})},
        {256, raw({0x11, 0x01, 0x00})},
        {65535, raw({0x11, 0xFF, 0xFF})},
        {65536, raw({0x12, 0x00, 0x01, 0x00, 0x00})},
        {0xFFFFFFFF, raw({0x12, 0xFF, 0xFF, 0xFF, 0xFF})},
        {std::int64_t(1) << 32, raw({0x13, 0, 0, 0, 1, 0, 0, 0, 0})},
        {-1, raw({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto &c : integers)
        EXPECT_EQ(objectBytes(PropertyList::integer(c.value)).toHex(), c.bytes.toHex()) << c.value;

    // A float field widens exactly into the 8-byte real.
    EXPECT_EQ(objectBytes(PropertyList::real(double(6.203505f))),
              raw({0x23}) + bigEndianBytes(std::bit_cast<std::uint64_t>(double(6.203505f)), 8));
    // A negative date lies before the reference: -0.5 is half a second before 2001 begins.
    EXPECT_EQ(objectBytes(PropertyList::date(-0.5)), raw({0x33}) + bigEndianBytes(std::bit_cast<std::uint64_t>(-0.5), 8));
    EXPECT_EQ(objectBytes(PropertyList::boolean(true)), raw({0x09}));
    EXPECT_EQ(objectBytes(PropertyList::boolean(false)), raw({0x08}));

    // The literal is split because a, b and c are hex digits and would otherwise be drawn into the
    // \x escape.
    EXPECT_EQ(objectBytes(PropertyList::string(QStringLiteral("abc"))), QByteArray("\x53" "abc"));
    // Counts of 15 and more follow the marker as an integer object.
    EXPECT_EQ(objectBytes(PropertyList::string(QString(15, u'x'))), QByteArray("\x5F\x10\x0F") + QByteArray(15, 'x'));
    // Not ASCII: UTF-16BE counted in code units, the emoji as a surrogate pair.
    EXPECT_EQ(objectBytes(PropertyList::string(QString::fromUtf8("é😀"))).toHex(), QByteArray("6300e9d83dde00"));
    EXPECT_EQ(objectBytes(PropertyList::data(QByteArray("\x01\x02", 2))), raw({0x42, 0x01, 0x02}));
}

TEST(PropertyList, WriterSharesEqualStringsAndWidensReferences)
{
    // Three records with the same key and the same text. Without sharing they would take 1 + 3 * 3
    // = 10 objects.
    PropertyList::Array records;
    for (int i = 0; i < 3; ++i) {
        PropertyList record;
        record.insert(QStringLiteral("name"), PropertyList::string(QStringLiteral("same")));
        records.push_back(record);
    }
    const QByteArray small = PropertyList::array(records).toBinary();
    // The array, three dictionaries, one "name" and one "same".
    EXPECT_EQ(trailerOf(small).count, 6u);
    EXPECT_EQ(trailerOf(small).refWidth, 1);
    EXPECT_EQ(small.count("same"), 1);

    PropertyList::Array many;
    for (int i = 0; i < 300; ++i)
        many.push_back(PropertyList::integer(i));
    const QByteArray large = PropertyList::array(many).toBinary();
    const Trailer trailer = trailerOf(large);
    EXPECT_EQ(trailer.count, 301u);
    EXPECT_EQ(trailer.refWidth, 2);
    // The array takes 604 bytes: its marker, three bytes of count and 300 references of two bytes.
    // With the array first, the first integer starts at 8 + 604 = 612, which one byte cannot
    // express.
    EXPECT_EQ(trailer.offsetWidth, 2);
    EXPECT_EQ(trailer.top, 0u);
    const auto decoded = PropertyList::fromBinary(large);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded->asArray(), many);
}

TEST(PropertyList, ReaderTakesWhatOtherWritersProduce)
{
    // A 4-byte real.
    Handmade real{{raw({0x22}) + bigEndianBytes(std::bit_cast<std::uint32_t>(1.5f), 4)}};
    // 1.5 is exact as a float, so widening it to a double leaves the value unchanged.
    EXPECT_EQ(PropertyList::fromBinary(real.bytes()), PropertyList::real(1.5));

    // 16-byte integers whose value fits 64 bits.
    Handmade minusFive{{raw({0x14}) + QByteArray(8, '\xFF') + bigEndianBytes(std::uint64_t(-5), 8)}};
    // The upper eight bytes are all FF and only extend the sign of -5. In the next case they are
    // zero, which makes the number positive.
    EXPECT_EQ(PropertyList::fromBinary(minusFive.bytes()), PropertyList::integer(-5));
    Handmade seven{{raw({0x14}) + QByteArray(8, '\0') + bigEndianBytes(7, 8)}};
    EXPECT_EQ(PropertyList::fromBinary(seven.bytes()), PropertyList::integer(7));

    // One string and one array referenced twice each; 2-byte references and
    // 8-byte offsets; the top object last.
    Handmade shared{{raw({0x51, 'x'}), raw({0xA1, 0x00, 0x00}), raw({0xA3, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00})}};
    // With two bytes per reference, A1 00 00 is an array holding object 0, and A3 00 01 00 01 00
    // 00 holds the objects 1, 1 and 0, hence inner, inner and x.
    shared.refWidth = 2;
    shared.offsetWidth = 8;
    shared.top = 2;
    const PropertyList x = PropertyList::string(QStringLiteral("x"));
    const PropertyList inner = PropertyList::array({x});
    EXPECT_EQ(PropertyList::fromBinary(shared.bytes()), PropertyList::array({inner, inner, x}));

    // A count given as a 2-byte integer although it would fit the marker.
    Handmade count{{raw({0x5F, 0x11, 0x00, 0x02, 'o', 'k'})}};
    // 5F announces a separate count and 11 00 02 is the number 2 in two bytes, where the marker 52
    // alone would have done.
    EXPECT_EQ(PropertyList::fromBinary(count.bytes()), PropertyList::string(QStringLiteral("ok")));
}

// Nested arrays, each holding the next; the innermost is empty.
Handmade nestedArrays(int depth)
{
    // Object i refers to object i + 1. Depth 3 gives A1 00 01, A1 00 02 and A0, so the innermost
    // array is the third level.
    Handmade file;
    for (int i = 0; i < depth - 1; ++i)
        file.objects.push_back(raw({0xA1}) + bigEndianBytes(std::uint64_t(i + 1), 2));
    file.objects.push_back(raw({0xA0}));
    // At 512 levels the last reference is 511 and the last offset 8 + 511 * 3 = 1541, so neither
    // fits into one byte.
    file.refWidth = 2;
    file.offsetWidth = 2;
    return file;
}

TEST(PropertyList, ReaderRefusesMalformedFiles)
{
    // A small valid file, an array holding the integer 5. Each call builds a fresh copy, so a case
    // can spoil one field without affecting the next.
    const auto intArray = [] {
        return Handmade{{raw({0xA1, 0x01}), raw({0x10, 0x05})}};
    };
    // Checked first, because if this file were refused, the cases derived from it would pass for
    // the wrong reason.
    ASSERT_TRUE(PropertyList::fromBinary(intArray().bytes()));

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, const Handmade &file) { cases.push_back({name, file.bytes()}); };
    cases.push_back({"empty", QByteArray()});
    cases.push_back({"header only", QByteArray("bplist00")});
    {
        QByteArray wrongMagic = intArray().bytes();
        wrongMagic[7] = '1';
        cases.push_back({"other version", wrongMagic});
        // The trailer is located from the end of the file, so losing one byte shifts all of its
        // fields.
        cases.push_back({"truncated", intArray().bytes().chopped(1)});
    }
    // 0 and 9 lie just outside the widths 1 to 8. The offset table is really written at the wrong
    // width, whereas for references only the trailer changes, as they are already part of the
    // objects.
    for (int width : {0, 9}) {
        Handmade offsets = intArray();
        offsets.offsetWidth = width;
        add("offset width", offsets);
        Handmade refs = intArray();
        refs.refWidth = width;
        add("reference width", refs);
    }
    {
        Handmade none = intArray();
        none.count = 0;
        add("no objects", none);
        Handmade huge = intArray();
        // Taken at its word, a count of 2^60 would ask for far more memory than a machine has.
        huge.count = std::uint64_t(1) << 60;
        add("more objects than the table holds", huge);
        Handmade top = intArray();
        // Two objects have the indices 0 and 1, so 2 is the first one out of range.
        top.top = 2;
        add("top object out of range", top);
        Handmade table = intArray();
        table.tableOffset = 4;
        add("table inside the header", table);
        Handmade beyond = intArray();
        beyond.tableOffset = 1000;
        add("table beyond the file", beyond);
        Handmade header = intArray();
        header.offsetOverrides = {{1, 3}};
        add("offset inside the header", header);
        Handmade trailer = intArray();
        // 200 still fits into the 1-byte offset, but the file is only 46 bytes long.
        trailer.offsetOverrides = {{1, 200}};
        add("offset beyond the objects", trailer);
    }
    add("reference out of range", Handmade{{raw({0xA1, 0x07}), raw({0x10, 0x05})}});
    // The count is 2^62 + 1, which is positive even as a signed number, so a check for negative
    // counts alone would let it through.
    add("array count beyond the file", Handmade{{raw({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x01})}});
    // The eight bytes are -2 when signed and an enormous number when unsigned.
    add("negative count", Handmade{{raw({0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})}});
    add("count that is no integer", Handmade{{raw({0x4F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})}});
    add("count cut short", Handmade{{raw({0x5F, 0x12, 0x00})}});
    // The marker promises 14 characters and two are there. Table and trailer add 33 more bytes, so
    // the file itself is long enough; the string is wrong because it runs out of the objects into
    // the table. The same goes for the integer and the real cut short below.
    add("string beyond the file", Handmade{{raw({0x5E, 'a', 'b'})}});
    add("UTF-16 beyond the file", Handmade{{raw({0x62, 0x00, 0x41, 0x00})}});
    add("ASCII string with a high byte", Handmade{{raw({0x51, 0x80})}});
    add("integer cut short", Handmade{{raw({0x13, 0x00, 0x01})}});
    add("real cut short", Handmade{{raw({0x23, 0x00, 0x01})}});
    // 2^63 with an empty upper half is positive and one more than the largest signed 64-bit
    // number. The lower half taken alone would turn negative.
    add("16-byte integer beyond 64 bits",
        Handmade{{raw({0x14}) + QByteArray(8, '\0') + bigEndianBytes(std::uint64_t(1) << 63, 8)}});
    add("32-byte integer", Handmade{{raw({0x15}) + QByteArray(32, '\0')}});
    add("16-byte real", Handmade{{raw({0x24}) + QByteArray(16, '\0')}});
    add("date of 4 bytes", Handmade{{raw({0x32, 0, 0, 0, 0})}});
    // This marker and those of the next four cases have no counterpart among the kinds that shown
    // handles.
    add("null", Handmade{{raw({0x00})}});
    add("fill", Handmade{{raw({0x0F})}});
    add("UID", Handmade{{raw({0x80, 0x01})}});
    add("set", Handmade{{raw({0xC1, 0x00})}});
    add("unused marker", Handmade{{raw({0x70})}});
    // Following the references would never end: here object 0 holds itself, in the next case 0 and
    // 1 hold each other.
    add("array that contains itself", Handmade{{raw({0xA1, 0x00})}});
    add("arrays that contain each other", Handmade{{raw({0xA1, 0x01}), raw({0xA1, 0x00})}});
    // The key references come first and the value references after them: the key is object 1, and
    // the value is object 0, the dictionary itself.
    add("dictionary that contains itself as a value", Handmade{{raw({0xD1, 0x01, 0x00}), raw({0x51, 'k'})}});
    add("integer key", Handmade{{raw({0xD1, 0x01, 0x01}), raw({0x10, 0x01})}});
    // Both keys refer to object 1 and both values to object 2, so even a repeated key with equal
    // values is refused.
    add("key given twice", Handmade{{raw({0xD2, 0x01, 0x01, 0x02, 0x02}), raw({0x51, 'k'}), raw({0x09})}});
    add("too deep", nestedArrays(513));
    {
        // 40 arrays, each referring twice to the next: 2^40 values.
        Handmade exponential;
        // The number of paths doubles with each array, although the file has 41 objects and only
        // about 200 bytes. The nesting is far below the depth limit and nothing contains itself,
        // so neither of those checks would stop it.
        for (int i = 0; i < 40; ++i)
            exponential.objects.push_back(raw({0xA2, i + 1, i + 1}));
        exponential.objects.push_back(raw({0x10, 0x01}));
        add("exponential sharing", exponential);
    }
    for (const Case &c : cases)
        EXPECT_FALSE(PropertyList::fromBinary(c.bytes)) << c.name;

    // One level less than the refused case above. It pins the limit at 512 and shows that
    // nestedArrays builds valid files, so the other one fails for its depth alone.
    EXPECT_TRUE(PropertyList::fromBinary(nestedArrays(512).bytes()));
}

TEST(PropertyList, RecordGettersNameTheKeyThatFails)
{
    PropertyList value;
    value.insert(QStringLiteral("name"), PropertyList::string(QStringLiteral("Lung")));
    value.insert(QStringLiteral("count"), PropertyList::integer(3));
    value.insert(QStringLiteral("width"), PropertyList::integer(1500));
    value.insert(QStringLiteral("window"), PropertyList::reals({1500, -600}));
    value.insert(QStringLiteral("when"), PropertyList::date(12.5));
    value.insert(QStringLiteral("inner"), PropertyList());
    const PropertyListRecord record(value);

    EXPECT_EQ(record.string(u"name"), "Lung");
    EXPECT_EQ(record.integer(u"count"), 3);
    EXPECT_EQ(record.real(u"width"), 1500.0); // an integer is a number
    EXPECT_EQ(record.reals(u"window", 2), (std::vector<double>{1500, -600}));
    EXPECT_EQ(record.date(u"when"), 12.5);
    // For an absent key the optional getters return nothing, but a key that is present with the
    // wrong kind still throws, as optionalString does for "count" below.
    EXPECT_FALSE(record.optionalString(u"absent"));
    EXPECT_FALSE(record.optionalReals(u"absent", 3));
    EXPECT_TRUE(record.optionalRecord(u"inner"));

    // Runs one getter and returns the text of the ImportError it throws. If nothing is thrown, the
    // text returned matches none of the expected messages, so the comparison fails.
    const auto message = [&](auto read) -> QString {
        try {
            read();
        } catch (const ImportError &error) {
            return error.message;
        }
        return QStringLiteral("nothing thrown");
    };
    EXPECT_EQ(message([&] { record.string(u"absent"); }), QString::fromUtf8("The key “absent” is missing."));
    EXPECT_EQ(message([&] { record.real(u"absent"); }), QString::fromUtf8("The key “absent” is missing."));
    EXPECT_EQ(message([&] { record.integer(u"name"); }), QString::fromUtf8("The value of “name” is not an integer."));
    EXPECT_EQ(message([&] { record.optionalString(u"count"); }), QString::fromUtf8("The value of “count” is not a string."));
    EXPECT_EQ(message([&] { record.date(u"width"); }), QString::fromUtf8("The value of “width” is not a date."));
    // The window holds two numbers, so asking for three fails on the length, and the message names
    // the length that was asked for.
    EXPECT_EQ(message([&] { record.reals(u"window", 3); }),
              QString::fromUtf8("The value of “window” is not an array of 3 numbers."));
    EXPECT_EQ(message([&] { record.record(u"name"); }), QString::fromUtf8("The value of “name” is not a dictionary."));
    // The constructor itself checks the kind, before a key is asked for, so the message names
    // none.
    EXPECT_EQ(message([&] { PropertyListRecord{PropertyList::integer(1)}; }), "The record is not a dictionary.");
    // A real is not an integer: whole numbers are stored as integers.
    PropertyList real;
    real.insert(QStringLiteral("n"), PropertyList::real(2));
    // The conversion goes one way only: real accepted the integer 1500 above.
    EXPECT_EQ(message([&] { PropertyListRecord(real).integer(u"n"); }), QString::fromUtf8("The value of “n” is not an integer."));
}

TEST(PropertyList, JsonNumbersBecomeRealsAndKeyOrderCanBeGiven)
{
    // QJsonObject keeps its keys sorted, so the order written here is lost, and a caller who needs
    // another order has to pass it in.
    const QJsonObject object{{"zone", "+0100"},
                             {"doseMBq", 370},
                             {"injection", 12.5},
                             {"flags", QJsonArray{true, "x", 2}},
                             {"nested", QJsonObject{{"b", 1}, {"a", 2}}}};
    // Listed keys come first, in this order. "missing" is not in the object and is passed over,
    // and the unlisted keys follow in sorted order: flags, nested, zone.
    static constexpr std::array<const char *, 3> order{"doseMBq", "injection", "missing"};
    auto converted = PropertyList::fromJson(object, order);
    ASSERT_TRUE(converted);
    QStringList keys;
    for (const PropertyList::Entry &entry : *converted->asDictionary())
        keys.append(entry.key);
    EXPECT_EQ(keys, (QStringList{"doseMBq", "injection", "flags", "nested", "zone"}));
    EXPECT_EQ(*converted->value(u"doseMBq"), PropertyList::real(370));
    EXPECT_EQ(*converted->value(u"flags"),
              PropertyList::array({PropertyList::boolean(true), PropertyList::string(QStringLiteral("x")), PropertyList::real(2)}));

    // A caller sets integers and dates explicitly; both come back as JSON numbers.
    converted->insert(QStringLiteral("injection"), PropertyList::date(12.5));
    // 2^53 + 1 shows that the integer reaches JSON as a 64-bit number, since a double would have
    // turned it into 2^53.
    converted->insert(QStringLiteral("count"), PropertyList::integer((std::int64_t(1) << 53) + 1));
    const auto json = converted->toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->toObject().value("injection").toDouble(), 12.5);
    EXPECT_EQ(json->toObject().value("count").toInteger(), (std::int64_t(1) << 53) + 1);
    EXPECT_EQ(json->toObject().value("nested"), object.value("nested"));

    // Null has no property list kind and data has no JSON form. One such element makes the whole
    // conversion return nothing instead of being dropped silently.
    EXPECT_FALSE(PropertyList::fromJson(QJsonObject{{"a", QJsonValue::Null}}));
    EXPECT_FALSE(PropertyList::array({PropertyList::data("x")}).toJson());
}

} // namespace
