#pragma once

// What the settings form works on and with: the preferences and their store,
// the application's catalogue and custom CT windows, the administrator checks
// and the folder panel. All of them outlive every settings window.

#include <functional>

class AdministratorGate;
class CTWindowLibrary;
class FolderChooser;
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
};
