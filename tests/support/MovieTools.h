#pragma once

// Reads movies the tests write with FFmpeg's own command-line tools: ffprobe
// for the stream's description and ffmpeg for the decoded pixels.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace movietest {

struct Probe {
    QString codec;
    QString pixelFormat;
    int width = 0;
    int height = 0;
    QString frameRate;   // r_frame_rate, "15/1"
    qint64 frames = -1;  // nb_read_frames
    double duration = -1; // of the stream, seconds
    QString colorRange;
    QString colorSpace;
    std::vector<double> frameTimes; // presentation time of each decoded frame
    int bFrames = -1;     // has_b_frames
};

// ffprobe -count_frames of the first video stream; nothing when it fails.
std::optional<Probe> probe(const QString &path);

// Frame `index` decoded by ffmpeg to rgb24, top row first (width × height × 3).
std::optional<std::vector<std::uint8_t>> decodedFrame(const QString &path, int index);

// Mean absolute difference per channel value of two equally long RGB runs.
double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b);

} // namespace movietest
