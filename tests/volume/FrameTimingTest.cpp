/*
 * Checks the start time in seconds that ReferenceCapture gives to the frames of a nuclear medicine
 * image. A Timing describes the elements to write, timingDataset() writes them and reads them
 * back, and expectTimes() compares the result frame by frame. The sources have an order: a frame
 * time vector with one entry per frame, then the phase items, then the frame time, then the
 * duration of the data set. A frame that none of them covers has no time, which differs from time
 * zero.
 */
#include "volume/ReferenceSeries.h"

#include "volume/CaptureFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using capturetest::parsed;
using dicomtest::DatasetBuilder;

// Times are in milliseconds. An unset member leaves its element out of the phase item, which is
// not the same as writing 0. The frame count is written as 16 bits, so it must fit in 0 to 65535.
struct Phase {
    std::optional<int> delay;
    std::optional<int> frames;
    std::optional<int> duration;
    std::optional<int> pause;
};

struct Timing {
    std::string frameTime;        // (0018,1063), none when empty
    std::string frameTimeVector;  // (0018,1065), none when empty
    std::string actualDuration;   // (0018,1242) of the data set, none when empty
    std::vector<std::uint16_t> phaseVector;
    std::vector<std::uint16_t> timeSliceVector;
    std::vector<Phase> phases;
};

// Elements are added in ascending tag order, in the items as well, as a DICOM data set requires; a
// new one belongs at its place in that order. No Number of Frames is written, so the tests pass
// the count themselves.
Dataset timingDataset(const Timing &t)
{
    DatasetBuilder b;
    b.text(0x00080060, "CS", "NM");
    if (!t.frameTime.empty())
        b.text(0x00181063, "DS", t.frameTime);
    if (!t.frameTimeVector.empty())
        b.text(0x00181065, "DS", t.frameTimeVector);
    if (!t.actualDuration.empty())
        b.text(0x00181242, "IS", t.actualDuration);
    if (!t.phaseVector.empty())
        b.us(0x00540030, t.phaseVector);
    if (!t.phases.empty()) {
        std::vector<DatasetBuilder> items;
        for (const Phase &phase : t.phases) {
            DatasetBuilder item;
            if (phase.duration)
                item.text(0x00181242, "IS", std::to_string(*phase.duration));
            if (phase.frames)
                item.us(0x00540033, {std::uint16_t(*phase.frames)});
            if (phase.delay)
                item.text(0x00540036, "IS", std::to_string(*phase.delay));
            if (phase.pause)
                item.text(0x00540038, "IS", std::to_string(*phase.pause));
            items.push_back(item);
        }
        b.sequence(0x00540032, items);
    }
    if (!t.timeSliceVector.empty())
        b.us(0x00540100, t.timeSliceVector);
    return parsed(b);
}

// The ASSERT checks return from this helper only, so the caller's loop goes on with its next case.
// Comparing has_value() first keeps the dereference below from reaching an empty optional.
void expectTimes(const std::vector<std::optional<float>> &times, const std::vector<std::optional<double>> &expected,
                 const char *name)
{
    ASSERT_EQ(times.size(), expected.size()) << name;
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(times[i].has_value(), expected[i].has_value()) << name << " frame " << i;
        if (expected[i])
            EXPECT_FLOAT_EQ(*times[i], float(*expected[i])) << name << " frame " << i;
    }
}

// Two phases: the first starts after 1 s and holds 3 frames of 2 s with 0.1 s
// pauses (ending at 7.2 s); the second starts 0.5 s later with 5 s frames.
const std::vector<Phase> twoPhases = {{1000, 3, 2000, 100}, {500, 2, 5000, std::nullopt}};

// The count decides whether a vector has the right length, and seconds needs one entry per frame,
// with std::nullopt for a frame without a time.
struct TimingCase {
    const char *name;
    Timing timing;
    int count;
    std::vector<std::optional<double>> seconds;
};

TEST(FrameTimingTest, FrameTimesFollowTheVectorThePhasesOrTheFrameTime)
{
    // Time slice s, counted from 1, starts at phase start + (s - 1) × (duration + pause). Phase 1
    // of twoPhases gives 1.0, 3.1 and 5.2 s, phase 2 gives 7.7 and 12.7 s. A phase vector with 4
    // entries for 5 frames is ignored whole, so the last two frames fall back to 1.0 and 3.1 s.
    // For phase 0, time slice 2 gives (2 - 1) × 0.3 = 0.3 s. The first entry of a frame time
    // vector counts as well: 100 and 100 give 0.1 and 0.2 s.
    const TimingCase cases[] = {
        {"frame time vector sums", {.frameTimeVector = "0\\500\\500\\500"}, 4, {0, 0.5, 1.0, 1.5}},
        {"vector of the wrong length falls back to frame time",
         {.frameTime = "250", .frameTimeVector = "0\\500\\500"}, 4, {0, 0.25, 0.5, 0.75}},
        {"vector wins over phases",
         {.frameTimeVector = "100\\100", .phaseVector = {1, 2}, .phases = twoPhases}, 2, {0.1, 0.2}},
        {"phases by phase and time slice vectors",
         {.phaseVector = {1, 1, 1, 2, 2}, .timeSliceVector = {1, 2, 3, 1, 2}, .phases = twoPhases},
         5, {1.0, 3.1, 5.2, 7.7, 12.7}},
        {"phase vector of the wrong length uses the first phase",
         {.phaseVector = {1, 1, 1, 2}, .timeSliceVector = {1, 2, 3, 1, 2}, .phases = twoPhases},
         5, {1.0, 3.1, 5.2, 1.0, 3.1}},
        {"without a time slice vector the frame index counts",
         {.phases = {{2000, 2, 1000, 500}}}, 3, {2.0, 3.5, 5.0}},
        {"phase 0 has no phase item: frame time from zero",
         {.frameTime = "300", .phaseVector = {0, 1}, .timeSliceVector = {2, 2}, .phases = twoPhases},
         2, {0.3, 3.1}},
        {"phase item without duration takes the frame time and keeps its pause",
         {.frameTime = "400", .phases = {{1000, 2, std::nullopt, 100}}}, 2, {1.0, 1.5}},
        {"data set duration when there is no frame time", {.actualDuration = "750"}, 3, {0, 0.75, 1.5}},
        {"phase number beyond the items and no duration anywhere",
         {.phaseVector = {3, 3}, .phases = twoPhases}, 2, {std::nullopt, std::nullopt}},
        {"no timing at all", {}, 3, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const TimingCase &c : cases)
        expectTimes(ReferenceCapture::frameTimes(timingDataset(c.timing), c.count), c.seconds, c.name);
}

TEST(FrameTimingTest, PhaseWithoutFrameCountCountsOneFrame)
{
    // The first phase has no Number of Frames in Phase: one 2 s frame, so the
    // second phase starts at 1 + 2 + 0.5 s.
    Timing timing{.phaseVector = {1, 2}, .timeSliceVector = {1, 1},
                  .phases = {{1000, std::nullopt, 2000, 100}, {500, 2, 5000, std::nullopt}}};
    // The 0.1 s pause lies between frames of one phase and not after its last frame; otherwise the
    // second time would be 3.6 s.
    expectTimes(ReferenceCapture::frameTimes(timingDataset(timing), 2), {1.0, 3.5}, "one frame");
}

TEST(FrameTimingTest, DynamicPlanarFramesDecodedWholeCarryTheirTimes)
{
    capturetest::Image image;
    image.imageType = "ORIGINAL\\PRIMARY\\DYNAMIC";
    image.frames = 3;
    image.acquisition = [](DatasetBuilder &b) { b.text(0x00181065, "DS", "0\\500\\500"); };
    const Dataset dataset = capturetest::imageDataset(image);
    // The last argument asks for the whole series of frames, and with it come the times: the sums
    // of 0, 500 and 500 ms are 0, 0.5 and 1 s.
    const auto all = ReferenceCapture::decode(dataset, true, 0, true);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(all[i].elapsedSeconds) << i;
        EXPECT_FLOAT_EQ(*all[i].elapsedSeconds, 0.5f * float(i));
    }
    // A single frame is never timed.
    EXPECT_FALSE(ReferenceCapture::decode(dataset, true, 2, false).front().elapsedSeconds);
}

} // namespace
