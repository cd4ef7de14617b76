#pragma once

// What StudyDatabase::saveKeyImage hands back: the key image written into the
// study's key-image series, or the message of its failure.

#include "volume/ReferenceSeries.h"

#include <QString>

#include <optional>

struct SavedKeyImage {
    QString file;             // the new DICOM file
    ReferenceSeries series;   // the key-image series, holding just this image
    ReferenceCapture capture; // the image: its instance number and SOP Instance UID
};

struct KeyImageOutcome {
    std::optional<SavedKeyImage> saved;
    QString failure; // the message to show when nothing was saved
};

namespace keyimage {

inline constexpr std::int64_t seriesNumber = 99001;
inline const QString seriesName = QStringLiteral("Key Images / Film Print");
inline const QString folderName = QStringLiteral("Derived Series");
inline const QString derivation = QStringLiteral("Workstation viewport key image for film printing.");
inline const QString modality = QStringLiteral("OT");
// The refusal of a key image, and of a saved workspace, for a study that is
// no longer catalogued.
inline const QString studyMissing = QStringLiteral("The selected study is missing from the database.");

} // namespace keyimage
