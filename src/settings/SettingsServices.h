#pragma once

// What the settings form works on and with: the preferences and their store,
// the application's catalogue and custom CT windows, the administrator checks
// and the folder panel. All of them outlive every settings window.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class AdministratorGate;
class CTWindowLibrary;
class DesktopOpener;
class FolderChooser;
class LauncherThumbnailCache;
class StationPreferences;
class StudyDatabase;
class UserDefaults;

struct SettingsServices {
    StationPreferences &preferences;
    UserDefaults &defaults;
    StudyDatabase &database;
    CTWindowLibrary &windows;
    AdministratorGate &gate;
    // The synchronous check that asks even while the security setting is off
    // (for switching it on).
    std::function<bool()> forcedAdministratorCheck;
    FolderChooser &folders;
    // The storage page's neighbours; the process's own when not given.
    LauncherThumbnailCache *thumbnails = nullptr;
    DesktopOpener *opener = nullptr;
    // The disk usage of a folder and its period (the real walk every 10
    // seconds when not given).
    std::function<QString(const QString &folder)> diskUsage = {};
    std::optional<std::chrono::milliseconds> usageInterval = {};
};
