#pragma once

#include "dicom/Dataset.h"
#include "volume/Calibration.h"

#include <QString>

#include <optional>

// Ratios from SUVbw to SUL (Janmahasatian lean body mass) and to SUVbsa
// (Du Bois body surface area).
struct SUVNormalizations {
    std::optional<float> sul; // lean body mass / body weight
    std::optional<float> bsa; // 10 × body surface area (m²) / body weight (kg)

    SUVNormalizations() = default;
    SUVNormalizations(std::optional<float> sul, std::optional<float> bsa) : sul(sul), bsa(bsa) {}
    // From Patient's Weight, Size and Sex; a ratio is missing when the facts
    // for it are missing or it would not be a positive finite number.
    explicit SUVNormalizations(const Dataset &dataset);

    // The display unit and factor of a normalisation name ("SUVbw",
    // "SUVlbm / SUL", "SUVbsa") for a volume unit; administrationFactor 1.
    Calibration factor(const QString &name, const QString &unit) const;

    friend bool operator==(const SUVNormalizations &, const SUVNormalizations &) = default;
};

// True exactly for the SUV unit names "SUVbw", "SUL" and "SUVbsa".
bool isKnownSUVNormalization(const QString &unit);
