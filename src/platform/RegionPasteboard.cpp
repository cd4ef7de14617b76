/*
 * Holds the process-wide pasteboard in one function-local static, which installed() and install()
 * reach by reference, and implements the in-memory board. Whoever already holds a shared pointer
 * keeps the earlier board after a replacement.
 */
#include "platform/RegionPasteboard.h"

namespace {

std::shared_ptr<RegionPasteboard> &installedPasteboard()
{
    static std::shared_ptr<RegionPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
    return pasteboard;
}

} // namespace

std::shared_ptr<RegionPasteboard> RegionPasteboard::installed()
{
    return installedPasteboard();
}

void RegionPasteboard::install(std::shared_ptr<RegionPasteboard> pasteboard)
{
    // Null puts in a new, empty board whose change count starts at 0.
    installedPasteboard() = pasteboard ? std::move(pasteboard) : std::make_shared<MemoryPasteboard>();
}

void MemoryPasteboard::clear()
{
    entries_.clear();
    ++changeCount_;
}

bool MemoryPasteboard::setString(const QString &text, const QString &type)
{
    // Refused before anything changes, so the change count stands still too.
    if (refusesWrites)
        return false;
    entries_[type] = text;
    ++changeCount_;
    return true;
}

std::optional<QString> MemoryPasteboard::string(const QString &type) const
{
    const auto entry = entries_.find(type);
    if (entry == entries_.end())
        return std::nullopt;
    return entry->second;
}
