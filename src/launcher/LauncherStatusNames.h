#pragma once

// The status names the launcher's filter offers: the built-in statuses in
// their fixed order, then every other name the worklist carries and the
// filter's own choice, each once, in the order people sort names.

#include <QStringList>

#include <vector>

struct StudyFilters;
struct StudyRecord;

// "Read", "Reviewed", "Pending", "Signed".
const QStringList &builtInStatusNames();

QStringList filterStatusNames(const std::vector<StudyRecord> &worklist, const StudyFilters &filters);
