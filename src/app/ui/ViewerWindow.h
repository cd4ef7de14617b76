#pragma once

// A window of the workstation: its menu bar and one study session. Its close
// button closes the study while the workstation screen shows (the window
// stays, on the launcher); Quit and the end of the desktop session close it
// as usual.

#include <QMainWindow>

class CTWindowLibrary;
class FolderChooser;
class StudyDatabase;
class StudySession;
class WorkstationMenus;
class QAction;
class QMenu;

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
        std::function<void()> showUserGuide;
        // Raises every window of the application.
        std::function<void()> bringAllToFront;
        // Asks for the folders the window's studies open; none: nothing is asked.
        std::shared_ptr<FolderChooser> folders;
    };

    ViewerWindow(StudyDatabase &database, CTWindowLibrary &ctWindows, Actions actions, QWidget *parent = nullptr);

    StudySession &session() const { return *session_; }

    // The workstation's part of the menu bar.
    WorkstationMenus &workstationMenus() const { return *menus_; }
    // The application menu ("Tarnwell"): "About", "Settings…", "Quit".
    QMenu *applicationMenu() const { return application_; }
    QMenu *fileMenu() const { return file_; }
    QMenu *editMenu() const { return edit_; }
    QMenu *viewMenu() const { return view_; }
    QMenu *windowMenu() const { return windowMenu_; }
    // Shown only while it has items ("Tarnwell™ Ovira User Manual" comes
    // with the user guide).
    QMenu *helpMenu() const { return help_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void showAbout();
    void followWindowState();

    Actions actions_;
    StudySession *session_ = nullptr;
    WorkstationMenus *menus_ = nullptr;
    QMenu *application_ = nullptr;
    QMenu *file_ = nullptr;
    QMenu *edit_ = nullptr;
    QMenu *view_ = nullptr;
    QAction *fullScreen_ = nullptr;
    QMenu *windowMenu_ = nullptr;
    QMenu *help_ = nullptr;
};
