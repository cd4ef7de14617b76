#pragma once

// Locale-independent texts for numbers and identifiers that are written into
// files or shown in a fixed format. Qt sets the process locale from the
// environment, so printf and strtod may use a decimal comma.

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// Every text here writes zero without a sign: -0.0, and with a fixed number
// of decimals anything that rounds to zero (-0.04 at one decimal), reads "0"
// or "0.0", never "-0.0", which a reader takes for a value below zero.

// Shortest text that reads back as the same double ("0.1", "1e+21", "-3").
QString formatDecimal(double value);
// Shortest text that reads back as the same float.
QString formatDecimal(float value);
// Fixed number of decimals, C locale ("12.50" for 12.5 and 2).
QString formatFixed(double value, int decimals);
// The value, or an unsigned zero when its text of `decimals` decimals reads
// as zero: for the formats of a user's locale, which keep the sign.
double signlessZero(double value, int decimals);
// A whole decimal number, optional sign and exponent, nothing else; finite only.
std::optional<double> parseDecimal(QStringView text);

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// A count with its noun, singular for exactly one: "1 frame", "0 frames",
// "12 frames". The number in plain decimal digits.
QString countedNoun(long long count, QStringView singular, QStringView plural);

// The 36-character hyphenated upper-case form.
QString uuidText(const QUuid &uuid);
// Accepts either case; nothing for any other text.
std::optional<QUuid> parseUuid(QStringView text);
