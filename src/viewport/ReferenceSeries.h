#pragma once

// Series of two-dimensional captures shown beside the volumes: planar NM
// frames, surviews, radiographs and secondary captures.

#include "browser/AcquisitionInfo.h"
#include "dicom/Bitmap.h"
#include "measure/ClinicalMetadata.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Volume;

// One decoded frame.
struct ReferenceCapture {
    Bitmap image;                 // the display bitmap
    std::int64_t instance = 0;    // Instance Number, 0 when absent or not a number
    QString sop;                  // SOP Instance UID
    int frame = 0;                // frame index in its data set, from 0
    ClinicalMetadata clinical;    // overlay texts of the data set at this frame
    // Rescaled stored values, one per pixel in the bitmap's order; present only
    // for planar NM captures decoded with all their frames. Shared, so copying
    // a capture does not copy them.
    std::shared_ptr<const std::vector<float>> counts;
    QString unit = QStringLiteral("counts"); // unit of counts
    std::optional<float> elapsedSeconds;      // since the start of a dynamic acquisition
    float peak = 1;                           // largest count, never below 1
    std::shared_ptr<Volume> planarVolume;     // one-slice quantification volume, planar NM only
};

struct ReferenceSeries {
    QString id;     // Series Instance UID
    QString number; // Series Number as written in the file
    QString name;   // Series Description
    std::vector<ReferenceCapture> frames; // in the order they were added
    QString study;  // the study key the import grouped the series under
    AcquisitionInfo acquisition;
    QString modality;
};
