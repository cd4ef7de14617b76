#pragma once

// "Study Summary…": a plain-text summary of the selected studies that the
// launcher's "Study report" sheet shows and saves as a text file.

#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>
#include <vector>

namespace StudySummary {

// Eight lines per study (title, patient, ID, age, scan date, modalities,
// indexed files, comment), the fields as stored; blocks joined by an empty
// line, no final line feed. No study gives an empty text.
QString summaryText(const std::vector<StudyRecord> &studies);

// The proposed file name of "Save report…".
QString proposedFileName();

// Writes the text as UTF-8, atomically; the sentence of a failure, else nothing.
std::optional<QString> save(const QString &text, const QString &path);

} // namespace StudySummary
