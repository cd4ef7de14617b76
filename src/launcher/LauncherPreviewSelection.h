#pragma once

// The series selected in the launcher's series preview, kept by the launcher
// screen for its whole life so that it survives the panel being rebuilt.
// studyID names the study the series belongs to; only seriesID's changes are
// announced (they redraw the cards). The rules that keep it valid while the
// preview shows a study live here too. Main thread.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class LauncherPreviewSelection final : public QObject
{
    Q_OBJECT

public:
    explicit LauncherPreviewSelection(QObject *parent = nullptr);

    std::optional<QString> studyID;
    const std::optional<QString> &seriesID() const { return seriesID_; }
    void setSeriesID(const std::optional<QString> &seriesID);

    // A click on a card: the study first, then the series.
    void select(const QString &studyID, const QString &seriesID);
    void clear();

    // The selected series of a shown study: only when the selection belongs
    // to that study (both absent counts as equal), so a selection made in one
    // study never marks a series of another.
    std::optional<QString> selectedIn(const std::optional<QString> &shownStudyID) const;

    // The preview now shows another record, or none: the selection is cleared
    // when the shown study's id changed, even to one holding a series of the
    // same id. When the id is unchanged but the series are not, a selected
    // series that is gone clears it.
    void follow(const std::optional<QString> &previousStudyID, const StudyRecord *shown);

Q_SIGNALS:
    void seriesIDChanged();

private:
    std::optional<QString> seriesID_;
};

// The series of a record as the preview lists them: by name, then id, both
// in plain order.
std::vector<SeriesIndex> previewSeriesOrder(const StudyRecord &record);

// The study the preview shows: among the selected studies (their ids) the
// focused one, else the first in worklist order; none without a selected
// study. Only that one record is copied, however many are selected.
std::optional<StudyRecord> previewedStudy(const std::vector<StudyRecord> &worklist, const QSet<QString> &selectedStudies,
                                          const std::optional<QString> &focusedStudy);
