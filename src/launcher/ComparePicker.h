#pragma once

// The decisions of the "Compare With" sheet, without a window: which studies
// it offers for a current study and a search text, in which order, how a
// study reads in the list, and whether the selection can be compared.

#include "catalog/StudyRecord.h"

#include <QString>

#include <optional>
#include <vector>

namespace ComparePicker {

// The studies besides the current one (by id) whose patient, patient ID,
// date, title or modality text contains the query as typed, ignoring case;
// the current patient's studies first (when it has an ID), then newest date
// first, then the larger id first; otherwise in the given order.
std::vector<StudyRecord> candidates(const StudyRecord &current, const std::vector<StudyRecord> &studies,
                                    const QString &query);

// A list row's first line: the patient, or "Unknown patient".
QString patientLine(const StudyRecord &study);
// Its second line: the non-empty of date, modality text and title, joined by " · ".
QString detailLine(const StudyRecord &study);

// The first candidate with the selected id; none when the selection is
// absent or hidden by the query ("Compare" is then disabled).
std::optional<StudyRecord> pick(const std::vector<StudyRecord> &candidates, const std::optional<QString> &selected);

} // namespace ComparePicker
