/*
 * Keeps the selected series together with the study it belongs to, and works out which study and
 * which series order the preview shows. Every change of the series goes through setSeriesID, which
 * signals only real changes.
 */
#include "launcher/LauncherPreviewSelection.h"

#include "base/TextOrder.h"

#include <algorithm>

LauncherPreviewSelection::LauncherPreviewSelection(QObject *parent) : QObject(parent) {}

void LauncherPreviewSelection::setSeriesID(const std::optional<QString> &seriesID)
{
    if (seriesID_ == seriesID)
        return;
    seriesID_ = seriesID;
    Q_EMIT seriesIDChanged();
}

void LauncherPreviewSelection::select(const QString &study, const QString &series)
{
    // The study is set first because setSeriesID signals at once, and a listener calling
    // selectedIn needs both to match.
    studyID = study;
    setSeriesID(series);
}

void LauncherPreviewSelection::clear()
{
    studyID.reset();
    setSeriesID(std::nullopt);
}

std::optional<QString> LauncherPreviewSelection::selectedIn(const std::optional<QString> &shownStudyID) const
{
    return studyID == shownStudyID ? seriesID_ : std::nullopt;
}

void LauncherPreviewSelection::follow(const std::optional<QString> &previousStudyID, const StudyRecord *shown)
{
    // No shown record counts as an id of its own, so going from a study to none clears the
    // selection as well.
    const std::optional<QString> shownID = shown ? std::optional<QString>(shown->id) : std::nullopt;
    if (shownID != previousStudyID) {
        clear();
        return;
    }
    if (!seriesID_)
        return;
    // A record without a series list cannot hold the selected one and clears it too.
    if (!shown || !shown->series || !shown->series->contains(*seriesID_))
        clear();
}

std::vector<SeriesIndex> previewSeriesOrder(const StudyRecord &record)
{
    std::vector<SeriesIndex> series;
    if (record.series)
        series.assign(record.series->cbegin(), record.series->cend());
    // The id settles equal names: T1/2, T1/1, Flair/9 become Flair/9, T1/1, T1/2.
    std::stable_sort(series.begin(), series.end(), [](const SeriesIndex &a, const SeriesIndex &b) {
        if (const int byName = comparePlainOrder(a.name, b.name))
            return byName < 0;
        return plainLess(a.id, b.id);
    });
    return series;
}

std::optional<StudyRecord> previewedStudy(const std::vector<StudyRecord> &worklist, const QSet<QString> &selectedStudies,
                                          const std::optional<QString> &focusedStudy)
{
    // A focus outside the selection is ignored. With worklist A, B, C and B, C selected, focus C
    // shows C, while focus A or none shows B.
    const bool focusedSelected = focusedStudy && selectedStudies.contains(*focusedStudy);
    for (const StudyRecord &record : worklist)
        if (focusedSelected ? record.id == *focusedStudy : selectedStudies.contains(record.id))
            return record;
    return std::nullopt;
}
