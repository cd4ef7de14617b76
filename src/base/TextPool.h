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
//
// The pool also places short plain-ASCII texts side by side in blocks it
// allocates (asciiText), so a document's many small texts cost a share of one
// allocation each instead of one of their own. Each such QString holds a
// reference to its block; it behaves as any other QString (writing to a
// shared one copies it first, and one left alone in its block owns the
// block). A block is freed with the last text in it, so texts kept past
// the document keep their block's memory: clear() starts a new block, so
// that blocks never span the units the caller clears between.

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

    // raw as text when it is plain ASCII (no byte above 0x7F) and not empty,
    // written into the pool's current block without being pooled; a null
    // QString otherwise, for the caller to decode. raw is not kept.
    QString asciiText(std::string_view raw);

    // Forgets every text in constant time; the table keeps its capacity.
    // Texts placed later go into a new block.
    void clear();
    // The same, and lets go of every text and block it still holds, so that
    // a pool kept for later use keeps no memory of the document alive. Linear
    // in the table's capacity, which it keeps unless it grew unusually large.
    void release();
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

    // Where asciiText writes: block_ owns the allocation, blockUsed_ of its
    // blockCapacity_ characters are taken. Blocks start small and double up
    // to a limit after each clear, so a small document never holds much.
    QString block_;
    qsizetype blockUsed_ = 0;
    qsizetype blockCapacity_ = 0;
    qsizetype nextBlockCapacity_ = 0;

    std::vector<Entry> entries_;
    std::uint32_t generation_ = 1;
    std::size_t count_ = 0;
    std::size_t maximumLength_;
};
