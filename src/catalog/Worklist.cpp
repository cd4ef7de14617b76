/*
 * Orders study records and folds those merged into another study into that study's entry, working
 * on copies so that the given records stay as they are. The worklist first groups merged records
 * by target, then copies each top-level record and folds its group in, one source at a time.
 * Series tables are combined series by series, the variant choosing separately whose names and
 * whose instances win.
 */
#include "catalog/Worklist.h"

#include "base/TextOrder.h"

#include <QHash>

#include <algorithm>

void sortRecords(std::vector<StudyRecord> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const StudyRecord &a, const StudyRecord &b) { return plainLess(a.id, b.id); });
}

namespace {

void foldSource(StudyRecord &entry, const StudyRecord &source)
{
    entry.files.unite(source.files);
    entry.modalities.unite(source.modalities);
    // An absent table counts as empty, so a folded entry ends with a table even when no record had
    // one. The entry is the target, so an instance key shared by two sources stays with the one
    // folded first.
    SeriesTable table = entry.series.value_or(SeriesTable());
    mergeSeries(table, source.series.value_or(SeriesTable()), SeriesMerge::worklist);
    entry.series = std::move(table);
    if (source.reports) {
        if (!entry.reports)
            entry.reports.emplace();
        entry.reports->insert(entry.reports->end(), source.reports->begin(), source.reports->end());
    }
}

} // namespace

std::vector<StudyRecord> buildWorklist(const std::vector<StudyRecord> &records)
{
    // Holds pointers into records, which must not change while the groups are in use.
    QHash<QString, std::vector<const StudyRecord *>> sourcesByTarget;
    for (const StudyRecord &record : records)
        if (record.mergedInto)
            sourcesByTarget[*record.mergedInto].push_back(&record);

    std::vector<StudyRecord> worklist;
    worklist.reserve(records.size());
    for (const StudyRecord &record : records) {
        if (record.mergedInto)
            continue;
        const auto group = sourcesByTarget.constFind(record.id);
        if (group == sourcesByTarget.cend()) {
            worklist.push_back(record);
            continue;
        }
        StudyRecord entry = record;
        std::vector<StudyRecord> sources{record};
        for (const StudyRecord *source : *group) {
            sources.push_back(*source);
            foldSource(entry, *source);
        }
        entry.sourceRecords = std::move(sources);
        worklist.push_back(std::move(entry));
    }
    return worklist;
}

namespace {

SeriesIndex combined(const SeriesIndex &target, const SeriesIndex &incoming, SeriesMerge variant)
{
    // The two flags differ only for update: a series in both tables then keeps the target's name,
    // while an image key in both takes the incoming entry.
    const bool targetNames = variant != SeriesMerge::ingest;
    const bool targetInstances = variant == SeriesMerge::worklist;

    SeriesIndex result = targetNames ? target : incoming;
    result.info.merge(targetNames ? incoming.info : target.info);

    const SeriesIndex &winner = targetInstances ? target : incoming;
    const SeriesIndex &other = targetInstances ? incoming : target;
    result.images = winner.images;
    for (auto it = other.images.cbegin(); it != other.images.cend(); ++it)
        if (!result.images.contains(it.key()))
            result.images.insert(it.key(), it.value());
    return result;
}

} // namespace

void mergeSeries(SeriesTable &target, const SeriesTable &incoming, SeriesMerge variant)
{
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        const auto existing = target.find(it.key());
        if (existing == target.end())
            target.insert(it.key(), it.value());
        else
            *existing = combined(*existing, it.value(), variant);
    }
}
