#pragma once

// How commands chosen from the menu bar or the keyboard reach the command
// columns: the window's menus post the command's title (or "Custom Grid" or
// "Comparative Options") with the window's primary workspace, and every
// command column on screen, in every window, hears it and decides by the
// workspace and by its own sections whether it is meant.

#include "preferences/KeyShortcut.h"

#include <QObject>
#include <QString>

class Workspace;
// Only the pointer's identity is carried; the type is never looked into here.
Q_DECLARE_OPAQUE_POINTER(Workspace *)

// The name of the notification; the key of the command's text in it is
// workstationShortcutCommandKey.
inline constexpr const char *workstationShortcutName = workstationShortcutNotification;

class WorkstationShortcutBus final : public QObject
{
    Q_OBJECT

public:
    // The process's one bus; lives on the main thread.
    static WorkstationShortcutBus &shared();

    // Tells every command column; windowWorkspace is the posting window's
    // primary workspace.
    void post(Workspace *windowWorkspace, const QString &command);

Q_SIGNALS:
    void shortcut(Workspace *windowWorkspace, const QString &command);

private:
    WorkstationShortcutBus() = default;
};
