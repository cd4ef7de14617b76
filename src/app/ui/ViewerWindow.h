#pragma once

// A window of the workstation: its menu bar and one study session. Its close
// button closes the study while the workstation screen shows (the window
// stays, on the launcher); Quit and the end of the desktop session close it
// as usual.

#include <QMainWindow>

class CTWindowLibrary;
class StudyDatabase;
class StudySession;

class ViewerWindow final : public QMainWindow
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> newWindow;
        std::function<void()> quit;
        // True once the application is quitting: closes are not vetoed.
        std::function<bool()> quitting;
        std::function<void()> showSettings;
    };

    ViewerWindow(StudyDatabase &database, CTWindowLibrary &ctWindows, Actions actions, QWidget *parent = nullptr);

    StudySession &session() const { return *session_; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void showAbout();

    Actions actions_;
    StudySession *session_ = nullptr;
};
