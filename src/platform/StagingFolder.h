#pragma once

// The hidden folder in which an export assembles its result inside the
// folder the user chose, ".quorrin-<UUID>", so that a failure leaves nothing
// there: a staging folder holds patient images, and on a USB stick it would
// leave the building with it. Each carries a mark of this program and of
// its writer, an empty file ".tarnwell-staging-<process mark>", so that the
// staging folder of an export that was killed is found and removed: by the
// next export into the same folder, and at start-up in the folders exports
// used last. A staging folder without the mark (another program's, or an
// older one) is never touched.

#include <QString>
#include <QStringList>

#include <sys/types.h>

class UserDefaults;

class StagingFolder
{
public:
    StagingFolder() = default;
    // Removes the folder with everything in it unless it was moved into place.
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // Makes destination/.quorrin-<id> with mode (destination must exist) and
    // its mark, after removing the stale staging folders of destination.
    // False with errno set when it cannot be made; nothing is left then.
    bool create(const QString &destination, const QString &id, mode_t mode);

    const QString &path() const { return path_; }

    // Takes the mark out before the folder becomes the result itself; the
    // folder is still removed when the object goes, unless kept.
    void unmark();
    // The folder was moved into place (or is gone): it stays.
    void keep() { path_.clear(); }

    // Whether a name in a staging folder is its mark, which is no part of
    // what the export packs.
    static bool isMark(const QString &name);

    // Removes the staging folders of this program in destination whose
    // writers are gone, with the archive each may have left beside it
    // (".quorrin-<UUID>.zip"). Returns how many went.
    static int removeStale(const QString &destination);

    // Remembers a folder an export writes into, among the last few.
    static void rememberDestination(UserDefaults &defaults, const QString &destination);
    // The folders remembered, the latest first.
    static QStringList rememberedDestinations(const UserDefaults &defaults);
    // removeStale in every remembered folder that is still there; the
    // start-up sweep. Returns how many staging folders went.
    static int removeStaleInRemembered(const UserDefaults &defaults);

    // The sentence of an export that cannot write into destination: it
    // names the folder the user chose, never the staging folder.
    static QString writeFailure(const QString &destination, int error);

    // The user-defaults key of the remembered folders (JSON array of paths).
    static constexpr const char *destinationsKey = "export.stagingDestinations";
    static constexpr int rememberedCount = 8;

private:
    QString path_;
    QString mark_;
};
