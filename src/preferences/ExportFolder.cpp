/*
 * Chooses where an export panel opens and records where the last export went. The short overloads
 * pass in the current station preferences and the standard defaults.
 */
#include "preferences/ExportFolder.h"

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace ExportFolder {

std::optional<QString> start(const StationConfiguration &configuration, const UserDefaults &defaults)
{
    // A configured URL that is not a local file is passed over for the last used folder.
    if (const std::optional<QUrl> configured = configuration.exportURL(); configured && configured->isLocalFile())
        return QDir::cleanPath(configured->toLocalFile());
    const std::optional<QString> last = defaults.string(QString::fromLatin1(lastUsedKey));
    if (!last || last->isEmpty() || !QFileInfo(*last).isDir())
        return std::nullopt;
    return last;
}

std::optional<QString> start()
{
    return start(StationPreferences::current(), UserDefaults::standard());
}

void remember(const QString &folder, UserDefaults &defaults)
{
    // An empty path leaves the folder remembered earlier in place.
    if (!folder.isEmpty())
        defaults.setString(QString::fromLatin1(lastUsedKey), folder);
}

void remember(const QString &folder)
{
    remember(folder, UserDefaults::standard());
}

} // namespace ExportFolder
