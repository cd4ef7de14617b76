#pragma once

// The clinical study types found by keywords in the header texts of a study.
// The case order is the order of precedence, strongest first.

#include "dicom/Dataset.h"
#include "base/RawValue.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>

enum class DetectedStudyType { psma, fdg, parathyroid, cardiac, cta, bone };

template <>
struct RawValues<DetectedStudyType> {
    static constexpr std::array<std::pair<DetectedStudyType, const char *>, 6> table{{
        {DetectedStudyType::psma, "PSMA"},
        {DetectedStudyType::fdg, "FDG"},
        {DetectedStudyType::parathyroid, "Parathyroid"},
        {DetectedStudyType::cardiac, "Cardiac"},
        {DetectedStudyType::cta, "CTA"},
        {DetectedStudyType::bone, "Bone"},
    }};
};

// The label (raw value) of the strongest type whose keywords occur in the
// descriptions, protocol and radiopharmaceuticals of the data set, or nothing.
std::optional<QString> detectStudyType(const Dataset &dataset);

// The detection on the lower-cased, joined header text itself.
std::optional<QString> detectStudyType(const QString &lowerCaseText);

// Of two labels, the one of the stronger type; nothing when neither is the
// exact raw value of a type. The order of the arguments does not matter.
std::optional<QString> preferredStudyTypeLabel(const std::optional<QString> &a,
                                               const std::optional<QString> &b);
