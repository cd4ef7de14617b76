#pragma once

// Which frames of a study form one volume, and the order in which the stacks
// of a scan become volumes. Frames belong to one stack exactly when their keys
// are equal, so a series splits into several volumes when its frames differ
// in stack, time phase, echo, matrix size or orientation.

#include "base/TextOrder.h"
#include "dicom/ImageFrame.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct StudyHeaderOverrides;
struct StudyRecord;
struct Volume;

struct StackKey {
    QString series;   // Series Instance UID of the frame's data set
    QString modality; // Modality of the frame's data set
    QString stack;    // the frame's Stack ID
    QString phase;    // the frame's temporal key
    QString echo;     // Echo Numbers of the data set, as text
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    // Row then column direction, each component as the nearest integer to
    // 100 × c (halves away from zero): directions that differ by a fraction
    // of a degree can still fall into different stacks, by design.
    std::array<std::int64_t, 6> orientation{};

    // The key of a frame whose data set has already had its header overrides
    // and study rewrite applied; series, modality and echo are read from it.
    static StackKey of(const ImageFrame &frame);
    static StackKey of(const ImageFrame &frame, const QString &series, const QString &modality,
                       const QString &echo);

    friend bool operator==(const StackKey &, const StackKey &) = default;
    // Field by field, texts by UTF-16 code unit; only a total order for maps.
    friend bool operator<(const StackKey &a, const StackKey &b);
};

struct StackKeyHash {
    std::size_t operator()(const StackKey &key) const noexcept;
};

// The working state of one import: every frame filed under its key, each
// list in arrival order, and the keys in order of first appearance.
class StackTable
{
public:
    // Files one frame (reading series, modality and echo from its data set).
    void file(const ImageFrame &frame);
    void file(const ImageFrame &frame, const QString &series, const QString &modality,
              const QString &echo);
    // Files the frames of one data set in frame order.
    void file(const std::vector<ImageFrame> &frames);

    bool empty() const { return order_.empty(); }
    std::size_t stackCount() const { return order_.size(); }
    // The frames filed under a key, in arrival order; empty when unknown.
    const std::vector<ImageFrame> &frames(const StackKey &key) const;
    // Keys in order of first appearance.
    const std::vector<StackKey> &arrivalOrder() const { return order_; }
    // Keys sorted by series UID in code-point order (1.2.10 before 1.2.9);
    // stacks of one series keep the order in which their first frames arrived.
    std::vector<StackKey> orderedStacks() const;
    // Removes a stack from the table and hands over its frames.
    std::vector<ImageFrame> take(const StackKey &key);

    // What building the stacks needs of the import request.
    struct BuildContext {
        // Source records of a merged study, by id; empty for a plain study.
        const std::map<QString, StudyRecord> *sources = nullptr;
        // Overrides for stacks without a matched source record that has its own.
        const std::optional<StudyHeaderOverrides> *overrides = nullptr;
    };

    // Builds every stack, in orderedStacks() order, with
    // StudyImport::buildVolume. A stack that fails costs only itself: a notice
    // "<description or series UID> · <message>" is appended to issues and the
    // next stack is built. The table is empty afterwards, so each stack's data
    // sets are released as soon as its volume exists.
    void buildVolumes(const BuildContext &context, std::vector<std::shared_ptr<Volume>> &volumes,
                      QStringList &issues);

private:
    std::unordered_map<StackKey, std::vector<ImageFrame>, StackKeyHash> stacks_;
    std::vector<StackKey> order_;
};

// The source record a stack's series belongs to: the first, in catalogue
// order, whose series table lists the series; null when none does.
const StudyRecord *matchedSourceRecord(const std::vector<StudyRecord> &catalogueOrder,
                                       const QString &series);
