#pragma once

// Launching worklist rows into the window's workspace: one row, a comparable
// pair, or the study the "Compare With" sheet was opened for beside the one
// picked there. Part of a LauncherState. Main thread.

#include "catalog/StudyRecord.h"
#include "import/StudyLoader.h"
#include "launcher/LauncherRow.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class LauncherState;

class LauncherLaunching final : public QObject
{
    Q_OBJECT

public:
    explicit LauncherLaunching(LauncherState &state);

    // Launches one row, or two rows that canCompare accepts, into the
    // workspace; ignored while busy. seriesID opens one series.
    void launch(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID);
    // How the launch reads a catalogued study: loadStudyInBackground unless
    // a test puts another in.
    StudyLoader studyLoader;

    // The study the "Compare With" sheet was opened for; none while it is closed.
    const std::optional<StudyRecord> &compareRecord() const { return compareRecord_; }
    void setCompareRecord(const std::optional<StudyRecord> &record);
    // Launches the opened-for study's row and the picked one's as a comparison.
    void launchPair(const StudyRecord &picked, const StudyRecord &current);

Q_SIGNALS:
    void compareRecordChanged();

private:
    LauncherState &state_;
    std::optional<StudyRecord> compareRecord_;
};
