/*
 * Turns measured values into text and files that compare exactly between runs and machines. The
 * summary of an image's maxima goes through the number formatting and, when a file is wanted,
 * through the float writer, which puts the bytes in order before handing them to the whole-file
 * writer. A failed file write is reported on stderr but does not suppress the output line.
 */
#include "BenchOutput.h"

#include "BenchCommand.h"

#include "base/TextFormat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

QString generalText(double value, int digits)
{
    char text[64];
    // to_chars ignores the locale and writes no terminating zero, so the length comes from the
    // returned pointer.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return QString::fromLatin1(text, result.ptr - text);
}

double elapsedSeconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double elapsedMilliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

bool writeWholeFile(const QString &path, const char *data, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data, size) == size;
}

bool writeFloats(const QString &path, const float *values, std::size_t count)
{
    // Converted in a copy, so the caller's values keep the machine's byte order.
    std::vector<float> littleEndian(values, values + count);
    for (float &v : littleEndian)
        v = qToLittleEndian(v);
    return writeWholeFile(path, reinterpret_cast<const char *>(littleEndian.data()), qint64(count * sizeof(float)));
}

void printMaximaLine(const char *engine, const char *channel, int width, int height, const QString &workers,
                     double seconds, const std::vector<float> &maxima, const QString &prefix)
{
    std::int64_t hits = 0;
    float least = std::numeric_limits<float>::infinity();
    float most = -std::numeric_limits<float>::infinity();
    double sum = 0;
    for (const float m : maxima) {
        // Skipped values would spoil the sum; they still go to the file.
        if (!std::isfinite(m))
            continue;
        ++hits;
        least = std::min(least, m);
        most = std::max(most, m);
        sum += double(m);
    }
    QString file = QStringLiteral("-");
    if (!prefix.isEmpty()) {
        file = prefix + u'.' + QLatin1String(engine) + u'.' + QLatin1String(channel) + QStringLiteral(".f32");
        if (!writeFloats(file, maxima.data(), maxima.size()))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
    // With no hits, least and most are still infinities, so "-" is printed for them.
    const bool none = hits == 0;
    printLine(QStringList{QStringLiteral("image"), QLatin1String(engine), QLatin1String(channel),
                          QStringLiteral("%1x%2").arg(width).arg(height), workers, formatFixed(seconds, 6),
                          QString::number(hits), none ? QStringLiteral("-") : generalText(least, 9),
                          none ? QStringLiteral("-") : generalText(most, 9), generalText(sum, 17), file}
                  .join(u'\t'));
}
