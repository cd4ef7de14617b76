#pragma once

// The "Edit Study" sheet: a window-modal dialog over the launcher with the
// header fields of one study, "Cancel" (Escape) and "Save Changes" (Return).
// MetadataEdit decides what is stored; the sheet stores it through the
// catalogue and stays open with the message when a check or the save fails.
// Every way of closing it ends the launcher state's edit.

#include "launcher/StudyMetadataEdit.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

class LauncherState;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class StudyEditSheet final : public QDialog
{
    Q_OBJECT

public:
    // Opens the sheet over parent for the state's edit record when none is
    // open, and closes it when the record goes; called whenever the record changes.
    static void follow(QPointer<StudyEditSheet> &sheet, LauncherState &state, QWidget *parent);

    StudyEditSheet(LauncherState &state, const StudyRecord &record, QWidget *parent);

    // The text field of a key of MetadataEdit, null for Sex.
    QLineEdit *textField(const QString &key) const { return texts_.value(key); }
    QComboBox *sexField() const { return sex_; }
    QDateEdit *scanDateField() const { return scanDate_; }
    QPushButton *useScanDateButton() const { return useScanDate_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }
    // The message of the last failed save, hidden until one fails.
    QLabel *errorLabel() const { return error_; }
    const MetadataEdit &edit() const { return edit_; }

    // "Save Changes".
    void saveChanges();

private:
    QFormLayout *buildForm();
    void showError(const QString &message);

    LauncherState &state_;
    MetadataEdit edit_;
    QHash<QString, QLineEdit *> texts_;
    QComboBox *sex_ = nullptr;
    QDateEdit *scanDate_ = nullptr;
    QPushButton *useScanDate_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QLabel *error_ = nullptr;
};
