#pragma once

// The folder every export panel opens in: the station's export folder when
// one is set, else the folder the last successful export wrote into (the
// settings page calls that "Last used folder"), else the panel's own choice.
// Kept in the user defaults, so that every window, and the program when it
// starts again, opens there too.

#include <QString>

#include <optional>

class UserDefaults;
struct StationConfiguration;

namespace ExportFolder {

inline constexpr const char *lastUsedKey = "export.lastUsedFolder";

// None when neither folder is set, or the last used one is no folder now.
std::optional<QString> start(const StationConfiguration &configuration, const UserDefaults &defaults);
std::optional<QString> start();

// An export finished writing into folder.
void remember(const QString &folder, UserDefaults &defaults);
void remember(const QString &folder);

} // namespace ExportFolder
