/*
 * Hands rows to LaunchTask and keeps the study that a comparison starts from. launchPair turns two
 * records back into current worklist rows, then goes through launch.
 */
#include "launcher/LauncherLaunching.h"

#include "database/StudyDatabase.h"
#include "launcher/LaunchTask.h"
#include "launcher/LauncherState.h"

LauncherLaunching::LauncherLaunching(LauncherState &state) : state_(state) {}

void LauncherLaunching::launch(const std::vector<LauncherRow> &rows, const std::optional<QString> &seriesID)
{
    LaunchTask::start(state_, rows, seriesID);
}

void LauncherLaunching::setCompareRecord(const std::optional<StudyRecord> &record)
{
    // Clearing an already empty record is silent; setting one signals each time.
    if (!record && !compareRecord_)
        return;
    compareRecord_ = record;
    Q_EMIT compareRecordChanged();
}

void LauncherLaunching::launchPair(const StudyRecord &picked, const StudyRecord &current)
{
    // The worklist's own records: a study deleted meanwhile launches nothing.
    std::optional<StudyRecord> currentRecord;
    std::optional<StudyRecord> pickedRecord;
    for (const StudyRecord &record : state_.database().worklist()) {
        if (record.id == current.id && !currentRecord)
            currentRecord = record;
        if (record.id == picked.id && !pickedRecord)
            pickedRecord = record;
    }
    // Both must still be in the worklist, and a study is not paired with itself.
    if (!currentRecord || !pickedRecord || current.id == picked.id)
        return;
    // The study the sheet was opened for goes first, the picked one second.
    launch({LauncherRow(*currentRecord), LauncherRow(*pickedRecord)}, std::nullopt);
}
