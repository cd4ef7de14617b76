/*
 * Walks JSON text with a forward cursor and throws Error at the first departure from the grammar.
 * The begin calls push a flag onto first_ and the closing bracket pops it in nextMember or
 * nextElement, so the caller reads or skips exactly one value between two of those calls. Strings
 * take two steps: scanString validates and finds the span, and decode relies on that validation.
 * Spans and unescaped member names point into the caller's bytes, which must outlive the reader.
 */
#include "base/JsonReader.h"

#include "base/TextFormat.h"
#include "base/TextPool.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Deep enough for any catalogue (records nest their source records once),
// shallow enough that a hostile file cannot exhaust the stack.
constexpr std::size_t maximumDepth = 200;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the well-formed UTF-8 sequence at p (before end), 0 when there is none.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    // A lead of 0x80 to 0xC1 is a stray continuation byte or could only begin an overlong form, so
    // it ends in the last branch with 0.
    const unsigned char lead = p[0];
    int length = 0;
    // These limits hold for the second byte only; later bytes may take all of 0x80 to 0xBF. E0 9F
    // 80 is refused because 9F is below A0, while E0 A0 80 gives 3.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Checked before a byte after the lead is read, so a sequence cut off by the end of the text
    // counts as malformed.
    if (end - p < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

JsonReader::JsonReader(QByteArrayView text)
    : at_(text.data()), end_(text.data() + text.size()), depthLimit_(maximumDepth)
{
}

// The min keeps the unsigned subtraction from wrapping: enclosing 3 leaves 197 levels, enclosing
// 250 leaves 0, and then the first object or array fails.
JsonReader::JsonReader(QByteArrayView text, std::size_t enclosing)
    : at_(text.data()), end_(text.data() + text.size()), depthLimit_(maximumDepth - std::min(enclosing, maximumDepth))
{
}

void JsonReader::skipSpace()
{
    while (at_ != end_ && isSpace(*at_))
        ++at_;
}

char JsonReader::next()
{
    skipSpace();
    if (at_ == end_)
        fail();
    return *at_;
}

void JsonReader::expect(char c)
{
    if (next() != c)
        fail();
    ++at_;
}

// The check comes before the push, so at most depthLimit_ containers are open at once. This also
// bounds the recursion of skipValue.
void JsonReader::enter()
{
    if (first_.size() >= depthLimit_)
        fail();
    first_.push_back(true);
}

// Judges by the first byte alone. An unknown byte counts as a number, and the read that follows
// rejects it.
JsonReader::Kind JsonReader::peek()
{
    switch (next()) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default: return Kind::number;
    }
}

void JsonReader::beginObject()
{
    expect('{');
    enter();
}

bool JsonReader::nextMember()
{
    // Guards back() and pop_back() below, which are undefined on an empty vector.
    if (first_.empty())
        fail();
    if (next() == '}') {
        ++at_;
        first_.pop_back();
        return false;
    }
    // A comma is due before each member but the first. A quote has to follow it, so {"a":1,} fails
    // at the brace.
    if (!first_.back())
        expect(',');
    first_.back() = false;
    if (next() != '"')
        fail();
    name_ = scanString();
    // An escaped name must be decoded before it can be compared, and nameBuffer_ keeps the bytes
    // alive for the view until the next escaped name replaces them.
    if (name_.escaped) {
        nameBuffer_ = decode(name_).toUtf8();
        memberName_ = std::string_view(nameBuffer_.constData(), std::size_t(nameBuffer_.size()));
    } else {
        memberName_ = std::string_view(name_.begin, std::size_t(name_.end - name_.begin));
    }
    expect(':');
    return true;
}

// Decodes the last name scanned, so ask before reading a nested object, whose members overwrite
// name_.
QString JsonReader::memberText() const
{
    return decode(name_);
}

QString JsonReader::memberText(TextPool &pool) const
{
    return decode(name_, pool);
}

void JsonReader::beginArray()
{
    expect('[');
    enter();
}

bool JsonReader::nextElement()
{
    if (first_.empty())
        fail();
    if (next() == ']') {
        ++at_;
        first_.pop_back();
        return false;
    }
    // For [1,] this still returns true after the comma; the caller's read of the value then fails
    // on the bracket.
    if (!first_.back())
        expect(',');
    first_.back() = false;
    return true;
}

// Validates one string (the opening quote is next) and moves past it.
JsonReader::StringSpan JsonReader::scanString()
{
    expect('"');
    StringSpan span;
    span.begin = at_;
    const auto *p = reinterpret_cast<const unsigned char *>(at_);
    const auto *end = reinterpret_cast<const unsigned char *>(end_);
    while (true) {
#ifdef __SSE2__
        // Past 16 plain ASCII bytes at a time: no quote, backslash, control
        // character or byte of a multi-byte sequence (a signed compare below
        // 0x20 takes both of the last two).
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // The load reads a full 16 bytes, so the last few are left to the byte-wise code below.
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                                 _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                // The lowest set bit belongs to the first special byte: with ab" next, bit 2 is
                // set and p moves by 2 onto the quote.
                p += std::countr_zero(unsigned(mask));
                break;
            }
            p += 16;
        }
#endif
        if (p == end)
            fail();
        const unsigned char c = *p;
        if (c == '"')
            break;
        if (c < 0x20)
            fail();
        if (c == '\\') {
            span.escaped = true;
            if (end - p < 2)
                fail();
            const unsigned char e = p[1];
            if (e == 'u') {
                if (end - p < 6)
                    fail();
                for (int i = 2; i < 6; ++i)
                    if (hexDigitValue(p[i]) < 0)
                        fail();
                p += 6;
            } else if (std::strchr("\"\\/bfnrt", e) && e != 0) {
                // strchr also finds the terminating zero of its list, hence the separate test of e
                // above.
                p += 2;
            } else {
                fail();
            }
            continue;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8Length(p, end);
        if (length == 0)
            fail();
        p += length;
    }
    // The span leaves out both quotes, while the cursor goes past the closing one.
    span.end = reinterpret_cast<const char *>(p);
    at_ = span.end + 1;
    return span;
}

// The text of a validated span. Escaped surrogates are kept as they are, so a
// lone surrogate written by the writer reads back unchanged.
QString JsonReader::decode(const StringSpan &span)
{
    if (!span.escaped)
        return QString::fromUtf8(span.begin, span.end - span.begin);
    QString text;
    // Enough for the whole result: no escape or UTF-8 sequence yields more UTF-16 units than it
    // has bytes.
    text.reserve(span.end - span.begin);
    const char *p = span.begin;
    // Start of the plain bytes not yet appended. They are converted in one piece before an escape
    // and at the end, so a multi-byte sequence is not split.
    const char *run = p;
    auto flush = [&](const char *to) {
        if (to != run)
            text.append(QString::fromUtf8(run, to - run));
    };
    while (p != span.end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush(p);
        // Read without a bounds check, as scanString has already required the whole escape to be
        // there.
        const char e = p[1];
        switch (e) {
        case 'b': text.append(u'\b'); break;
        case 'f': text.append(u'\f'); break;
        case 'n': text.append(u'\n'); break;
        case 'r': text.append(u'\r'); break;
        case 't': text.append(u'\t'); break;
        case 'u': {
            char16_t unit = 0;
            for (int i = 2; i < 6; ++i)
                unit = char16_t(unit << 4 | hexDigitValue(p[i]));
            text.append(QChar(unit));
            p += 4;
            break;
        }
        // Quote, backslash and slash stand for themselves.
        default: text.append(QLatin1Char(e)); break;
        }
        p += 2;
        run = p;
    }
    flush(p);
    return text;
}

// The same, written into the pool's blocks when the span is plain ASCII.
QString JsonReader::decode(const StringSpan &span, TextPool &pool)
{
    if (!span.escaped) {
        QString text = pool.asciiText(std::string_view(span.begin, std::size_t(span.end - span.begin)));
        // A null text means the pool did not take the bytes, so they are decoded the ordinary way.
        if (!text.isNull())
            return text;
    }
    return decode(span);
}

QString JsonReader::readString()
{
    if (next() != '"')
        fail();
    return decode(scanString());
}

QString JsonReader::readString(TextPool &pool)
{
    if (next() != '"')
        fail();
    const StringSpan span = scanString();
    return pool.text(std::string_view(span.begin, std::size_t(span.end - span.begin)),
                     [&span, &pool] { return decode(span, pool); });
}

// The JSON number grammar; whole is false when a fraction or exponent is present.
std::string_view JsonReader::scanNumber(bool &whole)
{
    skipSpace();
    const char *begin = at_;
    const char *p = at_;
    auto digits = [&] {
        const char *start = p;
        while (p != end_ && *p >= '0' && *p <= '9')
            ++p;
        return p != start;
    };
    if (p != end_ && *p == '-')
        ++p;
    // A leading zero stands alone: of 012 only the 0 is taken, and the 1 then fails where a comma,
    // a bracket or the end is expected.
    if (p != end_ && *p == '0') {
        ++p;
    } else if (!digits()) {
        fail();
    }
    whole = true;
    if (p != end_ && *p == '.') {
        ++p;
        whole = false;
        if (!digits())
            fail();
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        whole = false;
        if (p != end_ && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            fail();
    }
    at_ = p;
    return std::string_view(begin, std::size_t(p - begin));
}

double JsonReader::readDouble()
{
    bool whole = false;
    const std::string_view text = scanNumber(whole);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for a double, such as 1e999, fails here instead of becoming an infinity.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        fail();
    return value;
}

std::int64_t JsonReader::readInteger()
{
    bool whole = false;
    const char *start = at_;
    const std::string_view text = scanNumber(whole);
    // Plain digits are parsed without passing through double, which would round 9007199254740993
    // to 9007199254740992.
    if (whole) {
        std::int64_t value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc() || result.ptr != text.data() + text.size())
            fail();
        return value;
    }
    // 7.0 or 1e3 still name whole numbers.
    at_ = start;
    const double value = readDouble();
    // The upper bound is 2 to the 63rd, one more than fits, hence >=, while the lower bound itself
    // fits. Testing first keeps the cast defined: 1e3 gives 1000, 7.5 fails.
    if (value != std::trunc(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        fail();
    return std::int64_t(value);
}

bool JsonReader::readBool()
{
    skipSpace();
    // The length is compared first so that memcmp stays inside the text. What follows the word is
    // left to the next call: in truex the x fails there.
    const auto remaining = end_ - at_;
    if (remaining >= 4 && std::memcmp(at_, "true", 4) == 0) {
        at_ += 4;
        return true;
    }
    if (remaining >= 5 && std::memcmp(at_, "false", 5) == 0) {
        at_ += 5;
        return false;
    }
    fail();
}

// When false is returned only white space was consumed, so the caller can go on to read the value.
// The end of the text also gives false, not an error.
bool JsonReader::skipNull()
{
    skipSpace();
    if (end_ - at_ >= 4 && std::memcmp(at_, "null", 4) == 0) {
        at_ += 4;
        return true;
    }
    return false;
}

// Uses the same scans as a real read, so a skipped value must be well formed too, and a skipped
// number must fit a double.
void JsonReader::skipValue()
{
    switch (peek()) {
    case Kind::object:
        beginObject();
        while (nextMember())
            skipValue();
        return;
    case Kind::array:
        beginArray();
        while (nextElement())
            skipValue();
        return;
    case Kind::string:
        scanString();
        return;
    case Kind::boolean:
        readBool();
        return;
    case Kind::null:
        // peek() saw just the n, so a word such as nul is caught here.
        if (!skipNull())
            fail();
        return;
    case Kind::number:
        readDouble();
        return;
    }
}

void JsonReader::finish()
{
    skipSpace();
    // A container still open is an error even when the text is used up.
    if (at_ != end_ || !first_.empty())
        fail();
}
