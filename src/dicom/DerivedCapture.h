#pragma once

// One derived DICOM series and the files of its images: each call of encode
// turns one 8-bit RGB image into a complete Secondary Capture file in explicit
// VR little endian, with a new SOP Instance UID. Key images, the batch export
// and the planar export write the returned bytes themselves.
//
// Every header text is written so that no reader can stumble on it: cut at a
// character boundary to the longest value its VR allows (a 16-bit length
// would otherwise wrap and corrupt the file), a backslash or control
// character of a single-valued text replaced by a space, dates, times, sex
// and age that do not have their VR's form left empty (the age left out), and
// geometry that is not finite left out.

#include "base/Vec3.h"
#include "dicom/Bitmap.h"
#include "dicom/ClinicalMetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

struct DerivedCapture {
    // Where an image cut from a volume lies in patient space.
    struct Geometry {
        Vec3 position;          // the centre of the top-left pixel
        Vec3 rowDirection;      // unit direction from one column to the next
        Vec3 columnDirection;   // unit direction from one row to the next, downwards
        float pixelSpacing = 1; // mm between pixel centres, along rows and columns alike
        float thickness = 0;    // mm: Slice Thickness and Spacing Between Slices
    };

    // What one file says of its image besides the pixels.
    struct Frame {
        std::int64_t instanceNumber = 1;
        QString seriesDescription; // its first 64 characters are written
        QString derivation;        // Derivation Description
        bool burnedIn = false;     // texts or marks are drawn into the pixels
        // Written only when present; the frame of reference is the series' own.
        std::optional<Geometry> geometry;
    };

    QString seriesUID;
    std::int64_t seriesNumber = 0;
    QString studyUID;
    QString frameUID; // Frame of Reference UID of the source volume; empty when none
    ClinicalMetadata info;
    QDateTime created; // gives the series and content date and time

    // A new UID: "2.25." + the decimal value of a random UUID.
    static QString makeUID();

    // The series of images rendered from a volume of the study: a new series
    // UID and a series number 50000 … 99999 drawn from the system's random
    // source, created now. (volume/DerivedVolumeCapture.h makes it from a
    // volume.)
    static DerivedCapture rendered(const QString &studyUID, const QString &frameUID, const ClinicalMetadata &info);

    DerivedCapture() = default;
    // The given identity, no frame of reference, created now.
    DerivedCapture(QString seriesUID, std::int64_t seriesNumber, QString studyUID, ClinicalMetadata info);

    // The bytes of one Part 10 file of the image: its red, green and blue
    // bytes row by row from the top, alpha ignored. Throws ImportError
    // "Unsupported DICOM image dimensions." for a width or height outside
    // 1 … 65535 or more than 1 431 655 764 pixels, and "Cannot encode DICOM
    // pixels." when the bitmap lacks its pixels or they cannot be copied.
    QByteArray encode(const Bitmap &image, const Frame &frame) const;
};
