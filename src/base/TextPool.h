#pragma once

// Texts met more than once while one document is decoded, decoded and
// allocated once and then shared (QString is implicitly shared). The key is a
// string's raw bytes as they stand in the document, escapes included, so a
// repeated string costs one hash and one comparison instead of a conversion
// and an allocation. Keys are views into the document, which must outlive
// every lookup. Equal texts written with different escapes get entries of
// their own; that only costs sharing, never a wrong text.
//
// One pool per thread: the pool itself is not synchronised.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TextPool
{
public:
    // Texts whose raw form is longer than maximumLength are decoded every
    // time and never kept, so unique long texts do not fill the pool.
    explicit TextPool(std::size_t maximumLength = 4096) : maximumLength_(maximumLength) {}

    // The pooled text of raw, decoded by decode() (QString(), called at most
    // once) when it is not pooled yet.
    template <typename Decode>
    QString text(std::string_view raw, Decode decode)
    {
        if (raw.size() > maximumLength_)
            return decode();
        const std::size_t hash = hashOf(raw);
        Entry *entry = slot(raw, hash);
        if (entry->generation == generation_)
            return entry->text;
        QString decoded = decode();
        store(entry, raw, hash, decoded);
        return decoded;
    }

    // Forgets every text in constant time; the table keeps its capacity.
    void clear();
    std::size_t size() const { return count_; }

private:
    // An entry is in use when it carries the pool's current generation, so
    // clearing is one increment however large the table has grown.
    struct Entry {
        std::string_view raw;
        std::size_t hash = 0;
        QString text;
        std::uint32_t generation = 0;
    };

    static std::size_t hashOf(std::string_view raw);
    // The entry holding raw, or the free entry where it belongs.
    Entry *slot(std::string_view raw, std::size_t hash);
    void store(Entry *entry, std::string_view raw, std::size_t hash, const QString &text);
    void grow();

    std::vector<Entry> entries_;
    std::uint32_t generation_ = 1;
    std::size_t count_ = 0;
    std::size_t maximumLength_;
};
