#include "base/TextPool.h"

#include <QHashFunctions>

#include <algorithm>
#include <utility>

std::size_t TextPool::hashOf(std::string_view raw)
{
    return qHashBits(raw.data(), raw.size());
}

TextPool::Entry *TextPool::slot(std::string_view raw, std::size_t hash)
{
    // At most half full, so a free entry is always found.
    if (2 * (count_ + 1) > entries_.size())
        grow();
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Entry &entry = entries_[i];
        if (entry.generation != generation_)
            return &entry;
        if (entry.hash == hash && entry.raw == raw)
            return &entry;
    }
}

void TextPool::store(Entry *entry, std::string_view raw, std::size_t hash, const QString &text)
{
    entry->raw = raw;
    entry->hash = hash;
    entry->text = text;
    entry->generation = generation_;
    ++count_;
}

void TextPool::grow()
{
    const std::size_t capacity = std::max<std::size_t>(64, entries_.size() * 2);
    std::vector<Entry> old = std::exchange(entries_, std::vector<Entry>(capacity));
    const std::size_t mask = entries_.size() - 1;
    for (Entry &entry : old) {
        if (entry.generation != generation_)
            continue;
        std::size_t i = entry.hash & mask;
        while (entries_[i].generation == generation_)
            i = (i + 1) & mask;
        entries_[i] = std::move(entry);
    }
}

void TextPool::clear()
{
    count_ = 0;
    if (++generation_ != 0)
        return;
    // After 2³² clears the old generations could come round again.
    for (Entry &entry : entries_)
        entry = Entry();
    generation_ = 1;
}
