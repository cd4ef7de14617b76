#include "base/TextPool.h"

#include <QHashFunctions>

#include <algorithm>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// The first block after a clear, in characters; each further one doubles up to
// the largest. Texts longer than a quarter of the largest get their own
// allocation, as they gain little from sharing one.
constexpr qsizetype firstBlockCapacity = 256;
constexpr qsizetype largestBlockCapacity = 8192;
constexpr qsizetype longestPlacedText = largestBlockCapacity / 4;

} // namespace

QString TextPool::asciiText(std::string_view raw)
{
    const auto length = qsizetype(raw.size());
    if (length == 0 || length > longestPlacedText)
        return QString();
    // Each text is followed by a terminating zero, as every QString is.
    if (blockCapacity_ - blockUsed_ < length + 1) {
        // The early blocks are shorter than the longest text placed, which
        // then gets a block of at least its own size.
        const qsizetype capacity = std::max({nextBlockCapacity_, firstBlockCapacity, length + 1});
        nextBlockCapacity_ = std::min(capacity * 2, largestBlockCapacity);
        block_ = QString(capacity, Qt::Uninitialized);
        blockUsed_ = 0;
        blockCapacity_ = capacity;
    }
    // data() of the pointer, not of the QString, which would copy the block
    // once a text in it is out.
    QStringPrivate &block = block_.data_ptr();
    char16_t *out = block.data() + blockUsed_;
    unsigned char bits = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    // Sixteen bytes widened at a time; the sign bits of the bytes tell
    // whether any of them is above 0x7F.
    int high = 0;
    for (; length - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(raw.data() + i));
        high |= _mm_movemask_epi8(bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
    if (high != 0)
        bits = 0x80;
#endif
    for (; i < length; ++i) {
        const auto c = static_cast<unsigned char>(raw[std::size_t(i)]);
        bits |= c;
        out[i] = c;
    }
    if (bits & 0x80)
        return QString(); // the space stays free for the next text
    out[length] = 0;
    blockUsed_ += length + 1;
    block.d_ptr()->ref();
    return QString(QStringPrivate(block.d_ptr(), out, length));
}

void TextPool::clear()
{
    block_ = QString();
    blockUsed_ = 0;
    blockCapacity_ = 0;
    nextBlockCapacity_ = firstBlockCapacity;
    count_ = 0;
    if (++generation_ != 0)
        return;
    // After 2³² clears the old generations could come round again.
    for (Entry &entry : entries_)
        entry = Entry();
    generation_ = 1;
}

void TextPool::release()
{
    clear();
    // A table grown past what ordinary documents need is not kept.
    constexpr std::size_t largestKeptCapacity = std::size_t(1) << 14;
    if (entries_.size() > largestKeptCapacity) {
        entries_ = std::vector<Entry>();
        return;
    }
    for (Entry &entry : entries_) {
        entry.raw = {};
        entry.text = QString();
    }
}
