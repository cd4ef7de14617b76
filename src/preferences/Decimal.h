#pragma once

// A decimal number as typed and shown: window values, handle values and
// emission display ranges. A thin wrapper over double whose text is the
// shortest one that reads back as the same value, in the C locale.

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

struct Decimal {
    double value = 0;

    constexpr Decimal() = default;
    constexpr explicit Decimal(double v) : value(v) {}

    // Only whole decimal numbers, finite; nothing for any other text.
    static std::optional<Decimal> fromText(QStringView text);
    // "0.1", "-3", "1e+21"; "nan" and "inf" for values that are not finite.
    QString text() const;
    bool isFinite() const;

    // Numeric comparison: NaN is unordered and equal to nothing.
    constexpr auto operator<=>(const Decimal &other) const { return value <=> other.value; }
    constexpr bool operator==(const Decimal &other) const { return value == other.value; }

    constexpr Decimal operator+(Decimal other) const { return Decimal(value + other.value); }
    constexpr Decimal operator-(Decimal other) const { return Decimal(value - other.value); }
    constexpr Decimal operator*(Decimal other) const { return Decimal(value * other.value); }
    constexpr Decimal operator/(Decimal other) const { return Decimal(value / other.value); }
    constexpr Decimal operator-() const { return Decimal(-value); }
};
