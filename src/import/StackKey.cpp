/*
 * Groups image frames into stacks by comparing keys, then turns the stacks into volumes. Filing
 * computes a frame's key and appends the frame to that key's list in a hash map, while a separate
 * vector remembers the order in which keys first appeared. Map and vector describe the same set of
 * keys, so filing and taking update both. Building comes after the filing: it consumes the table
 * stack by stack, reporting gaps and failures as notices. Nothing here locks, so a table belongs
 * to one thread at a time.
 */
#include "import/StackKey.h"

#include "dicom/Tags.h"
#include "catalog/StudyHeaderOverrides.h"
#include "catalog/StudyRecord.h"
#include "catalog/Worklist.h"
#include "base/ImportError.h"
#include "import/StudyImport.h"
#include "volume/MissingSlices.h"
#include "volume/Volume.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

const QString noticeSeparator = QStringLiteral(" \u00B7 ");

// Nearest integer to 100 × c, halves away from zero, from the float product.
// Frame directions are unit vectors, but a key must never come from an
// undefined conversion, so anything outside the unit range is pinned to it.
std::int64_t orientationEntry(float component)
{
    const float scaled = 100.0f * component;
    // NaN would pass through the clamp and give lround no defined result, so it becomes 0, as do
    // infinities. A finite 0.7071 gives 70.71 and so 71; 1.2 gives 120 and is pinned to 100.
    if (!std::isfinite(scaled))
        return 0;
    return std::int64_t(std::lround(std::clamp(scaled, -100.0f, 100.0f)));
}

const std::vector<ImageFrame> &noFrames()
{
    // Static, so that a lookup of an unknown key can return a reference that stays valid.
    static const std::vector<ImageFrame> none;
    return none;
}

} // namespace

StackKey StackKey::of(const ImageFrame &frame)
{
    // A frame without a data set is still keyed, with the texts an empty data set yields, so such
    // frames group by their own fields alone.
    static const Dataset empty;
    const Dataset &ds = frame.ds ? *frame.ds : empty;
    return of(frame, ds.string(tags::seriesInstanceUID), ds.string(tags::modality),
              ds.string(tags::echoNumbers));
}

// Takes the data set's texts from the caller, so that they are read once for many frames.
StackKey StackKey::of(const ImageFrame &frame, const QString &series, const QString &modality,
                      const QString &echo)
{
    StackKey key;
    key.series = series;
    key.modality = modality;
    key.stack = frame.stack;
    key.phase = frame.phase;
    key.echo = echo;
    key.rows = frame.height;
    key.columns = frame.width;
    for (int i = 0; i < 3; ++i) {
        key.orientation[std::size_t(i)] = orientationEntry(frame.x[i]);
        key.orientation[std::size_t(i + 3)] = orientationEntry(frame.y[i]);
    }
    return key;
}

// Compares the same eight fields as the defaulted equality. A field added to the key must join
// both ties, or keys differing only in it would count as equivalent in an ordered map.
bool operator<(const StackKey &a, const StackKey &b)
{
    return std::tie(a.series, a.modality, a.stack, a.phase, a.echo, a.rows, a.columns, a.orientation) <
           std::tie(b.series, b.modality, b.stack, b.phase, b.echo, b.rows, b.columns, b.orientation);
}

std::size_t StackKeyHash::operator()(const StackKey &key) const noexcept
{
    std::size_t seed = 0;
    seed = qHashMulti(seed, key.series, key.modality, key.stack, key.phase, key.echo);
    seed = qHashMulti(seed, key.rows, key.columns);
    // Each entry is mixed into the running seed, so its position counts as well as its value.
    // Equal keys hash equally because only fields of the key take part.
    for (const std::int64_t entry : key.orientation)
        seed = qHashMulti(seed, entry);
    return seed;
}

void StackTable::file(const ImageFrame &frame)
{
    const StackKey key = StackKey::of(frame);
    // Creates an empty list only for a new key; the flag then lets the key enter order_ once,
    // however many frames follow.
    auto [entry, inserted] = stacks_.try_emplace(key);
    if (inserted)
        order_.push_back(key);
    entry->second.push_back(frame);
}

void StackTable::file(const ImageFrame &frame, const QString &series, const QString &modality,
                      const QString &echo)
{
    const StackKey key = StackKey::of(frame, series, modality, echo);
    auto [entry, inserted] = stacks_.try_emplace(key);
    if (inserted)
        order_.push_back(key);
    entry->second.push_back(frame);
}

void StackTable::file(const std::vector<ImageFrame> &frames)
{
    if (frames.empty())
        return;
    // All frames of one data set share its series, modality and echo.
    static const Dataset empty;
    // The first frame speaks for the whole list: frames of another data set passed along would be
    // filed under its series, modality and echo.
    const Dataset &ds = frames.front().ds ? *frames.front().ds : empty;
    const QString series = ds.string(tags::seriesInstanceUID);
    const QString modality = ds.string(tags::modality);
    const QString echo = ds.string(tags::echoNumbers);
    for (const ImageFrame &frame : frames)
        file(frame, series, modality, echo);
}

const std::vector<ImageFrame> &StackTable::frames(const StackKey &key) const
{
    const auto found = stacks_.find(key);
    return found == stacks_.end() ? noFrames() : found->second;
}

std::vector<StackKey> StackTable::orderedStacks() const
{
    std::vector<StackKey> ordered = order_;
    // Stability keeps arrival order within a series: stacks arriving as 1.2.9 (A), 1.2.10, 1.2.9
    // (B) come out as 1.2.10, 1.2.9 (A), 1.2.9 (B).
    std::stable_sort(ordered.begin(), ordered.end(), [](const StackKey &a, const StackKey &b) {
        return codePointLess(a.series, b.series);
    });
    return ordered;
}

std::vector<ImageFrame> StackTable::take(const StackKey &key)
{
    const auto found = stacks_.find(key);
    if (found == stacks_.end())
        return {};
    // Moved out first, since erasing the entry destroys its list.
    std::vector<ImageFrame> frames = std::move(found->second);
    stacks_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
    return frames;
}

const StudyRecord *matchedSourceRecord(const std::vector<StudyRecord> &catalogueOrder,
                                       const QString &series)
{
    // Records without a series table are passed over. The result points into the caller's vector,
    // so it holds only while that vector is alive and unchanged.
    for (const StudyRecord &record : catalogueOrder)
        if (record.series && record.series->contains(series))
            return &record;
    return nullptr;
}

void StackTable::buildVolumes(const BuildContext &context, std::vector<std::shared_ptr<Volume>> &volumes,
                              QStringList &issues)
{
    // The map is ordered by id, while matching takes the first record in catalogue order, hence a
    // sorted copy. It outlives the loop below, which keeps pointers into it.
    std::vector<StudyRecord> sources;
    if (context.sources) {
        sources.reserve(context.sources->size());
        for (const auto &[id, record] : *context.sources)
            sources.push_back(record);
        sortRecords(sources);
    }

    // A copy of the keys, so entries can leave the map during the loop.
    const std::vector<StackKey> ordered = orderedStacks();
    for (const StackKey &key : ordered) {
        const auto found = stacks_.find(key);
        if (found == stacks_.end() || found->second.empty())
            continue;
        std::vector<ImageFrame> frames = std::move(found->second);
        stacks_.erase(found);
        const StudyRecord *matched = matchedSourceRecord(sources, key.series);

        // A matched record's own override wins outright: if it carries no date, none is passed,
        // and the request's overrides are not consulted.
        std::optional<QString> date;
        if (matched && matched->metadataOverride)
            date = matched->metadataOverride->date;
        else if (context.overrides && *context.overrides)
            date = (*context.overrides)->date;

        // Taken before the frames move into the build: the notice names the
        // stack by the description of the first frame's data set.
        const QString description =
            frames.front().ds ? frames.front().ds->string(tags::seriesDescription) : QString();
        const QString stackName = description.isEmpty() ? key.series : description;
        try {
            std::shared_ptr<Volume> volume = StudyImport::buildVolume(std::move(frames), date);
            volume->annotationStudy = matched ? matched->id : volume->study;
            // Gaps only add notices; the volume is still delivered.
            for (const QString &gap : missingSlices(*volume))
                issues.append(stackName + noticeSeparator + gap);
            volumes.push_back(std::move(volume));
        } catch (const ImportError &error) {
            issues.append(stackName + noticeSeparator + error.message);
        } catch (const std::bad_alloc &) {
            // A stack that passed the memory budget can still fail to find the
            // memory when other work holds it; that costs this stack only.
            issues.append(stackName + noticeSeparator
                          + QStringLiteral("Volume exceeds this Mac\u2019s import memory budget"));
        }
    }
    // order_ kept its keys during the loop, so both containers are emptied together here.
    stacks_.clear();
    order_.clear();
}
