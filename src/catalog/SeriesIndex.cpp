/*
 * Sums frames, picks an instance to stand for the series, parses instance numbers and converts the
 * index to and from JSON. Writing and reading are nested alike: the series holds an info object
 * and a map of instance objects, each with its own helper. The readers take members in any order,
 * skip unknown ones and check for the required ones once the object has ended. One text pool is
 * handed down through all of them, so that equal texts can be shared.
 */
#include "catalog/SeriesIndex.h"

#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextPool.h"
#include "base/TextOrder.h"

#include <algorithm>
#include <limits>
#include <vector>

std::int64_t SeriesIndex::frameCount() const
{
    std::int64_t total = 0;
    for (const Instance &instance : images) {
        // Overflow needs two operands of the same sign, so the sign of the addend tells which
        // limit was passed. The wrapped total is never used, and later instances are not added.
        if (__builtin_add_overflow(total, instance.frames, &total))
            return instance.frames > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
    }
    return total;
}

std::optional<SeriesIndex::Instance> SeriesIndex::representativeInstance() const
{
    if (images.isEmpty())
        return std::nullopt;
    // Pointers into the map spare copying the instances; they hold because the map is not changed
    // here.
    std::vector<const Instance *> sorted;
    sorted.reserve(std::size_t(images.size()));
    for (const Instance &instance : images)
        sorted.push_back(&instance);
    // Four instances give index 2, the third in order; five give index 2 as well, the true middle.
    // The map is not empty here, so the position can be dereferenced.
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    // Only the middle element has to land in its sorted place, which is cheaper than a full sort.
    // The file path breaks ties between equal instance numbers, such as the 0 of instances without
    // one.
    std::nth_element(sorted.begin(), middle, sorted.end(), [](const Instance *a, const Instance *b) {
        if (a->order != b->order)
            return a->order < b->order;
        return plainLess(a->file, b->file);
    });
    return **middle;
}

std::int64_t instanceOrder(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    // Only one sign is taken off, so "+-5" meets a non-digit below and gives 0.
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    // Catches a lone sign as well as the empty text.
    if (digits.isEmpty())
        return 0;
    // Accumulated as a negative number so that the most negative value fits.
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        // "12" runs through -1 to -12 and is negated at the end; "-12" takes the same path and is
        // returned as it is.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, digit, &value))
            return 0;
    }
    if (negative)
        return value;
    // The digits 9223372036854775808 reach this value without overflowing, but it has no positive
    // counterpart, so negating it would overflow. With a minus sign the same digits are valid and
    // have already been returned.
    if (value == std::numeric_limits<std::int64_t>::min())
        return 0;
    return -value;
}

namespace {

void writeInfo(JsonWriter &writer, const AcquisitionInfo &info)
{
    writer.beginObject();
    writer.member("day", info.day);
    if (info.minute) {
        writer.key("minute");
        writer.value(*info.minute);
    }
    writer.member("label", info.label);
    writer.endObject();
}

AcquisitionInfo readInfo(JsonReader &reader, TextPool &pool)
{
    AcquisitionInfo info;
    bool hasDay = false;
    bool hasLabel = false;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "day") {
            info.day = reader.readString(pool);
            hasDay = true;
        } else if (name == "label") {
            info.label = reader.readString(pool);
            hasLabel = true;
        } else if (name == "minute") {
            // A null minute is treated like a missing one.
            if (!reader.skipNull())
                info.minute = reader.readInteger();
        } else {
            reader.skipValue();
        }
    }
    // The flags tell a missing member from one stored as empty text, which is accepted.
    if (!hasDay || !hasLabel)
        JsonReader::fail();
    return info;
}

void writeInstance(JsonWriter &writer, const SeriesIndex::Instance &instance)
{
    writer.beginObject();
    writer.member("file", instance.file);
    writer.key("order");
    writer.value(instance.order);
    writer.key("frames");
    writer.value(instance.frames);
    // Left out when empty; the reader then leaves the field empty, so the instance comes back
    // equal.
    if (!instance.source.isEmpty())
        writer.member("source", instance.source);
    writer.endObject();
}

SeriesIndex::Instance readInstance(JsonReader &reader, TextPool &pool)
{
    SeriesIndex::Instance instance;
    // One bit for each required member: 1 for file, 2 for order and 4 for frames, 7 together. A
    // repeated member sets the same bit again and cannot stand in for a missing one; "source" has
    // no bit because it is optional.
    unsigned seen = 0;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "file") {
            instance.file = reader.readString(pool);
            seen |= 1;
        } else if (name == "order") {
            instance.order = reader.readInteger();
            seen |= 2;
        } else if (name == "frames") {
            instance.frames = reader.readInteger();
            seen |= 4;
        } else if (name == "source") {
            instance.source = reader.readString(pool);
        } else {
            reader.skipValue();
        }
    }
    if (seen != 7)
        JsonReader::fail();
    return instance;
}

} // namespace

void SeriesIndex::write(JsonWriter &writer) const
{
    writer.beginObject();
    writer.member("id", id);
    writer.member("name", name);
    writer.member("modality", modality);
    writer.key("info");
    writeInfo(writer, info);
    writer.key("images");
    writer.beginObject();
    // The map runs in ascending key order, which the reader's insertion hint relies on.
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        writer.key(it.key());
        writeInstance(writer, it.value());
    }
    writer.endObject();
    writer.endObject();
}

SeriesIndex SeriesIndex::read(JsonReader &reader)
{
    // This pool ends with the call, so texts are shared only within the one series; pass a pool to
    // share them across several.
    TextPool pool;
    return read(reader, pool);
}

SeriesIndex SeriesIndex::read(JsonReader &reader, TextPool &pool)
{
    SeriesIndex series;
    unsigned seen = 0;
    reader.beginObject();
    while (reader.nextMember()) {
        const std::string_view name = reader.memberName();
        if (name == "id") {
            series.id = reader.readString(pool);
            seen |= 1;
        } else if (name == "name") {
            series.name = reader.readString(pool);
            seen |= 2;
        } else if (name == "modality") {
            series.modality = reader.readString(pool);
            seen |= 4;
        } else if (name == "info") {
            series.info = readInfo(reader, pool);
            seen |= 8;
        } else if (name == "images") {
            // Keys arrive in the writer's order, which is the map's own order,
            // so appending at the end is the fast path.
            QMap<QString, Instance> images;
            reader.beginObject();
            while (reader.nextMember()) {
                // Read in a statement of its own: the reader must pass the key before its value,
                // and the order in which call arguments are evaluated is not fixed.
                const QString key = reader.memberText(pool);
                // The hint affects only speed. A key out of order still goes to its proper place,
                // and a repeated key replaces the earlier instance.
                images.insert(images.cend(), key, readInstance(reader, pool));
            }
            series.images = std::move(images);
            seen |= 16;
        } else {
            reader.skipValue();
        }
    }
    // 1 + 2 + 4 + 8 + 16: all five members are required, though "images" may be an empty object.
    if (seen != 31)
        JsonReader::fail();
    return series;
}
