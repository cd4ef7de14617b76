// Acquisition times of the frames of a dynamic NM acquisition.

#include "volume/ReferenceSeries.h"

#include "dicom/Tags.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Milliseconds add up in double: a phase of 65535 frames of long durations
// would lose whole milliseconds in float.
double value(const Dataset &dataset, Tag tag, double fallback)
{
    return dataset.floatValue(tag).value_or(float(fallback));
}

// Start of each phase in milliseconds, including its own delay. Ten frames of 1000 ms with pauses
// of 100 ms advance the sum by 9 × 100 + 10 × 1000 = 10900 before the next phase's delay is added.
std::vector<double> phaseStarts(const std::vector<Dataset> &phases)
{
    std::vector<double> starts;
    starts.reserve(phases.size());
    double running = 0;
    for (const Dataset &phase : phases) {
        running += value(phase, tags::phaseDelay, 0);
        starts.push_back(running);
        const double frames = phase.uint16(tags::numberOfFramesInPhase).value_or(1);
        const double duration = value(phase, tags::actualFrameDuration, 0);
        const double pause = value(phase, tags::pauseBetweenFrames, 0);
        // A phase of n frames has n - 1 pauses; the maximum keeps a count of 0 from subtracting
        // one.
        running += std::max(frames - 1, 0.0) * pause + frames * duration;
    }
    return starts;
}

// The range is checked before the cast, because converting a double beyond float range is
// undefined.
std::optional<float> inSeconds(double milliseconds)
{
    const double result = milliseconds / 1000;
    if (!std::isfinite(result) || std::fabs(result) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(result);
}

} // namespace

// Gives one entry per frame, empty where no duration is known; a count of 0 or less gives an empty
// list.
std::vector<std::optional<float>> ReferenceCapture::frameTimes(const Dataset &dataset, int count)
{
    if (count <= 0)
        return {};
    const std::size_t frames = std::size_t(count);
    const std::vector<std::uint16_t> phaseOfFrame = dataset.uint16s(tags::phaseVector);
    const std::vector<std::uint16_t> sliceOfFrame = dataset.uint16s(tags::timeSliceVector);
    static const std::vector<Dataset> noPhases;
    const auto found = dataset.items.find(tags::phaseInformation);
    const std::vector<Dataset> &phases = found == dataset.items.end() ? noPhases : found->second;
    const std::vector<float> vector = dataset.floats(tags::frameTimeVector);
    const std::vector<double> starts = phaseStarts(phases);

    std::vector<std::optional<float>> times(frames);
    // A Frame Time Vector of matching length takes precedence over the phases. Its entries are
    // increments: 0, 500, 500 become 0, 0.5 and 1 s.
    if (vector.size() == frames) {
        double sum = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            sum += vector[i];
            times[i] = inSeconds(sum);
        }
        return times;
    }

    for (std::size_t i = 0; i < frames; ++i) {
        const Dataset *phase = nullptr;
        std::size_t phaseIndex = 0;
        if (phaseOfFrame.size() == frames) {
            // Phase numbers count from 1. A number without a phase item leaves phase null, and the
            // frame is then timed from 0.
            const int p = int(phaseOfFrame[i]) - 1;
            if (p >= 0 && std::size_t(p) < phases.size()) {
                phase = &phases[std::size_t(p)];
                phaseIndex = std::size_t(p);
            }
        } else if (!phases.empty()) {
            phase = &phases.front();
        }

        // The phase's own duration comes first, then Frame Time, then the data set's Actual Frame
        // Duration.
        std::optional<float> duration;
        if (phase)
            duration = phase->floatValue(tags::actualFrameDuration);
        if (!duration)
            duration = dataset.floatValue(tags::frameTime);
        if (!duration)
            duration = dataset.floatValue(tags::actualFrameDuration);
        if (!duration)
            continue;

        // Time slices count from 1, so slice 3 of a phase starting at 10900 ms, with 2000 ms
        // frames and no pause, begins at 10900 + 2 × 2000 = 14900 ms, or 14.9 s.
        const double k = sliceOfFrame.size() == frames ? double(sliceOfFrame[i]) - 1 : double(i);
        const double start = phase ? starts[phaseIndex] : 0;
        const double pause = phase ? value(*phase, tags::pauseBetweenFrames, 0) : 0;
        times[i] = inSeconds(start + k * (double(*duration) + pause));
    }
    return times;
}
