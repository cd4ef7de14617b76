#pragma once

// The application: the catalogue, the custom CT windows and the open windows
// of the process, the theme, and quitting. Made once by main after the
// QApplication.

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class AdminAuthorization;
class AdminAuthorizationBackend;
class ClinicalGuideWindow;
class CTWindowLibrary;
class FolderChooser;
class SettingsWindow;
class StudyDatabase;
class ViewerWindow;

class TarnwellApp final : public QObject
{
    Q_OBJECT

public:
    // The start-up order: font substitutions, the shared preferences, the
    // theme, the CT window library, the catalogue, then the first window.
    // Administrator checks ask polkit unless another backend is given.
    explicit TarnwellApp(std::shared_ptr<AdminAuthorizationBackend> administratorBackend = nullptr);
    ~TarnwellApp() override;

    StudyDatabase &database() const { return *database_; }
    // The administrator checks, for protected actions outside the settings
    // window (anonymising studies asks authenticate itself).
    AdminAuthorization &administrator() const { return *administrator_; }
    CTWindowLibrary &ctWindows() const { return *ctWindows_; }

    // A new window with a fresh study session over the shared objects. Over
    // the first one, an alert tells why the preferences file was not read,
    // when it was not.
    ViewerWindow *newWindow();
    // The panel the windows made from now on ask for a folder to open with.
    void setFolderChooser(std::shared_ptr<FolderChooser> chooser);
    std::vector<ViewerWindow *> windows() const;
    // Raises every window of the application, the active one last.
    void bringAllToFront();
    // The one user-guide window of the process, made on first use: shown,
    // restored when minimised and brought to the front.
    void showUserGuide();
    // Nothing until the guide was first shown.
    ClinicalGuideWindow *userGuide() const { return guide_.get(); }
    // The settings window over the shared catalogue and CT windows: raised
    // when open, else opened after the administrator check.
    void showSettings();
    SettingsWindow &settings() const { return *settings_; }
    // Closes every window without the close-study veto and ends the loop.
    void quit();
    bool quitting() const { return quitting_; }

private:
    void showPreferencesNotice(ViewerWindow *window);

    std::unique_ptr<AdminAuthorization> administrator_;
    // Its window edits the catalogue and the CT windows: it goes first.
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<CTWindowLibrary> ctWindows_;
    std::unique_ptr<StudyDatabase> database_;
    std::shared_ptr<FolderChooser> folders_;
    std::vector<QPointer<ViewerWindow>> windows_;
    std::unique_ptr<ClinicalGuideWindow> guide_;
    bool quitting_ = false;
    bool preferencesNoticeShown_ = false;
};
