#pragma once

// The one settings window of the application and the entry point through
// which the rest of the program asks for administrator rights.
//
// Opening it asks for an administrator first while the security setting is
// on; a request made while that check is under way is ignored, a window that
// is already shown is only raised, and a minimised one is replaced by a new
// window once the check grants. A refused check opens nothing and says
// nothing. The window is deleted when it closes, and its form (with all the
// page state and work it started) with it; its frame is kept in the user
// defaults under "Quorrin Preferences".
//
// Editors that can be reached both inside and outside the window (custom CT
// windows, the SUV normalisation picker) skip their own check while it is the
// key window. One controller per process, owned by the application; main
// thread only.

#include "settings/AdministratorGate.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class AdminAuthorization;
class CTWindowLibrary;
class FolderChooser;
class PreferencesView;
class StationPreferences;
class StudyDatabase;
class UserDefaults;

class SettingsWindow final : public QObject, public AdministratorGate
{
    Q_OBJECT

public:
    static constexpr const char *title = "Tarnwell Settings";
    static constexpr const char *frameKey = "Quorrin Preferences";
    static constexpr const char *openReason = "Open workstation settings";
    static constexpr int defaultWidth = 970;
    static constexpr int defaultHeight = 670;
    static constexpr int minimumWidth = 870;
    static constexpr int minimumHeight = 580;

    // Everything must outlive the controller.
    SettingsWindow(AdminAuthorization &administrator, StationPreferences &preferences, UserDefaults &defaults,
                   std::shared_ptr<FolderChooser> folders, QObject *parent = nullptr);
    ~SettingsWindow() override;

    // Opens or raises the window over the catalogue and the custom CT windows
    // (the application's own, which outlive the controller). Returns at once;
    // a window that needs a check opens later.
    void show(StudyDatabase &database, CTWindowLibrary &windows);

    // The window while it exists.
    QWidget *window() const { return window_; }
    PreferencesView *view() const;
    bool opening() const { return opening_; }
    // The window exists and is the active window.
    bool isKeyWindow() const;

    // The synchronous check, for callers that cannot wait.
    bool requireAdministrator() const;
    // The check of the custom CT windows' editor: none while the settings
    // window is key, else requireAdministrator().
    std::function<bool()> presetEditorCheck();

    // AdministratorGate
    bool settingsWindowIsKey() const override { return isKeyWindow(); }
    void requireAdministrator(const QString &reason, QObject *context, std::function<void()> then) override;

private:
    void makeWindow(StudyDatabase &database, CTWindowLibrary &windows);

    AdminAuthorization &administrator_;
    StationPreferences &preferences_;
    UserDefaults &defaults_;
    std::shared_ptr<FolderChooser> folders_;
    QPointer<QWidget> window_;
    bool opening_ = false;
};
