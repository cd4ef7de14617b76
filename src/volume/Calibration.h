#pragma once

#include "dicom/Dataset.h"
#include "dicom/DicomDateTime.h"

#include <QString>

#include <optional>

// The factor and unit that turn a frame's rescaled sample values into the
// displayed unit.
struct Calibration {
    float factor = 1;
    QString unit;
    float administrationFactor = 1; // the part of factor that comes from a tracer edit

    Calibration() = default;
    Calibration(float factor, QString unit, float administrationFactor = 1)
        : factor(factor), unit(std::move(unit)), administrationFactor(administrationFactor)
    {
    }
    // SUVbw from Units BQML (decay corrected to START or ADMIN) or GML;
    // otherwise factor 1 in the data set's own unit, "native" when it has
    // none. Never fails and never yields a factor that is not finite.
    Calibration(const Dataset &dataset, std::optional<Instant> acquisition);

    friend bool operator==(const Calibration &, const Calibration &) = default;
};
