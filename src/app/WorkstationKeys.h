#pragma once

// The workstation's keys and commands by title, without a window.
//
// Three workspaces take part:
//   shown            the workspace the screen shows (or the export workspace
//                    opened over the oblique tab);
//   windowWorkspace  the window's main workspace (may be absent);
//   active           shown's active workspace, looked up afresh for every key
//                    and command, so a change of the active comparison slot
//                    is followed.
//
// perform runs one command named by its title; titles it does not handle
// itself go to the command columns over the shortcut bus. decide turns a key
// press into what the screen does with it; the key view (app/ui) describes
// the press and the window in the plain records below.

#include <QString>
#include <Qt>

#include <functional>
#include <vector>

class Workspace;

class WorkstationKeys
{
public:
    // Runs the command titled `title` (compared exactly). Unknown titles are
    // posted as (windowWorkspace, title) on WorkstationShortcutBus::shared().
    static void perform(const QString &title, Workspace &shown, Workspace *windowWorkspace,
                        const std::function<void()> &closeStudy);

    // A key press as the window received it (Qt's names: Control is Ctrl).
    struct KeyInput {
        int key = 0;                          // Qt::Key
        Qt::KeyboardModifiers modifiers;      // KeypadModifier is ignored
        bool autoRepeat = false;
    };

    // What the screen knows about the press and its window.
    struct KeyScene {
        bool ownWindow = false;    // the press is for the window the view is in
        bool windowActive = false; // that window is the active one
        bool sheetOpen = false;    // a window-modal dialog is shown over it
        bool modelPresent = false; // the view and its model still exist
        bool textFocus = false;    // the focused widget edits text
        bool hasSelection = false; // model.hasSelection(): marks selected anywhere in the window
        bool dragging = false;     // active has a measurement drag under way
    };

    enum class KeyAction {
        pass,      // not ours: the focused widget gets the key
        selectAll, // select every mark of the focused pane; consumed
        copy,      // consumed when something was copied
        paste,     // consumed when something was pasted
        remove,    // remove the selected marks; consumed
        swallow,   // consumed, nothing done (a repeat of a removal)
        stepUp,    // consumed when the slice moved
        stepDown,
        reset,     // Ctrl+R: the views' orientation, zoom and pan restored; consumed
        cancel,    // "Cancel Tool": end the mark being drawn, else back to the crosshair; consumed
    };

    // Every key press that decide() may take, with its name as the manual
    // and the help texts write it: the one table the window's shortcuts are
    // checked against, so that no key has two owners in a window.
    struct Key {
        QKeyCombination keys;
        const char *name;
    };
    static const std::vector<Key> &keys();

    // Fills what the scene learns from the model (modelPresent, hasSelection
    // over every workspace of the window, dragging in the active one); a
    // model that is gone leaves them false.
    static void readModel(KeyScene &scene, Workspace *workspace);
    static KeyAction decide(const KeyInput &input, const KeyScene &scene);
    // Runs the action on shown's active workspace; whether the key is consumed.
    static bool run(KeyAction action, Workspace &shown);

    // The Edit menu's items over the workspaces of a screen (no text field
    // focused). Undo, Redo and Cut have nothing to act on there.
    enum class EditItem { undo, redo, cut, copy, paste, remove, selectAll };
    static bool canEdit(EditItem item, Workspace &shown);
    // Runs the item when it can act; whether it did.
    static bool edit(EditItem item, Workspace &workspace);
};
