#pragma once

#include "base/RawValue.h"

#include <QString>
#include <QUuid>

#include <array>

// The programme-wide accent choice. Case order is the order of the choices.
enum class WorkstationAccent {
    green,
    blue,
    teal,
    purple,
    pink,
    orange,
    custom,
};

template <>
struct RawValues<WorkstationAccent> {
    static constexpr std::array<std::pair<WorkstationAccent, const char *>, 7> table{{
        {WorkstationAccent::green, "Green"},
        {WorkstationAccent::blue, "Blue"},
        {WorkstationAccent::teal, "Teal"},
        {WorkstationAccent::purple, "Purple"},
        {WorkstationAccent::pink, "Pink"},
        {WorkstationAccent::orange, "Orange"},
        {WorkstationAccent::custom, "Custom"},
    }};
};

// Red, green and blue in sRGB, each 0 to 1.
using AccentRGB = std::array<double, 3>;

// A custom accent colour the user saved under a name.
struct NamedAccent {
    QUuid id;
    QString name; // trimmed when created
    AccentRGB rgb{};

    bool operator==(const NamedAccent &) const = default;
};
