#include "launcher/LauncherThumbnailCache.h"

#include <algorithm>

LauncherThumbnailCache::LauncherThumbnailCache(QObject *parent) : QObject(parent), cache_(costLimit) {}

LauncherThumbnailCache &LauncherThumbnailCache::shared()
{
    static LauncherThumbnailCache *cache = new LauncherThumbnailCache;
    return *cache;
}

void LauncherThumbnailCache::insert(const QString &key, const QByteArray &image)
{
    cache_.insert(key, new QByteArray(image), std::max<qsizetype>(image.size(), 1));
}

std::optional<QByteArray> LauncherThumbnailCache::find(const QString &key) const
{
    if (const QByteArray *image = cache_.object(key))
        return *image;
    return std::nullopt;
}

void LauncherThumbnailCache::clear()
{
    cache_.clear();
    Q_EMIT cleared();
}
