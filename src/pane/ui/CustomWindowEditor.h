#pragma once

// The small form in which the user types a CT window and, where allowed, a
// name to save it under; in management mode it also picks, edits and deletes
// the saved custom windows. It saves and deletes only through the library and
// hands the chosen window to its owner; the library's refusals show in red
// under the fields and keep the editor open.

#include "pane/CustomWindowEditorModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class CustomWindowEditor : public QWidget
{
public:
    using Apply = std::function<void(Vec2 window, const std::optional<QString> &name)>;

    // cancel may be empty: there is then no "Cancel" button.
    CustomWindowEditor(CTWindowLibrary &library, Vec2 current, bool canSave, bool manage, Apply apply,
                       std::function<void()> cancel = {}, QWidget *parent = nullptr);

    // The editor with saving and management in a window-modal dialog over
    // the parent. Cancel closes it; a successful apply calls `apply`, then
    // closes it. The dialog deletes itself when closed; the library must
    // outlive it.
    static QDialog *presentSheet(QWidget *parent, CTWindowLibrary &library, Vec2 current, Apply apply);

    const CustomWindowEditorModel &model() const { return model_; }

    QComboBox *presetPicker() const { return picker_; }
    QLabel *countLine() const { return count_; }
    QLineEdit *nameField() const { return name_; }
    QLineEdit *widthField() const { return width_; }
    QLineEdit *levelField() const { return level_; }
    QLabel *reservedNote() const { return reserved_; }
    QLabel *errorLine() const { return error_; }
    QPushButton *deleteButton() const { return delete_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QPushButton *primaryButton() const { return primary_; }

private:
    // Shows the model's fields and everything derived from them.
    void buildPicker(QVBoxLayout *column);
    void buildFields(QVBoxLayout *column, bool canSave);
    void showFields();
    void showState();
    void commit();
    void deleteSelected();

    CustomWindowEditorModel model_;
    Apply apply_;
    std::function<void()> cancel_;
    QComboBox *picker_ = nullptr;
    QLabel *count_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *width_ = nullptr;
    QLineEdit *level_ = nullptr;
    QLabel *reserved_ = nullptr;
    QLabel *error_ = nullptr;
    QPushButton *delete_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    QPushButton *primary_ = nullptr;
};
