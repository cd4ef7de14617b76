#pragma once

// The texts of a pane's four-corner overlay: patient lines top left, series
// lines top right, thickness and image number bottom left.

#include "dicom/ClinicalMetadata.h"
#include "preferences/StationConfiguration.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

struct CornerLines {
    QStringList patient;
    QStringList series;
    QStringList bottom;
};

struct CornerTexts {
    ClinicalMetadata metadata;
    QString secondSeries;
    QString processing;
    // (number, count) as the caller counts them, from 1.
    std::optional<std::pair<std::int64_t, std::int64_t>> image;
};

// hidePatientData keeps only the acquisition date of the patient lines and
// drops the institution.
CornerLines cornerLines(const CornerTexts &texts, const StationConfiguration &station, bool hidePatientData);

// 10 points for the "Small" overlay size, else 13.
double cornerFontSize(const StationConfiguration &station);
// Width of each top column in a pane of this width.
double cornerColumnWidth(double paneWidth);

// The box a line of a corner column is drawn in, narrowed so that it keeps
// `gap` points off every rectangle it would run into at its height (the
// orientation letters): a leading line ends before every such rectangle
// that begins right of its start and starts after one that covers its
// start; a trailing line likewise from its end. A box narrowed to nothing
// has no width.
QRectF clearLine(const QRectF &line, bool trailing, std::span<const QRectF> keepClear, double gap);
