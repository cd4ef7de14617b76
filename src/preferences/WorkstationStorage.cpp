/*
 * Chooses the folder the station's data goes under: one of two names inside the location Qt
 * reports for generic data.
 */
#include "preferences/WorkstationStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString WorkstationStorage::applicationSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString WorkstationStorage::rootIn(const QString &applicationSupport)
{
    const QDir folder(applicationSupport);
    // Any item of that name counts, a file as well as a folder.
    const QString legacy = folder.filePath(QStringLiteral("Quorrin Viewer"));
    if (QFileInfo::exists(legacy))
        return legacy;
    return folder.filePath(QStringLiteral("Tarnwell"));
}

QString WorkstationStorage::root()
{
    // A folder that appears or vanishes later changes the answer only at the next start.
    static const QString computed = rootIn(applicationSupportFolder());
    return computed;
}
