#pragma once

// Where the import panel opens: the folder the last import was chosen in,
// while it still is a folder, else the home folder. Headless; the launcher
// keeps the folder in the user's defaults.

#include <QString>
#include <QStringList>

#include <optional>

namespace ImportFolder {

// The user-defaults key of the folder of the last import.
inline constexpr char lastFolderKey[] = "launcher.lastImportFolder";

QString startFolder(const std::optional<QString> &last, const QString &home);
// The folder to keep under lastFolderKey: the one that holds the first
// chosen item; empty when nothing was chosen or the item is not absolute.
QString lastFolder(const QStringList &chosen);

} // namespace ImportFolder
