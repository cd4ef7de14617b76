/*
 * A settings page that owns its PresetsPage model by value and keeps raw pointers to the controls
 * of its editor, exposing both through accessors.
 */
#pragma once

// The Presets Manager page: "CT windows" (the custom CT window editor) and
// "Pinned LUTs".

#include "settings/PresetsPage.h"
#include "settings/ui/SettingsPageView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PresetsPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    PresetsPageView(SettingsPageContext context, QWidget *parent = nullptr);

    // The reference points into the page itself, so it is valid only as long as the page lives.
    PresetsPage &model() { return model_; }
    QLabel *countLabel() const { return count_; }
    QComboBox *presetPicker() const { return picker_; }
    QLineEdit *nameField() const { return name_; }
    QLineEdit *widthField() const { return width_; }
    QLineEdit *levelField() const { return level_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *deleteButton() const { return delete_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void showEditor();

    PresetsPage model_;
    // This and the other control pointers are null until assigned, and the accessors return them
    // unchecked.
    QLabel *count_ = nullptr;
    QComboBox *picker_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLineEdit *width_ = nullptr;
    QLineEdit *level_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *delete_ = nullptr;
};
