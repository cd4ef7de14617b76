#pragma once

// The launcher screen's state around its series preview: the shared preview
// selection, the previewed study, the series awaiting "Remove series from
// the database?", the series whose tags sheet shows, the wanted preview
// width (kept in the user's defaults) and the worklist's minimum width as the
// table's column fitting reports it. Made with the screen; main thread.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"
#include "launcher/LauncherPreviewSelection.h"
#include "launcher/SeriesDetails.h"

#include <QObject>
#include <QString>

#include <optional>

class LauncherState;
class UserDefaults;

class SeriesPreviewState final : public QObject
{
    Q_OBJECT

public:
    SeriesPreviewState(LauncherState &state, UserDefaults &defaults, QObject *parent = nullptr);

    LauncherState &launcher() const { return state_; }
    LauncherPreviewSelection &selection() { return selection_; }
    const LauncherPreviewSelection &selection() const { return selection_; }

    // Among the selected studies the focused one, else the first; none
    // without a selection.
    std::optional<StudyRecord> previewedStudy() const;

    // A click in the worklist table: the preview's series is no longer selected.
    void tableClick();

    // The series branch of a delete request: with exactly one selected study,
    // the preview's selection in that study and the series indexed in it, that
    // series awaits confirmation and true is returned; else nothing changes.
    bool requestSeriesDeletion();
    const std::optional<SeriesIndex> &pendingSeries() const { return pendingSeries_; }
    const QString &seriesStudy() const { return seriesStudy_; }
    void setPendingSeries(const std::optional<SeriesIndex> &series);
    // "Delete Series" confirmed: the series leaves the catalogue (its files
    // stay) and the preview's series selection is cleared.
    void removeSeries(const SeriesIndex &series);

    // The series whose "DICOM Tags / Info" sheet shows, none while none does.
    const std::optional<SeriesDetails> &seriesDetails() const { return seriesDetails_; }
    void setSeriesDetails(const std::optional<SeriesDetails> &details);

    // The stored wanted width of the preview, as the defaults hold it.
    std::optional<double> storedPreviewWidth() const;
    void storePreviewWidth(double width);

    // The table's minimum width as its column fitting reports it; written
    // (and announced) only when it differs.
    void reportMinimumTableWidth(double width);

Q_SIGNALS:
    void pendingSeriesChanged();
    void seriesDetailsChanged();
    void previewWidthChanged();
    void minimumTableWidthChanged();

private:
    LauncherState &state_;
    UserDefaults &defaults_;
    LauncherPreviewSelection selection_;
    std::optional<SeriesIndex> pendingSeries_;
    QString seriesStudy_;
    std::optional<SeriesDetails> seriesDetails_;
};
