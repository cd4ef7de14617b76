/*
 * Builds JSON text front to back in one byte buffer, with no line breaks or padding. Before a key,
 * a value or an opening bracket is written, separate() decides whether a comma is due, from a
 * stack with one flag per open container and from the mark that a key leaves for its value. The
 * calls must come in document order: a begin is matched by its end, and inside an object a key
 * comes before each value, since nothing here checks the nesting.
 */
#include "database/JsonWriter.h"

#include "dicom/TextFormat.h"

#include <charconv>
#include <cmath>

void JsonWriter::separate()
{
    // A value right after its key takes no comma. In {"a":1,"b":2} the 1 uses up this mark, and
    // the comma comes from the key b, which finds the object no longer empty.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (empty_.empty())
        return;
    if (!empty_.back())
        out_.append(',');
    empty_.back() = false;
}

void JsonWriter::beginObject()
{
    // Must run before the push: the comma belongs to the enclosing container, whose flag is still
    // on top of the stack here.
    separate();
    out_.append('{');
    empty_.push_back(true);
}

void JsonWriter::endObject()
{
    out_.append('}');
    empty_.pop_back();
}

void JsonWriter::beginArray()
{
    separate();
    out_.append('[');
    empty_.push_back(true);
}

void JsonWriter::endArray()
{
    out_.append(']');
    empty_.pop_back();
}

void JsonWriter::key(std::string_view ascii)
{
    separate();
    out_.append('"');
    out_.append(ascii.data(), qsizetype(ascii.size()));
    out_.append("\":", 2);
    afterKey_ = true;
}

void JsonWriter::key(const QString &name)
{
    separate();
    appendString(name);
    out_.append(':');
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
    // The longest 64-bit integer, the minimum value with its sign, takes 20 characters, so
    // to_chars cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, qsizetype(result.ptr - buffer));
}

void JsonWriter::value(double number)
{
    if (!std::isfinite(number)) {
        // null() calls separate() itself, so calling it here as well would write a second comma.
        null();
        return;
    }
    separate();
    out_.append(formatDecimal(number).toLatin1());
}

void JsonWriter::value(bool flag)
{
    separate();
    out_.append(flag ? "true" : "false");
}

void JsonWriter::null()
{
    separate();
    out_.append("null", 4);
}

// UTF-8 with the escapes JSON requires; a lone surrogate, which UTF-8 cannot
// carry, is written as a \u escape so that the text reads back unchanged.
void JsonWriter::appendString(QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out_.append('"');
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (c == u'"' || c == u'\\') {
                out_.append('\\');
                out_.append(char(c));
            } else if (c < 0x20) {
                switch (c) {
                case u'\n': out_.append("\\n", 2); break;
                case u'\r': out_.append("\\r", 2); break;
                case u'\t': out_.append("\\t", 2); break;
                default: {
                    const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out_.append(escape, 6);
                }
                }
            } else {
                out_.append(char(c));
            }
            continue;
        }
        char32_t codePoint = c;
        // A pair takes two UTF-16 units, so the index moves on once more. D83D DE00 becomes
        // U+1F600 and is written below as F0 9F 98 80.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            const char escape[6] = {'\\', 'u', hex[c >> 12], hex[(c >> 8) & 15], hex[(c >> 4) & 15],
                                    hex[c & 15]};
            out_.append(escape, 6);
            continue;
        }
        if (codePoint < 0x800) {
            out_.append(char(0xC0 | (codePoint >> 6)));
            out_.append(char(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            out_.append(char(0xE0 | (codePoint >> 12)));
            out_.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
            out_.append(char(0x80 | (codePoint & 0x3F)));
        } else {
            out_.append(char(0xF0 | (codePoint >> 18)));
            out_.append(char(0x80 | ((codePoint >> 12) & 0x3F)));
            out_.append(char(0x80 | ((codePoint >> 6) & 0x3F)));
            out_.append(char(0x80 | (codePoint & 0x3F)));
        }
    }
    out_.append('"');
}
