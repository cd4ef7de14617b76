/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print into values a test can
 * compare. probe() and decodedFrame() both go through standardOutput(), which yields nothing
 * unless the tool ends cleanly; meanDifference() then compares two decoded frames. Both tools must
 * be on the search path.
 */
#include "support/MovieTools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstdlib>

namespace movietest {

namespace movietools_detail {

std::optional<QByteArray> standardOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to two minutes. A tool that cannot be started, runs too long, crashes or returns an
    // error code gives nothing.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace movietools_detail

std::optional<Probe> probe(const QString &path)
{
    const auto output = movietools_detail::standardOutput(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_streams", "-show_entries",
         "frame=best_effort_timestamp_time", "-of", "json", path});
    if (!output)
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(*output).object();
    // Output that is not valid JSON parses to an empty object and so ends here too.
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty())
        return std::nullopt;
    const QJsonObject stream = streams.first().toObject();
    Probe probe;
    probe.codec = stream.value(QStringLiteral("codec_name")).toString();
    probe.pixelFormat = stream.value(QStringLiteral("pix_fmt")).toString();
    probe.width = stream.value(QStringLiteral("width")).toInt();
    probe.height = stream.value(QStringLiteral("height")).toInt();
    probe.frameRate = stream.value(QStringLiteral("r_frame_rate")).toString();
    // ffprobe prints this number as a string. A missing one becomes 0, not the −1 of the default.
    probe.frames = stream.value(QStringLiteral("nb_read_frames")).toString().toLongLong();
    probe.duration = stream.value(QStringLiteral("duration")).toString().toDouble();
    probe.colorRange = stream.value(QStringLiteral("color_range")).toString();
    probe.colorSpace = stream.value(QStringLiteral("color_space")).toString();
    probe.bFrames = stream.value(QStringLiteral("has_b_frames")).toInt(-1);
    for (const QJsonValue &frame : root.value(QStringLiteral("frames")).toArray())
        probe.frameTimes.push_back(frame.toObject().value(QStringLiteral("best_effort_timestamp_time")).toString().toDouble());
    return probe;
}

std::optional<std::vector<std::uint8_t>> decodedFrame(const QString &path, int index)
{
    // The index counts from 0, and the comma is escaped because it would otherwise separate
    // filters.
    const auto output = movietools_detail::standardOutput(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // An index past the last frame can leave the output empty although ffmpeg succeeds.
    if (!output || output->isEmpty())
        return std::nullopt;
    return std::vector<std::uint8_t>(output->begin(), output->end());
}

double meanDifference(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    // Infinity fails any upper limit a test sets, so runs of unequal length or without data cannot
    // pass as similar.
    if (a.size() != b.size() || a.empty())
        return INFINITY;
    // For example {10, 20, 30} against {13, 20, 24} gives (3 + 0 + 6)/3 = 3.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

} // namespace movietest
