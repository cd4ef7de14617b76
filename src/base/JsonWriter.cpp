/*
 * Builds compact JSON in one buffer, of which the first size_ bytes are in use. Each key, value
 * and container start passes through separate(), which decides on the comma from empty_ and
 * afterKey_. The caller has to pair each begin with its end and follow each key with one value.
 */
#include "base/JsonWriter.h"

#include "base/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>
#include <cmath>

// Grows to the largest of twice the capacity, the exact need and 4096: when 4096 bytes are full,
// asking for 10 gives 8192 and asking for 10000 gives 14096. The pointer holds only until the
// buffer next grows.
char *JsonWriter::room(std::size_t count)
{
    const std::size_t capacity = std::size_t(buffer_.size());
    if (capacity - size_ < count)
        buffer_.resize(qsizetype(std::max<std::size_t>({capacity * 2, size_ + count, 4096})));
    return buffer_.data() + size_;
}

void JsonWriter::reserve(std::size_t bytes)
{
    if (bytes > std::size_t(buffer_.size()))
        buffer_.resize(qsizetype(bytes));
}

void JsonWriter::append(const char *bytes, std::size_t count)
{
    std::memcpy(room(count), bytes, count);
    size_ += count;
}

void JsonWriter::separate()
{
    // The comma, if due, was written before the key, so the value gets none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (empty_.empty())
        return;
    // For [1,2] the flag starts true, so 1 clears it without a comma, and 2 finds it false and
    // writes one.
    if (!empty_.back())
        append(',');
    empty_.back() = false;
}

void JsonWriter::beginObject()
{
    separate();
    append('{');
    empty_.push_back(true);
}

void JsonWriter::endObject()
{
    append('}');
    // The parent's flag was cleared when this object began, so the next sibling gets its comma.
    empty_.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    append('[');
    empty_.push_back(true);
}

void JsonWriter::endArray()
{
    append(']');
    empty_.pop_back();
}

// The name is copied without escaping, so it must hold no quote, backslash or control character.
void JsonWriter::key(std::string_view ascii)
{
    separate();
    append('"');
    append(ascii.data(), ascii.size());
    append("\":", 2);
    afterKey_ = true;
}

void JsonWriter::key(const QString &name)
{
    separate();
    appendString(name);
    append(':');
    afterKey_ = true;
}

void JsonWriter::value(const QString &text)
{
    separate();
    appendString(text);
}

void JsonWriter::value(std::int64_t number)
{
    separate();
    // The longest number, -9223372036854775808, has 20 characters, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    append(buffer, std::size_t(result.ptr - buffer));
}

void JsonWriter::value(double number)
{
    // Handled before separate(), because null() calls it too and a second call would write a stray
    // comma.
    if (!std::isfinite(number)) {
        null();
        return;
    }
    separate();
    const QByteArray digits = formatDecimal(number).toLatin1();
    append(digits.constData(), std::size_t(digits.size()));
}

void JsonWriter::value(bool flag)
{
    separate();
    if (flag)
        append("true", 4);
    else
        append("false", 5);
}

void JsonWriter::null()
{
    separate();
    append("null", 4);
}

QByteArray JsonWriter::take()
{
    // Cuts off the spare room, whose bytes were never written. The nesting state is not reset, so
    // take the text once the outermost value is complete.
    buffer_.truncate(qsizetype(size_));
    size_ = 0;
    return std::exchange(buffer_, QByteArray());
}

// UTF-8 with the escapes JSON requires; a lone surrogate, which UTF-8 cannot
// carry, is written as a \u escape so that the text reads back unchanged.
void JsonWriter::appendString(QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the worst case, six bytes per UTF-16 unit (an escape), written
    // through a pointer and cut back to what was used.
    char *p = room(6 * std::size_t(text.size()) + 2);
    *p++ = '"';
    const char16_t *c = reinterpret_cast<const char16_t *>(text.data());
    const char16_t *end = c + text.size();
    const auto escape = [&](char16_t unit) {
        *p++ = '\\';
        *p++ = 'u';
        *p++ = hex[unit >> 12];
        *p++ = hex[(unit >> 8) & 15];
        *p++ = hex[(unit >> 4) & 15];
        *p++ = hex[unit & 15];
    };
    for (; c != end; ++c) {
        const char16_t unit = *c;
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *p++ = char(unit);
            } else if (unit == u'"' || unit == u'\\') {
                *p++ = '\\';
                *p++ = char(unit);
            } else if (unit == u'\n') {
                *p++ = '\\';
                *p++ = 'n';
            } else if (unit == u'\r') {
                *p++ = '\\';
                *p++ = 'r';
            } else if (unit == u'\t') {
                *p++ = '\\';
                *p++ = 't';
            } else {
                escape(unit);
            }
            continue;
        }
        char32_t codePoint = unit;
        // The end is tested before c[1] is read. D83D DE00 joins into U+1F600 and uses up both
        // units.
        if (QChar::isHighSurrogate(unit) && c + 1 != end && QChar::isLowSurrogate(c[1])) {
            codePoint = QChar::surrogateToUcs4(unit, c[1]);
            ++c;
        } else if (QChar::isSurrogate(unit)) {
            escape(unit);
            continue;
        }
        // The lead byte carries the top bits and each later byte six more: U+00E9 becomes C3 A9.
        if (codePoint < 0x800) {
            *p++ = char(0xC0 | (codePoint >> 6));
            *p++ = char(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            *p++ = char(0xE0 | (codePoint >> 12));
            *p++ = char(0x80 | ((codePoint >> 6) & 0x3F));
            *p++ = char(0x80 | (codePoint & 0x3F));
        } else {
            *p++ = char(0xF0 | (codePoint >> 18));
            *p++ = char(0x80 | ((codePoint >> 12) & 0x3F));
            *p++ = char(0x80 | ((codePoint >> 6) & 0x3F));
            *p++ = char(0x80 | (codePoint & 0x3F));
        }
    }
    *p++ = '"';
    // Gives back the unused part of the worst-case room; p is still valid because nothing in the
    // loop grows the buffer.
    commit(p);
}
