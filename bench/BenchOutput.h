#pragma once

// Timings, numbers and files the benchmark commands print or write, the same
// in every locale (fixed decimals come from base/TextFormat.h).

#include <QString>

#include <cstddef>
#include <vector>

class QElapsedTimer;

// The shortest of up to `digits` significant digits, C locale ("0.25", "1e+21").
QString generalText(double value, int digits);

double elapsedSeconds(const QElapsedTimer &timer);
double elapsedMilliseconds(const QElapsedTimer &timer);

// Replaces the file with the bytes; false unless all of them were written.
bool writeWholeFile(const QString &path, const char *data, qint64 size);
// The values as little-endian float32, in their order.
bool writeFloats(const QString &path, const float *values, std::size_t count);

// One "image" line of tarnwell-bench render for a channel's maxima (one per
// pixel, not finite where the ray hit nothing): engine, channel, size,
// workers, seconds, hits, least, most, sum and the maxima's file, which is
// PREFIX.<engine>.<channel>.f32 when `prefix` is given and "-" otherwise.
void printMaximaLine(const char *engine, const char *channel, int width, int height, const QString &workers,
                     double seconds, const std::vector<float> &maxima, const QString &prefix);
