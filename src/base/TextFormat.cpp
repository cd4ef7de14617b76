/*
 * Converts numbers and UUIDs to text and back without consulting the process locale. Formatted
 * numbers that come out as a signed zero lose their minus, and the parsers accept a text as a
 * whole or return nothing.
 */
#include "base/TextFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

template <typename T>
QString shortest(T value)
{
    // -0 compares equal to 0 and reads back as a zero all the same.
    if (value == 0)
        return QStringLiteral("0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// A text of only a minus sign, zeros and the point: a value that rounded to zero.
bool isSignedZero(const QString &text)
{
    if (!text.startsWith(u'-'))
        return false;
    for (const QChar c : QStringView(text).mid(1))
        if (c != u'0' && c != u'.')
            return false;
    return true;
}

} // namespace

QString formatDecimal(double value)
{
    return shortest(value);
}

QString formatDecimal(float value)
{
    return shortest(value);
}

QString formatFixed(double value, int decimals)
{
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals);
    // The largest doubles have 309 digits before the point, so the buffer overflows only when very
    // many decimals are asked for; the shortest text then stands in.
    if (result.ec != std::errc())
        return shortest(value);
    const QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    return isSignedZero(text) ? text.mid(1) : text;
}

double signlessZero(double value, int decimals)
{
    if (!std::isfinite(value) || !std::signbit(value))
        return value;
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      decimals);
    if (result.ec != std::errc())
        return value;
    // At one decimal -0.04 prints as "-0.0" and becomes 0.0, while -0.06 prints as "-0.1" and is
    // returned unrounded.
    return isSignedZero(QString::fromLatin1(buffer, result.ptr - buffer)) ? 0.0 : value;
}

QString countedNoun(long long count, QStringView singular, QStringView plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural).toString();
}

std::optional<double> parseDecimal(QStringView text)
{
    QByteArray ascii;
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
        ascii.append(char(c.unicode()));
    }
    const char *first = ascii.constData();
    const char *last = first + ascii.size();
    // std::from_chars takes a minus but no plus, so the plus is skipped here; a second sign is
    // refused because "+-5" would otherwise read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-'))
            return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Trailing text, as in "5 mm", leaves end short of last; "inf" and "nan" parse without error,
    // so isfinite has to reject them.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // Unreadable text also gives a null id, so only the text itself tells a genuine all-zero UUID
    // from a failure.
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}
