/*
 * Turns the raw value bytes of a parsed data set into text, numbers and a frame count when asked.
 * Text goes through string(), which picks the decoding and trims the ends; floats() and
 * frameCount() parse that text, while uint16s() combines byte pairs in the data set's own byte
 * order. Absent or undecodable values come back empty, but a malformed frame count throws. Nothing
 * is cached, so each call decodes again.
 */
#include "dicom/Dataset.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"

#include <QList>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool isTrimmed(QChar c)
{
    // The control category takes in the NUL that pads values to an even length, and the format
    // category takes in invisible marks such as U+200B.
    const auto category = c.category();
    return c.isSpace() || category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// A decimal number with optional sign and exponent, in the C locale; nothing
// else may stand in the text; values beyond the float range are dropped.
std::optional<float> parseFloat(QStringView text)
{
    const auto value = parseDecimal(text);
    // Compared as double, because narrowing a value beyond the float range is undefined.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*value);
}

} // namespace

QString trimmedValueText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

const Dataset *firstSequenceItem(const Dataset *dataset, Tag sequence)
{
    if (!dataset)
        return nullptr;
    const auto found = dataset->items.find(sequence);
    if (found == dataset->items.end() || found->second.empty())
        return nullptr;
    // Points into the data set's own map, so it is valid only while that data set lives and the
    // item list is unchanged.
    return &found->second.front();
}

QString Dataset::string(Tag tag) const
{
    const auto found = values.find(tag);
    if (found == values.end())
        return {};
    const auto &bytes = found->second;
    const auto *chars = reinterpret_cast<const char *>(bytes.data());
    const auto size = qsizetype(bytes.size());
    if (!utf8Overrides.contains(tag))
        return trimmedValueText(QString::fromLatin1(chars, size));
    // Stateless makes a character cut off at the end of the value an error instead of state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(chars, size));
    // One bad sequence empties the whole text, which callers then cannot tell from an absent
    // value.
    if (decoder.hasError())
        return {};
    return trimmedValueText(text);
}

std::vector<float> Dataset::floats(Tag tag) const
{
    std::vector<float> result;
    const QString text = string(tag);
    if (!values.contains(tag))
        return result;
    // Parts that do not parse are dropped, so later numbers move up: "1\x\3" gives {1, 3}, and an
    // index need not match the position in the value.
    for (QStringView part : QStringView(text).split(u'\\')) {
        if (const auto value = parseFloat(trimmedBlanks(part)))
            result.push_back(*value);
    }
    return result;
}

std::optional<float> Dataset::floatValue(Tag tag) const
{
    const auto all = floats(tag);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<std::uint16_t> Dataset::uint16s(Tag tag) const
{
    const auto found = values.find(tag);
    if (found == values.end() || found->second.size() % 2 != 0)
        return {};
    const auto &bytes = found->second;
    const bool bigEndian = syntax == TransferSyntax::bigEndian;
    std::vector<std::uint16_t> result(bytes.size() / 2);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const std::uint16_t first = bytes[2 * i];
        const std::uint16_t second = bytes[2 * i + 1];
        // The bytes 01 02 give 258 in big-endian order and 513 in little-endian order.
        result[i] = bigEndian ? std::uint16_t(first << 8 | second) : std::uint16_t(second << 8 | first);
    }
    return result;
}

std::optional<std::uint16_t> Dataset::uint16(Tag tag) const
{
    const auto all = uint16s(tag);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

int Dataset::frameCount() const
{
    const QString text = string(tags::numberOfFrames);
    if (text.isEmpty())
        return 1;
    QStringView digits(text);
    bool negative = false;
    if (digits.front() == u'+' || digits.front() == u'-') {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    const ImportError invalid(QStringLiteral("Invalid or oversized frame count"));
    if (digits.isEmpty())
        throw invalid;
    std::int64_t value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            throw invalid;
        value = value * 10 + (c.unicode() - u'0');
        // Checking after each digit keeps the 64-bit value from overflowing, however many digits
        // follow.
        if (value > std::numeric_limits<std::int32_t>::max())
            throw invalid;
    }
    if (negative || value < 1 || value > 2048)
        throw invalid;
    return int(value);
}
