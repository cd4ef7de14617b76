/*
 * Hands out the process's single reopening attempt and finds the worklist record for a stored
 * study key.
 */
#include "app/StudyReopen.h"

ReopenAttempt &ReopenAttempt::process()
{
    static ReopenAttempt attempt;
    return attempt;
}

bool ReopenAttempt::take()
{
    if (attempted_)
        return false;
    attempted_ = true;
    return true;
}

std::optional<StudyRecord> reopenRecord(const std::vector<StudyRecord> &worklist, const QString &lastStudyUID)
{
    if (lastStudyUID.isEmpty())
        return std::nullopt;
    // List order decides: an earlier record that holds the key among its sources wins over a later
    // one whose own id matches.
    for (const StudyRecord &record : worklist) {
        if (record.id == lastStudyUID)
            return record;
        if (record.sourceRecords)
            for (const StudyRecord &source : *record.sourceRecords)
                if (source.id == lastStudyUID)
                    return record;
    }
    return std::nullopt;
}
