#pragma once

// A catalogue of many small generated studies, made as records without any
// DICOM file, for the tests and benchmarks of the worklist at scale: eight
// patient names in turn, dates over fifteen years, CT and PT, three series
// each. The records are current (indexed at the present classification
// version), so nothing re-scans their missing files.

#include "catalog/StudyRecord.h"

#include <vector>

std::vector<StudyRecord> syntheticStudies(int count);
