#pragma once

// The export defaults a workspace keeps for every plan it opens, so that the
// user's last choices carry over to the next export. A reference object: the
// workspace and its plans share one through std::shared_ptr. Memory only.

#include "export/BatchFormat.h"

#include <QString>

#include <optional>

struct StationConfiguration;

struct BatchPreferences {
    BatchFormat format = BatchFormat::dicom;
    float thickness = 3.0f; // mm
    bool overlays = false;  // burn overlays into the frames
    QString namePattern = QStringLiteral("{modality} MPR");
    // The crop width as a fraction of the preview width, once the user
    // dragged a crop edge.
    std::optional<double> cropWidth;

    // The defaults of a new workspace: the station's export format (dicom
    // when its text names none) and burn-in setting.
    static BatchPreferences fromStation(const StationConfiguration &station);
};
