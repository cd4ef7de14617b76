#pragma once

// Series of two-dimensional captures shown beside the volumes: planar NM
// frames, surviews, radiographs and secondary captures.

#include "dicom/AcquisitionInfo.h"
#include "dicom/Bitmap.h"
#include "dicom/Dataset.h"
#include "dicom/ClinicalMetadata.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct Volume;

// One decoded frame.
struct ReferenceCapture {
    // The display bitmap. Grey captures carry the same byte in red, green and
    // blue; alpha is always 255.
    Bitmap image;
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

    // Decodes one frame of a data set, or all of them in order, into captures.
    // projection: true maps the stored values directly (planar NM, radiographs,
    // secondary captures); false builds each frame through the volume path,
    // which needs image geometry (surviews of CT, MR, PT and NM series).
    // frame: the frame decoded when allFrames is false, clamped into range.
    // Counts and frame times are kept only for all frames of a planar NM data
    // set. Throws ImportError; never returns a partial list.
    static std::vector<ReferenceCapture> decode(const Dataset &dataset, bool projection, int frame,
                                                bool allFrames);
    // The same against a given physical memory size in bytes: a data set may
    // hold at most physicalMemory ÷ 32 samples.
    static std::vector<ReferenceCapture> decode(const Dataset &dataset, bool projection, int frame,
                                                bool allFrames, std::uint64_t physicalMemory);

    // The acquisition time of each of `count` frames of a dynamic acquisition,
    // in seconds from its start; absent where the data set cannot tell.
    static std::vector<std::optional<float>> frameTimes(const Dataset &dataset, int count);

    // Sets planarVolume to a one-slice volume of the counts, with a detector
    // view, replacing any earlier one. Does nothing for a capture without
    // counts; never fails.
    void buildPlanarVolume(const Dataset &dataset);
};

struct ReferenceSeries {
    QString id;     // Series Instance UID
    QString number; // Series Number as written in the file
    QString name;   // Series Description
    std::vector<ReferenceCapture> frames; // in the order they were added
    QString study;  // the study key the import grouped the series under
    AcquisitionInfo acquisition;
    QString modality;

    // The first frame's planar volume has a detector view marked dynamic.
    bool isDynamic() const;
    // Images the series contributes to a layout: one for a dynamic series (its
    // frames play as a cine) or a series without planar volumes, otherwise one
    // per static view.
    std::int64_t imageCount() const;

    // NM with an Image Type of STATIC, DYNAMIC or WHOLE BODY.
    static bool isPlanarNM(const Dataset &dataset);
    // A secondary capture that is a colour image or marked as a CT surview.
    static bool isSurview(const Dataset &dataset);
};
