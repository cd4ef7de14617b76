#pragma once

#include "base/PropertyList.h"
#include "base/RawValue.h"
#include "dicom/Dataset.h"
#include "dicom/DicomDateTime.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

// The three tracer facts the user may edit; raw values are their titles.
enum class TracerField { injected, acquired, dose };

template <>
struct RawValues<TracerField> {
    static constexpr std::array<std::pair<TracerField, const char *>, 3> table{{
        {TracerField::injected, "Injection Time"},
        {TracerField::acquired, "Acquired Time"},
        {TracerField::dose, "Injected Dose"},
    }};
};

// Radionuclide Total Dose of one Radiopharmaceutical Information item in MBq:
// classic PET stores Bq, NM and enhanced PET store MBq. Nothing unless the
// value is present, finite and positive.
std::optional<double> administeredDoseMBq(const Dataset &dataset, const Dataset &item);

// The radiopharmaceutical facts of one series, as read or as edited.
struct TracerAdministration {
    double doseMBq = 0;
    Instant injection{};
    Instant acquisition{};
    double halfLife = 0; // seconds; 0 when the data set gives none
    QString correction;  // Decay Correction (0054,1102) as stored
    QString zone;        // Timezone Offset From UTC (0008,0201) as stored

    static constexpr std::array<const char *, 6> codingKeys{
        "doseMBq", "injection", "acquisition", "halfLife", "correction", "zone"};

    // Nothing when the data set lacks exactly one radiopharmaceutical item, a
    // dose, an acquisition instant or a readable injection instant before it.
    static std::optional<TracerAdministration> fromDataset(const Dataset &dataset,
                                                           std::optional<Instant> acquisition);

    // The editable text of a field; unit "mCi" shows the dose in mCi, any other
    // unit in MBq.
    QString text(TracerField field, const QString &unit) const;

    // A copy with one field replaced by the user's text; throws ImportError
    // with the user-facing sentence and leaves this record unchanged.
    TracerAdministration edited(TracerField field, const QString &text, const QString &unit) const;

    // The SUV multiplier of this (edited) record against the record as read;
    // throws ImportError.
    float multiplier(const TracerAdministration &original) const;

    // Keyed form with the coding keys. Dates are the coders' native date
    // value: seconds since 2001-01-01 00:00:00 UTC as a double (the property
    // list date), read back to the microsecond.
    QJsonObject toJson() const;
    // Nothing when a key is missing or of the wrong type.
    static std::optional<TracerAdministration> fromJson(const QJsonObject &object);

    // The form in the annotation store's tracer file: the same keys, with
    // injection and acquisition as property-list dates (the JSON form's plain
    // numbers would be another kind there).
    PropertyList toPropertyList() const;
    // All six keys are required; throws ImportError naming the key that is
    // missing, of another kind, or a date too far from today to be an instant.
    static TracerAdministration fromPropertyList(const PropertyList &value);

    friend bool operator==(const TracerAdministration &, const TracerAdministration &) = default;
};

// The injection instant of an item: its Start DateTime, or the acquisition's
// day followed by its Start Time, moved back a day when a time of day alone
// would place the injection after the acquisition.
std::optional<Instant> injectionInstant(const Dataset &item, Instant acquisition, const QString &zone);

// Seconds since 2001-01-01 00:00:00 UTC, the property-list date value.
double referenceDateSeconds(Instant instant);
std::optional<Instant> instantFromReferenceDateSeconds(double seconds);
