#pragma once

// The items of the accent colour pop-up and what choosing one does. The seven
// accents come first, then the user's saved accents (a separator between
// them). An item's data is the accent's raw value or the saved accent's UUID
// text, so choosing reads the kind of choice off the data alone.

#include "preferences/StationConfiguration.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

struct AccentEntry {
    QString title;
    QString data;
    AccentRGB rgb{};

    bool operator==(const AccentEntry &) const = default;
};

// The number of built-in accents; the saved ones follow at this position.
inline constexpr std::size_t builtInAccentCount = 7;

// The accents (Custom with the record's customAccentRGB), then the saved ones
// in stored order.
std::vector<AccentEntry> accentEntries(const StationConfiguration &configuration);

// The first entry titled with the record's accent name; nothing when none is.
std::optional<std::size_t> selectedAccentEntry(const std::vector<AccentEntry> &entries,
                                               const StationConfiguration &configuration);

// A UUID text selects that saved accent (accent custom); a raw value selects
// that accent and no saved one. Changes nothing and answers false for empty
// data.
bool chooseAccent(StationConfiguration &configuration, const QString &data);
