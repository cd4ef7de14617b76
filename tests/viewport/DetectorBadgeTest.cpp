/*
 * Checks from tables of inputs which texts a detector badge shows for a view, a series and a frame
 * index, and which kind of badge follows from three flags. The series holds nothing but elapsed
 * times, so a frame index picks the time a case is about.
 */
#include "viewport/DetectorBadge.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

ReferenceSeries dynamicSeries(std::vector<std::optional<float>> times)
{
    ReferenceSeries series;
    for (const auto &time : times) {
        ReferenceCapture capture;
        capture.elapsedSeconds = time;
        series.frames.push_back(capture);
    }
    return series;
}

TEST(DetectorBadgeTest, Texts)
{
    // Frames 0 to 3 hold zero, 12.5, no time and infinity, and the cases address them by position.
    // Frame 4 is the first index past the end, which differs from frame 2, a frame that exists
    // without a time.
    const ReferenceSeries series = dynamicSeries({0.0f, 12.5f, std::nullopt,
                                                  std::numeric_limits<float>::infinity()});
    struct Case {
        const char *name;
        Volume::DetectorView view;
        bool withSeries;
        int frame;
        QStringList texts;
    };
    const std::vector<Case> cases{
        {"static without label", {.dynamic = false}, true, 1, {"Planar NM"}},
        {"dynamic without label", {.dynamic = true}, false, 1, {"Dynamic NM"}},
        {"label and time", {.label = "Anterior", .dynamic = true}, true, 1, {"Anterior", "12.50 s"}},
        {"static never shows a time", {.label = "Anterior"}, true, 1, {"Anterior"}},
        {"frame past the end", {.label = "Anterior", .dynamic = true}, true, 4, {"Anterior"}},
        {"negative frame", {.label = "Anterior", .dynamic = true}, true, -1, {"Anterior"}},
        {"frame without time", {.label = "Anterior", .dynamic = true}, true, 2, {"Anterior"}},
        {"infinite time", {.label = "Anterior", .dynamic = true}, true, 3, {"Anterior"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetectorBadge::text(c.view, c.withSeries ? std::optional(series) : std::nullopt, c.frame), c.texts)
            << c.name;
}

TEST(DetectorBadgeTest, KindsOfBadge)
{
    using DetectorBadge::Kind;
    // With all flags set the first one decides. planeControl needs all three off.
    EXPECT_EQ(DetectorBadge::kind(true, true, true), Kind::detector);
    EXPECT_EQ(DetectorBadge::kind(false, false, true), Kind::none);
    EXPECT_EQ(DetectorBadge::kind(false, false, false), Kind::planeControl);
    EXPECT_EQ(DetectorBadge::kind(false, true, true), Kind::exportTarget);
}

} // namespace
