#pragma once

// What the Export tile's popover offers: the two study entries always, and
// the series section only when exactly one study is selected and the series
// preview shows a series of that study that its series index still holds.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>
#include <vector>

// The study and the series that the series preview shows.
struct ExportPreviewSelection {
    std::optional<QString> studyID;
    std::optional<QString> seriesID;
};

struct ExportMenuSeries {
    StudyRecord study;
    SeriesIndex series;
};

std::optional<ExportMenuSeries> exportMenuSeries(const std::vector<StudyRecord> &selectedStudies,
                                                 const ExportPreviewSelection &preview);
