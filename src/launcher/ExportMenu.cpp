/*
 * Matches the previewed series against the selection and returns copies of its study and index
 * entry; two selected studies, or a preview that belongs to another study, give nothing.
 */
#include "launcher/ExportMenu.h"

std::optional<ExportMenuSeries> exportMenuSeries(const std::vector<StudyRecord> &selectedStudies,
                                                 const ExportPreviewSelection &preview)
{
    if (selectedStudies.size() != 1 || !preview.studyID || !preview.seriesID)
        return std::nullopt;
    const StudyRecord &study = selectedStudies.front();
    if (*preview.studyID != study.id || !study.series)
        return std::nullopt;
    const auto found = study.series->constFind(*preview.seriesID);
    if (found == study.series->constEnd())
        return std::nullopt;
    return ExportMenuSeries{study, *found};
}
