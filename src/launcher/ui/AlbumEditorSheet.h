#pragma once

// The album editor: a window-modal sheet titled "Create Album" or "Edit
// Album" with the name, "Automatically include matching studies", the rule
// fields while that is on, "Cancel" and "Save Album". It edits the launcher
// state's draft album; saving and closing are the state's decisions, and
// every way of closing the sheet ends the state's sheet.

#include <QDialog>
#include <QPointer>

class LauncherFilterFields;
class LauncherState;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class AlbumEditorSheet final : public QDialog
{
    Q_OBJECT

public:
    // Dismisses the open editor, then opens a fresh one over parent while the
    // state's sheet is "Create Album" or "Edit Album"; called whenever the
    // state's sheet changes.
    static void follow(QPointer<AlbumEditorSheet> &sheet, LauncherState &state, QWidget *parent);

    AlbumEditorSheet(LauncherState &state, QWidget *parent);

    // Closes it for the state, which has moved on: the state's sheet is left as it is.
    void dismiss();

    QLineEdit *nameField() const { return name_; }
    QCheckBox *includeMatches() const { return includeMatches_; }
    LauncherFilterFields *rules() const { return rules_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The failure of the last save, hidden until one fails.
    QLabel *errorLabel() const { return error_; }

private:
    void refresh();

    LauncherState &state_;
    QLineEdit *name_ = nullptr;
    QCheckBox *includeMatches_ = nullptr;
    LauncherFilterFields *rules_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *error_ = nullptr;
    bool dismissed_ = false;
};
