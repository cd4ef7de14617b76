#pragma once

// The catalogue logic the study database is built from: the order in which
// it keeps its records, the worklist that folds merged studies into one entry,
// and the one rule for combining two series tables of a study. All of it works
// on values owned by the caller and may run on any thread.

#include "catalog/SeriesIndex.h"
#include "catalog/StudyRecord.h"

#include <vector>

// Catalogue order: ascending by id in code-point order (for study UIDs plain
// byte order, so ".10" sorts before ".9"); records with equal ids keep their
// relative order.
void sortRecords(std::vector<StudyRecord> &records);

// One entry per top-level record, in the given order. A study that others
// were merged into gets the union of their files, modalities, series and
// reports, and sourceRecords = its own stored record, then theirs. Records
// merged into a missing or itself merged study reach no entry.
std::vector<StudyRecord> buildWorklist(const std::vector<StudyRecord> &records);

// Who combines two series tables, which decides the side that wins.
enum class SeriesMerge {
    worklist, // folding a source record into its study: the study's series and instances win
    update,   // a changed record into the catalogue: catalogue names, incoming instances
    ingest,   // a fresh scan into the catalogue record: the fresh scan wins
};

// Merges incoming into target. A series only one side has is kept as it is;
// for a series both have, the identity (id, name, modality) and the base of
// the acquisition info come from one side and the instances are united, the
// variant deciding which side wins a shared instance key.
void mergeSeries(SeriesTable &target, const SeriesTable &incoming, SeriesMerge variant);
