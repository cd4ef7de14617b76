#pragma once

// The launcher's thumbnails in memory: encoded images by key, within a total
// cost of 32 MiB (the cost of an entry is its size in bytes), the least
// recently used going first. Clearing it empties it and announces cleared(),
// on which the launcher's thumbnails load their images again; the settings'
// storage page offers it. One per process; main thread only.

#include "preferences/KeyShortcut.h"

#include <QByteArray>
#include <QCache>
#include <QObject>
#include <QString>

#include <optional>

class LauncherThumbnailCache final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype costLimit = 32 * 1024 * 1024;
    // The name under which the clearing is announced to the program.
    static constexpr const char *clearedNotification = thumbnailCacheClearedNotification;

    explicit LauncherThumbnailCache(QObject *parent = nullptr);

    static LauncherThumbnailCache &shared();

    // An image larger than the whole limit is not kept.
    void insert(const QString &key, const QByteArray &image);
    std::optional<QByteArray> find(const QString &key) const;
    qsizetype count() const { return cache_.count(); }
    qsizetype totalCost() const { return cache_.totalCost(); }

    // Removes every entry and announces cleared(), also when it was empty.
    void clear();

Q_SIGNALS:
    void cleared();

private:
    QCache<QString, QByteArray> cache_;
};
