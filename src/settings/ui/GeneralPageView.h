#pragma once

// The General page: "Appearance" (theme, accent and the custom colour rows,
// which exist only while the accent is custom), "Security", "Import" and
// "Clinical defaults".

#include "settings/GeneralPage.h"
#include "settings/ui/SettingsPageView.h"

#include <QColorDialog>
#include <QPointer>

class AccentSelector;
class ColorWell;
class QLineEdit;
class QPushButton;

class GeneralPageView final : public SettingsPageView
{
    Q_OBJECT

public:
    static constexpr int colorNameFieldWidth = 220;

    GeneralPageView(SettingsPageContext context, QWidget *parent = nullptr);

    GeneralPage &model() { return model_; }
    AccentSelector *accentSelector() const { return accent_; }
    ColorWell *colorWell() const { return well_; }
    QLineEdit *colorNameField() const { return name_; }
    QPushButton *saveColorButton() const { return save_; }
    // The colour panel while it is open.
    QColorDialog *colorDialog() const { return dialog_; }
    // The rows of "Custom color" and of the colour name.
    QWidget *customColorRow() const { return customColorRow_; }
    QWidget *colorNameRow() const { return colorNameRow_; }

private:
    void buildAppearance();
    void buildSecurity();
    void buildImport();
    void buildClinicalDefaults();
    void pickColor();

    GeneralPage model_;
    AccentSelector *accent_ = nullptr;
    ColorWell *well_ = nullptr;
    QLineEdit *name_ = nullptr;
    QPushButton *save_ = nullptr;
    QWidget *customColorRow_ = nullptr;
    QWidget *colorNameRow_ = nullptr;
    QPointer<QColorDialog> dialog_;
};
