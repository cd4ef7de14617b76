/*
 * Turns each sort column into one integer per row, so that sorting by several keys compares
 * numbers. setRecords matches new records to the held rows by id, and carryKeys saves the texts
 * and ranks that still hold; setRows drops them all. sort ranks a column when it has no ranks for
 * the current rows, taking the strings from texts and their collation keys from a cache that
 * outlives row changes. A column's vectors are either empty or as long as rows_, and that length
 * is the test for whether they can be used.
 */
#include "launcher/LauncherSortKeys.h"

#include "base/TextOrder.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

namespace launchersortkeys {

QString textKey(const LauncherRow &row, LauncherSortKey key)
{
    switch (key) {
    case LauncherSortKey::name: return row.name();
    case LauncherSortKey::modalityText: return row.record().modalityText();
    case LauncherSortKey::patientID: return row.record().patientID;
    case LauncherSortKey::date: return row.record().date;
    case LauncherSortKey::studyType: return row.record().studyType();
    case LauncherSortKey::comment: return row.record().comment;
    case LauncherSortKey::status: return row.statusSortKey();
    // The age has no text; rank reads the number from the record instead.
    case LauncherSortKey::ageInDays: break;
    }
    return {};
}

// Collation keys of texts met once are kept; a catalogue of many distinct
// texts that changed over a long session is collated afresh now and then.
constexpr qsizetype collationCacheLimit = 200000;

} // namespace launchersortkeys

void LauncherSortKeys::setRows(std::vector<LauncherRow> rows)
{
    rows_ = std::move(rows);
    forgetKeys();
}

void LauncherSortKeys::forgetKeys()
{
    for (std::vector<QString> &texts : texts_)
        texts.clear();
    for (std::vector<std::int64_t> &ranks : ranks_)
        ranks.clear();
    trimCollated();
}

void LauncherSortKeys::trimCollated()
{
    // Emptying the cache leaves finished ranks valid, as they are plain integers. The size is
    // checked only when rows change, so one ranking may grow the cache past the limit.
    if (collated_.size() > launchersortkeys::collationCacheLimit)
        collated_.clear();
}

void LauncherSortKeys::setRecords(const std::vector<StudyRecord> &records)
{
    // The same study usually stands where it stood; a lookup by id finds it
    // when studies came or went before it.
    QHash<QString, std::size_t> heldAt;
    const auto held = [&](std::size_t i, const QString &id) -> std::optional<std::size_t> {
        if (i < rows_.size() && rows_[i].record().id == id)
            return i;
        // The hash is built only when a study is not at its old position. With A, B, C held and A,
        // C coming in, A is found at 0 directly, then C misses at 1 and the hash gives 2.
        if (heldAt.isEmpty())
            for (std::size_t j = 0; j < rows_.size(); ++j)
                heldAt.insert(rows_[j].record().id, j);
        const auto found = heldAt.constFind(id);
        return found == heldAt.cend() ? std::nullopt : std::optional<std::size_t>(*found);
    };
    std::vector<LauncherRow> rows;
    rows.reserve(records.size());
    std::vector<Carried> carried(records.size());
    bool changed = records.size() != rows_.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        carried[i].from = held(i, records[i].id);
        carried[i].unchanged = carried[i].from && rows_[*carried[i].from].record() == records[i];
        // Held rows are copied and not moved, because later records may still be looked up in
        // rows_.
        if (carried[i].unchanged)
            rows.push_back(rows_[*carried[i].from]);
        else
            rows.emplace_back(records[i]);
        // A study that only changed its position counts as a change too, since callers hold
        // indices into rows().
        changed = changed || !carried[i].unchanged || *carried[i].from != i;
    }
    if (!changed)
        return;
    // The rows are replaced before the keys: carryKeys reads new texts from rows_, while the
    // indices in carried point into the old texts and ranks.
    rows_ = std::move(rows);
    carryKeys(carried);
    // A comment typed key by key into a sorted column meets a new text each time.
    trimCollated();
}

void LauncherSortKeys::carryKeys(const std::vector<Carried> &carried)
{
    for (std::size_t key = 0; key < keyCount; ++key) {
        std::vector<QString> &heldTexts = texts_[key];
        std::vector<std::int64_t> &heldRanks = ranks_[key];
        // The age is no text: it is worked out again whenever anything changed.
        if (heldTexts.empty() || key == std::size_t(LauncherSortKey::ageInDays)) {
            // A text key never has ranks without texts, because rank asks for the texts first.
            // Nothing usable is lost here.
            heldTexts.clear();
            heldRanks.clear();
            continue;
        }
        std::vector<QString> texts(rows_.size());
        std::vector<std::int64_t> ranks(heldRanks.empty() ? 0 : rows_.size());
        // One row without a reusable rank gives up the ranks of the whole column, but its texts
        // are kept. Removing rows does no harm: ranks 0, 1, 2 without the middle row leave 0 and
        // 2, which still compare correctly.
        bool ranked = !heldRanks.empty();
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const std::optional<std::size_t> from = carried[i].from;
            texts[i] = carried[i].unchanged ? heldTexts[*from]
                                            : launchersortkeys::textKey(rows_[i], LauncherSortKey(key));
            // A rank means something only beside the ranks of the texts it was
            // made with: a text not met before needs a new ranking.
            if (ranked && from && texts[i] == heldTexts[*from])
                ranks[i] = heldRanks[*from];
            else
                ranked = false;
        }
        heldTexts = std::move(texts);
        // The empty vector makes the next sort by this key rank it again.
        heldRanks = ranked ? std::move(ranks) : std::vector<std::int64_t>();
    }
}

// The cache is keyed by the text alone, so every collator passed in must order alike. The key is
// returned by value because a later insert may move the cache's entries.
QCollatorSortKey LauncherSortKeys::collated(const QCollator &collator, const QString &text)
{
    auto found = collated_.constFind(text);
    if (found == collated_.cend())
        found = collated_.insert(text, collator.sortKey(text));
    return *found;
}

const std::vector<QString> &LauncherSortKeys::texts(LauncherSortKey key)
{
    std::vector<QString> &texts = texts_[std::size_t(key)];
    // A matching length means the texts belong to the rows held, since each change of rows clears
    // or rebuilds them.
    if (texts.size() == rows_.size())
        return texts;
    texts.clear();
    texts.reserve(rows_.size());
    for (const LauncherRow &row : rows_)
        texts.push_back(launchersortkeys::textKey(row, key));
    return texts;
}

void LauncherSortKeys::rank(LauncherSortKey key)
{
    std::vector<std::int64_t> &ranks = ranks_[std::size_t(key)];
    ranks.resize(rows_.size());
    // Ages serve as their own ranks, so equal ages tie.
    if (key == LauncherSortKey::ageInDays) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            ranks[i] = rows_[i].record().ageInDays();
        return;
    }
    // Each distinct text is collated and ranked once, however many rows share it.
    const QCollator collator = standardCollator();
    const std::vector<QString> &textOfRow = texts(key);
    // For "Smith", "Adams", "smith" the slots are 0, 1, 2. Sorting puts slot 1 first, and the two
    // spellings collate as equal, so the rows get the ranks 1, 0, 1.
    QHash<QString, std::size_t> slots;
    std::vector<QCollatorSortKey> distinct;
    std::vector<std::size_t> slotOfRow(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QString &text = textOfRow[i];
        auto slot = slots.constFind(text);
        if (slot == slots.cend()) {
            slot = slots.insert(text, distinct.size());
            distinct.push_back(collated(collator, text));
        }
        slotOfRow[i] = *slot;
    }
    std::vector<std::size_t> order(distinct.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort need not be stable, because slots that compare equal receive the same rank below.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return distinct[a].compare(distinct[b]) < 0; });
    std::vector<std::int64_t> rankOfSlot(distinct.size());
    std::int64_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && distinct[order[i - 1]].compare(distinct[order[i]]) != 0)
            ++rank;
        rankOfSlot[order[i]] = rank;
    }
    for (std::size_t i = 0; i < rows_.size(); ++i)
        ranks[i] = rankOfSlot[slotOfRow[i]];
}

void LauncherSortKeys::sort(std::vector<std::size_t> &indices, const std::vector<LauncherSort> &order)
{
    if (order.empty() || indices.size() < 2)
        return;
    std::vector<const std::int64_t *> keys;
    for (const LauncherSort &sort : order) {
        // Ranking one key resizes only that key's vector, so the pointers already collected for
        // earlier keys stay valid.
        if (ranks_[std::size_t(sort.key)].size() != rows_.size())
            rank(sort.key);
        keys.push_back(ranks_[std::size_t(sort.key)].data());
    }
    // The indices must lie within rows(), as they are used unchecked. Rows equal in every key keep
    // their incoming order, in descending sorts as well, because the comparison is swapped and the
    // result is not reversed.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const std::int64_t x = keys[k][a];
            const std::int64_t y = keys[k][b];
            if (x != y)
                return order[k].ascending ? x < y : x > y;
        }
        return false;
    });
}
