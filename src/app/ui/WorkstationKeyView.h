#pragma once

// The workstation screen's invisible key view. While it is in a window it
// watches that window's key presses before any widget sees them (an event
// filter on the window's QWindow) and turns a few of them into mark, slice
// and view commands (WorkstationKeys::decide); everything else passes on. It
// is the one owner of those keys in its window: no shortcut repeats them. It
// is also what the window's menus act through: it is their host while it is
// in the window, and it holds the screen's workspaces, its CT window library
// and its close-study action.
//
// Every reference it keeps is weak: a workspace deleted under it (the study
// closed, a new database folder) makes it pass every key on.

#include "app/StudyFileCommands.h"
#include "app/WorkCommand.h"
#include "app/WorkstationKeys.h"
#include "pane/CTWindowLibrary.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>

class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class Workspace;

class WorkstationKeyView final : public QWidget
{
    Q_OBJECT

public:
    struct Binding {
        // The shown workspace (the export workspace over the oblique tab
        // when there is one), the window's main workspace, the CT windows.
        Workspace *shown = nullptr;
        Workspace *windowWorkspace = nullptr;
        CTWindowLibrary *ctWindows = nullptr;
        std::function<void()> closeStudy;
        // Whether the window's command column can run a study command.
        std::function<bool(WorkCommand)> isProvided;
        // The screen's state of the study commands.
        std::function<StudyFileState()> fileState;
    };

    explicit WorkstationKeyView(QWidget *parent = nullptr);
    ~WorkstationKeyView() override;

    // Replaces what the view acts on; the screen calls it whenever it
    // chooses its shown workspace again.
    void update(Binding binding);

    Workspace *model() const;
    Workspace *windowWorkspace() const;
    CTWindowLibrary *ctWindows() const;
    bool isProvided(WorkCommand command) const;
    StudyFileState fileState() const;
    // Runs a command by title as the menus do: nothing without a model or
    // while a sheet is open over the window.
    bool perform(const QString &title);
    // The screen's close-study action, held weakly: it does nothing once
    // this view is gone.
    std::function<void()> closeAction();

    // The window's QWindow the monitor is installed on, if any.
    QWindow *monitoredWindow() const { return monitored_; }

    // A visible window-modal dialog over the window.
    static bool sheetOpen(const QWidget *window);
    // The field that edits text which the widget is, or lies inside: a line
    // edit (also the one of a spin box or an editable combo box) or a text
    // editor; none for any other widget.
    struct TextField {
        QLineEdit *line = nullptr;
        QTextEdit *rich = nullptr;
        QPlainTextEdit *plain = nullptr;
        explicit operator bool() const { return line || rich || plain; }
    };
    static TextField textField(QWidget *widget);

Q_SIGNALS:
    // The screen's study-command state changed.
    void fileStateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Installs the monitor on the window the view is in now, registering
    // with that window's menus; leaves the previous one.
    void followWindow();
    void leaveWindow();
    bool handleKey(QKeyEvent &event);

    QPointer<Workspace> workspace_;
    QPointer<Workspace> windowWorkspace_;
    QPointer<CTWindowLibrary> ctWindows_;
    std::function<void()> closeStudy_;
    std::function<bool(WorkCommand)> isProvided_;
    std::function<StudyFileState()> fileState_;

    QPointer<QWindow> monitored_;
    QPointer<QWidget> hostWindow_;
};
