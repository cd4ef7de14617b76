#pragma once

// Locale-independent texts for numbers and identifiers that are written into
// files or shown in a fixed format. Qt sets the process locale from the
// environment, so printf and strtod may use a decimal comma.

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// Shortest text that reads back as the same double ("0.1", "1e+21", "-3").
QString formatDecimal(double value);
// Shortest text that reads back as the same float.
QString formatDecimal(float value);
// Fixed number of decimals, C locale ("12.50" for 12.5 and 2).
QString formatFixed(double value, int decimals);
// A whole decimal number, optional sign and exponent, nothing else; finite only.
std::optional<double> parseDecimal(QStringView text);

// A count with its noun, singular for exactly one: "1 frame", "0 frames",
// "12 frames". The number in plain decimal digits.
QString countedNoun(long long count, QStringView singular, QStringView plural);

// The 36-character hyphenated upper-case form.
QString uuidText(const QUuid &uuid);
// Accepts either case; nothing for any other text.
std::optional<QUuid> parseUuid(QStringView text);
