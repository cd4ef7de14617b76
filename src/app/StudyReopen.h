#pragma once

// Reopening the last study: at most once per process, in the first window
// that comes on screen, when the start-up setting asks for it.

#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>
#include <vector>

class ReopenAttempt
{
public:
    // The process's one attempt; windows share it.
    static ReopenAttempt &process();

    // True the first time only: the first window uses the attempt up, even
    // when its setting does not ask for reopening.
    bool take();
    bool attempted() const { return attempted_; }

private:
    bool attempted_ = false;
};

// The worklist record to reopen for the stored study key: the first whose id
// is the key or that holds a merged record with that id (the merged study
// opens whole). None for an empty or unknown key.
std::optional<StudyRecord> reopenRecord(const std::vector<StudyRecord> &worklist, const QString &lastStudyUID);
