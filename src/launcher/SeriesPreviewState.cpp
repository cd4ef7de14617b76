/*
 * Holds what the launcher's preview shows and passes its effects on to the listing, the database
 * and the user's defaults. Deleting a series takes two steps: requestSeriesDeletion parks the
 * series together with its study's id, and removeSeries later combines the series it is given with
 * that parked id, so the request has to come first. Clearing a pending series or details that are
 * already clear emits nothing, whereas setting a value emits even when it equals the old one.
 */
#include "launcher/SeriesPreviewState.h"

#include "database/StudyDatabase.h"
#include "launcher/LauncherState.h"
#include "launcher/PreviewSplit.h"
#include "platform/UserDefaults.h"

SeriesPreviewState::SeriesPreviewState(LauncherState &state, UserDefaults &defaults, QObject *parent)
    : QObject(parent), state_(state), defaults_(defaults)
{
}

std::optional<StudyRecord> SeriesPreviewState::previewedStudy() const
{
    // The leading :: picks the free function; without it the name would resolve to this member.
    return ::previewedStudy(state_.database().worklist(), state_.listing().selectedStudyIDs(),
                            state_.listing().focusedStudy());
}

void SeriesPreviewState::tableClick()
{
    selection_.setSeriesID(std::nullopt);
}

bool SeriesPreviewState::requestSeriesDeletion()
{
    const std::vector<StudyRecord> studies = state_.listing().selectedStudies();
    if (studies.size() != 1)
        return false;
    const StudyRecord &study = studies.front();
    const std::optional<QString> &seriesID = selection_.seriesID();
    // The preview can point into another study than the table's single selected one, so the ids
    // must agree before the series is looked up.
    if (selection_.studyID != study.id || !seriesID || !study.series)
        return false;
    const auto found = study.series->constFind(*seriesID);
    if (found == study.series->cend())
        return false;
    // Set before the signal goes out, so a slot on pendingSeriesChanged reads the matching study.
    seriesStudy_ = study.id;
    setPendingSeries(*found);
    return true;
}

void SeriesPreviewState::setPendingSeries(const std::optional<SeriesIndex> &series)
{
    if (!series && !pendingSeries_)
        return;
    pendingSeries_ = series;
    Q_EMIT pendingSeriesChanged();
}

void SeriesPreviewState::removeSeries(const SeriesIndex &series)
{
    state_.database().removeSeries(series.id, seriesStudy_);
    selection_.setSeriesID(std::nullopt);
}

void SeriesPreviewState::setSeriesDetails(const std::optional<SeriesDetails> &details)
{
    if (!details && !seriesDetails_)
        return;
    seriesDetails_ = details;
    Q_EMIT seriesDetailsChanged();
}

std::optional<double> SeriesPreviewState::storedPreviewWidth() const
{
    return defaults_.doubleValue(QString::fromLatin1(PreviewSplit::widthKey));
}

void SeriesPreviewState::storePreviewWidth(double width)
{
    // With no width stored the comparison is false, so a first width is written whatever its
    // value.
    if (storedPreviewWidth() == width)
        return;
    defaults_.setDouble(QString::fromLatin1(PreviewSplit::widthKey), width);
    Q_EMIT previewWidthChanged();
}

void SeriesPreviewState::reportMinimumTableWidth(double width)
{
    if (state_.listing().minimumStudyTableWidth == width)
        return;
    state_.listing().minimumStudyTableWidth = width;
    Q_EMIT minimumTableWidthChanged();
}
