#pragma once

// The one pattern for enumerations whose cases carry a text raw value (UIDs,
// titles, stored keys). An enumeration specialises RawValues with its table in
// case order; rawValue, fromRawValue and allCases work for all of them.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

template <typename E>
struct RawValues; // specialise: static constexpr std::array<std::pair<E, const char *>, N> table

template <typename E>
constexpr auto allCases()
{
    std::array<E, RawValues<E>::table.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = RawValues<E>::table[i].first;
    return cases;
}

template <typename E>
QString rawValue(E value)
{
    for (const auto &[e, text] : RawValues<E>::table)
        if (e == value)
            return QString::fromUtf8(text);
    return {};
}

// Exact comparison: no trimming, no case folding.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (const auto &[e, raw] : RawValues<E>::table)
        if (text == QString::fromUtf8(raw))
            return e;
    return std::nullopt;
}

// Position of a case in its table, which is the declared case order.
template <typename E>
constexpr std::size_t caseIndex(E value)
{
    for (std::size_t i = 0; i < RawValues<E>::table.size(); ++i)
        if (RawValues<E>::table[i].first == value)
            return i;
    return RawValues<E>::table.size();
}
