#pragma once

// The general pasteboard as the region clipboard uses it: it is cleared, then
// given one string under one type, and its change count tells whether anyone
// (this program or another) has written to it since. The region copies
// themselves stay in memory; the pasteboard only carries a marker entry.
//
// The application installs the system clipboard at start; until then (and in
// headless tests) the pasteboard is one in-memory board for the process.
// Main thread only.

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class RegionPasteboard
{
public:
    virtual ~RegionPasteboard() = default;

    // Removes every entry; counts as a change.
    virtual void clear() = 0;
    // Puts the string on the pasteboard under the type; false when the
    // pasteboard refused it.
    virtual bool setString(const QString &text, const QString &type) = 0;
    // Moves on with every change of the pasteboard's content.
    virtual std::int64_t changeCount() const = 0;

    // The pasteboard new workspaces take.
    static std::shared_ptr<RegionPasteboard> installed();
    // Replaces it for workspaces made from now on; null restores the
    // process's in-memory board.
    static void install(std::shared_ptr<RegionPasteboard> pasteboard);
};

// A pasteboard in memory: the headless stand-in for the system clipboard, and
// a test double that can refuse writes and take writes "from elsewhere".
class MemoryPasteboard final : public RegionPasteboard
{
public:
    void clear() override;
    bool setString(const QString &text, const QString &type) override;
    std::int64_t changeCount() const override { return changeCount_; }

    // The string stored under a type; none when the type is absent.
    std::optional<QString> string(const QString &type) const;
    const std::map<QString, QString> &entries() const { return entries_; }

    // While set, setString stores nothing and answers false.
    bool refusesWrites = false;

private:
    std::map<QString, QString> entries_;
    std::int64_t changeCount_ = 0;
};
