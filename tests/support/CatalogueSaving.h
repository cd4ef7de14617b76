#pragma once

#include "database/StudyDatabase.h"

#include <vector>

// Saves the list and waits until it is written, however the database writes;
// whether it was.
inline bool saveAndWait(StudyDatabase &database, std::vector<StudyRecord> records)
{
    bool saved = false;
    database.save(std::move(records), [&saved](bool written) { saved = written; });
    database.finishSaving();
    return saved;
}
