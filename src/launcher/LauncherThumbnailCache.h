#pragma once

// The launcher's series thumbnails in memory: images by key within a total
// cost of 32 MiB (an entry costs its bytes per line times its height), the
// least recently used going first. Safe to use from several threads.
// Clearing it empties it and announces cleared(), on which every visible
// preview card makes its thumbnail again; the settings' storage page offers
// it. One per process.
//
// The model layer holds no QImage: an entry is the image's pixel rows, which
// the preview wraps as an image without copying.

#include "preferences/KeyShortcut.h"

#include <QByteArray>
#include <QCache>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

// 32-bit pixels (0xffRRGGBB, as Qt's RGB32), row by row.
struct LauncherThumbnail {
    int width = 0;
    int height = 0;
    qsizetype bytesPerLine = 0;
    QByteArray pixels; // bytesPerLine × height bytes

    qsizetype cost() const { return bytesPerLine * height; }
};

class LauncherThumbnailCache final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype costLimit = 32 * 1024 * 1024;
    // The name under which the clearing is announced to the program.
    static constexpr const char *clearedNotification = thumbnailCacheClearedNotification;
    // Thumbnails are never larger than this on their longer side.
    static constexpr int maximumSide = 128;

    explicit LauncherThumbnailCache(QObject *parent = nullptr);

    static LauncherThumbnailCache &shared();

    // An image larger than the whole limit is not kept.
    void insert(const QString &key, const LauncherThumbnail &image);
    std::optional<LauncherThumbnail> find(const QString &key) const;
    qsizetype count() const;
    qsizetype totalCost() const;

    // Removes every entry and announces cleared(), also when it was empty.
    void clear();

    // The key of a file's thumbnail: "<path>/<frames>/<modification time>",
    // the time in seconds since 1 January 2001 UTC in its shortest exact
    // decimal form ("0.0" when unknown). A replaced or touched file gets a new
    // key, so a stale entry is never looked up again.
    static QString key(const QString &path, std::int64_t frames, std::optional<double> modified);
    // The file's content-modification time for key(), none when it cannot be read.
    static std::optional<double> modificationTime(const QString &path);

    struct Size {
        int width = 0;
        int height = 0;
        friend bool operator==(const Size &, const Size &) = default;
    };
    // Scaled by min(128 ÷ the longer side, 1), truncated, at least 1 each.
    static Size thumbnailSize(int width, int height);
    // The frame shown for an instance of that many frames: the middle one.
    static int thumbnailFrame(std::int64_t frames);

Q_SIGNALS:
    void cleared();

private:
    mutable QMutex mutex_;
    QCache<QString, LauncherThumbnail> cache_;
};
