/*
 * Remembers where a card was placed, so that the search runs again only when an input changes or
 * its entry has been displaced. placement turns the inputs into numbers, looks them up by hash and
 * then by exact bits, and on a miss runs the search and stores the result, over the least recently
 * used entry once the cache is full.
 */
#include "measure/CardPlacementCache.h"

#include <algorithm>
#include <cstring>

namespace {

// Every number that decides a placement, the flags as numbers too, so that
// two inputs are the same exactly when these bits are.
std::vector<double> numbersOf(const CardPlacementCache::Inputs &in)
{
    std::vector<double> numbers;
    numbers.reserve(12 + 4 * in.obstacles.size());
    // The anchor's flag tells no anchor (0, 0, 0) from an anchor at the origin (1, 0, 0).
    numbers.insert(numbers.end(), {in.fallback ? 1.0 : 0.0, in.anchor ? 1.0 : 0.0, in.anchor ? in.anchor->x() : 0.0,
                                   in.anchor ? in.anchor->y() : 0.0, in.markCenter.x(), in.markCenter.y(),
                                   in.markRadius, in.cardSize.width(), in.cardSize.height(), in.paneSize.width(),
                                   in.paneSize.height()});
    for (const QRectF &obstacle : in.obstacles)
        numbers.insert(numbers.end(), {obstacle.x(), obstacle.y(), obstacle.width(), obstacle.height()});
    return numbers;
}

// FNV-1a over the numbers' bits.
std::uint64_t keyOf(const std::vector<double> &numbers)
{
    std::uint64_t key = 14695981039346656037ULL;
    for (const double number : numbers) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        for (int byte = 0; byte < 8; ++byte) {
            key ^= (bits >> (8 * byte)) & 0xFF;
            key *= 1099511628211ULL;
        }
    }
    return key;
}

// 0.0 and -0.0 count as different, which costs only another search, and a NaN matches itself.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

CardPlacementCache &CardPlacementCache::local()
{
    thread_local CardPlacementCache cache;
    return cache;
}

std::optional<QRectF> CardPlacementCache::placement(const Inputs &inputs, const Search &search)
{
    std::vector<double> numbers = numbersOf(inputs);
    const std::uint64_t key = keyOf(numbers);
    ++clock_;
    // Equal keys do not prove equal inputs, so a hash collision is settled by the bits.
    for (Entry &entry : entries_)
        if (entry.key == key && sameBits(entry.inputs, numbers)) {
            entry.used = clock_;
            return entry.result;
        }

    ++searches_;
    // The search runs before entries_ is touched, so one that throws leaves the stored placements
    // as they were.
    Entry made{key, std::move(numbers), search(), clock_};
    if (entries_.size() < capacity) {
        entries_.push_back(std::move(made));
        return entries_.back().result;
    }
    // The one unused longest makes room.
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry &a, const Entry &b) { return a.used < b.used; });
    *oldest = std::move(made);
    return oldest->result;
}
