#pragma once

// The sort keys of the worklist's study rows, worked out once and kept while
// the rows do not change: each text key (name, modalities, patient ID, date,
// study type, comment, status) is worked out once and ranked over all the
// rows held, the first time an order uses it, so that sorting by any number
// of keys compares integers instead of collating texts at every comparison.
// Texts that the collation finds equal ("Smith" and "smith") share a rank, so
// the order is the one a comparison of the texts gives.
//
// The catalogue changes one study at a time (a comment typed, a status set):
// records handed in again unchanged keep their rows, texts and ranks, and an
// edited record keeps the ranks of every key whose text it did not change.
// Main thread.

#include "launcher/LauncherRow.h"

#include <QCollatorSortKey>
#include <QHash>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QCollator;

class LauncherSortKeys
{
public:
    // The study rows of these records, each an index into rows() from now on.
    void setRecords(const std::vector<StudyRecord> &records);
    // Any rows (study rows sort by the patient, child rows by their own name);
    // nothing held before is kept.
    void setRows(std::vector<LauncherRow> rows);
    const std::vector<LauncherRow> &rows() const { return rows_; }

    // Sorts the indices (into rows()) stably by the comparators, the first
    // deciding; a descending comparator reverses its key's order only.
    void sort(std::vector<std::size_t> &indices, const std::vector<LauncherSort> &order);

    // The text key of every row, by index (the search reads the modality
    // text and the study type from here too); empty texts for the age.
    const std::vector<QString> &texts(LauncherSortKey key);

private:
    static constexpr std::size_t keyCount = 8;
    // What the new rows take over from the rows held: the held index of the
    // same study, and whether its record is unchanged.
    struct Carried {
        std::optional<std::size_t> from;
        bool unchanged = false;
    };
    void carryKeys(const std::vector<Carried> &carried);
    void forgetKeys();
    void trimCollated();
    void rank(LauncherSortKey key);
    QCollatorSortKey collated(const QCollator &collator, const QString &text);

    std::vector<LauncherRow> rows_;
    // texts_[key][row]; empty until the key's texts are asked for.
    std::array<std::vector<QString>, keyCount> texts_;
    // ranks_[key][row]; empty until the key is ranked for the rows held.
    std::array<std::vector<std::int64_t>, keyCount> ranks_;
    // Collation keys of texts already met, kept across changes of the rows.
    QHash<QString, QCollatorSortKey> collated_;
};
