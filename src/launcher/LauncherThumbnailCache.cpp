/*
 * Holds recently used thumbnail pixel rows in a QCache behind one mutex, and works out the values
 * that go with them: the key, the reduced size and the frame to draw. key() joins path, frame
 * count and modification time into the string that insert() and find() share, so a changed file
 * simply misses. The four static helpers touch no shared state and take no lock.
 */
#include "launcher/LauncherThumbnailCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

LauncherThumbnailCache::LauncherThumbnailCache(QObject *parent) : QObject(parent), cache_(costLimit) {}

LauncherThumbnailCache &LauncherThumbnailCache::shared()
{
    // Allocated once and never deleted, so no destructor runs at program exit while other code may
    // still hold the reference.
    static LauncherThumbnailCache *cache = new LauncherThumbnailCache;
    return *cache;
}

void LauncherThumbnailCache::insert(const QString &key, const LauncherThumbnail &image)
{
    const QMutexLocker lock(&mutex_);
    // QCache takes ownership of the new object. The cost is at least 1 so that an empty image
    // still counts towards the limit.
    cache_.insert(key, new LauncherThumbnail(image), std::max<qsizetype>(image.cost(), 1));
}

std::optional<LauncherThumbnail> LauncherThumbnailCache::find(const QString &key) const
{
    const QMutexLocker lock(&mutex_);
    // A lookup also marks the entry as recently used, so it needs the lock too. The copy is
    // returned while the lock is held, because a later insert may delete the cached object.
    if (const LauncherThumbnail *image = cache_.object(key))
        return *image;
    return std::nullopt;
}

qsizetype LauncherThumbnailCache::count() const
{
    const QMutexLocker lock(&mutex_);
    return cache_.count();
}

qsizetype LauncherThumbnailCache::totalCost() const
{
    const QMutexLocker lock(&mutex_);
    return cache_.totalCost();
}

void LauncherThumbnailCache::clear()
{
    {
        const QMutexLocker lock(&mutex_);
        cache_.clear();
    }
    // Emitted after the lock is released: a directly connected slot that calls find() or insert()
    // would otherwise deadlock on this non-recursive mutex.
    Q_EMIT cleared();
}

QString LauncherThumbnailCache::key(const QString &path, std::int64_t frames, std::optional<double> modified)
{
    const double seconds = modified && std::isfinite(*modified) ? *modified : 0.0;
    // The shortest digits that read back to the same value, never in
    // exponent form (file times are far from where that would matter).
    char text[400];
    // The longest fixed form of a double has well under 400 characters, so the buffer cannot run
    // out and the error code needs no check.
    const auto written = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    QString time = QString::fromLatin1(text, written.ptr - text);
    // A whole number comes out without a point: 12 is written "12" and becomes "12.0".
    if (!time.contains(QLatin1Char('.')))
        time += QStringLiteral(".0");
    return path + QLatin1Char('/') + QString::number(frames) + QLatin1Char('/') + time;
}

std::optional<double> LauncherThumbnailCache::modificationTime(const QString &path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid())
        return std::nullopt;
    // 1 January 2001 UTC in milliseconds since the Unix epoch.
    constexpr qint64 referenceMSecs = 978307200000;
    // 978307201500 ms gives 1.5; a time before 2001 gives a negative number.
    return double(modified.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
}

LauncherThumbnailCache::Size LauncherThumbnailCache::thumbnailSize(int width, int height)
{
    const int longer = std::max(width, height);
    if (longer <= 0)
        return {1, 1};
    // 512 × 256 gives scale 0.25 and 128 × 64. 1000 × 2 gives 0.128 and a height of 0.256, which
    // truncates to 0 and is raised to 1.
    const double scale = std::min(double(maximumSide) / double(longer), 1.0);
    // Truncated, never below one pixel; both products stay within int.
    return {std::max(1, int(double(width) * scale)), std::max(1, int(double(height) * scale))};
}

int LauncherThumbnailCache::thumbnailFrame(std::int64_t frames)
{
    // A zero-based index: 9 frames give 4, 10 give 5, and 1, 0 or a negative count gives 0.
    return int(std::clamp<std::int64_t>(frames / 2, 0, std::numeric_limits<int>::max()));
}
