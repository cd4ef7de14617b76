#pragma once

// One page of the settings form: its sections top to bottom, and the building
// blocks that bind a control to the preferences. A page is built once, when
// it is chosen, and is never rebuilt while it shows: on every change of the
// preferences refresh() sets each control from the current record with its
// signals blocked, so that a control the user is dragging stays under the
// pointer. A page with no sections shows an empty form.

#include "settings/PreferencesForm.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsServices.h"
#include "settings/SliderScale.h"
#include "settings/StepperRange.h"

#include <QWidget>

#include <functional>
#include <vector>

class FormSection;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
class StepperControl;
class SwitchToggle;

struct SettingsPageContext {
    PreferencesForm &form;
    const SettingsServices &services;
};

class SettingsPageView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int pageMargin = 20;
    static constexpr int sectionSpacing = 22;
    static constexpr const char *chooseFolderTitle = "Choose Folder\u2026";
    static constexpr int sliderWidth = 220;
    static constexpr int numberFieldWidth = 110;

    SettingsPageView(SettingsPage page, SettingsPageContext context, QWidget *parent = nullptr);

    SettingsPage page() const { return page_; }
    // Every control shows the current record; no control announces it.
    void refresh();

    std::vector<FormSection *> sections() const;
    // Nothing when the page has no section of that title.
    FormSection *section(const QString &title) const;

protected:
    PreferencesForm &form() const { return context_.form; }
    const SettingsServices &services() const { return context_.services; }

    FormSection *addSection(const QString &title);
    // Runs at every refresh, after the controls' own refreshers.
    void onRefresh(std::function<void()> refresher);

    // --- building blocks ------------------------------------------------------
    SwitchToggle *addToggle(FormSection &section, const QString &label, PreferenceBinding<bool> binding);
    // Selects the item of the stored value, or none for any other value.
    QComboBox *addPicker(FormSection &section, const QString &label, PreferenceBinding<QString> binding,
                         std::vector<PickerOption> items);
    // The label is computed again at every refresh ("Cine playback · 15 fps");
    // each end of the range disables its button.
    StepperControl *addStepper(FormSection &section, std::function<QString()> label, StepperRange range,
                               std::function<double()> read, std::function<void(int)> step);
    // The folder (or "Last used folder"), then "Choose Folder…", which hands
    // the chosen folder to choose.
    QWidget *addFolderRow(FormSection &section, std::function<QString()> path,
                          std::function<void(const QString &)> choose);
    // A plain slider over the scale's whole ticks under a label computed again
    // at every refresh ("Center gap · 6 pt"). A stored value off the grid
    // shows at its nearest tick and is not written back.
    QSlider *addSlider(FormSection &section, std::function<QString()> label, SliderScale scale,
                       PreferenceBinding<double> binding);
    // A text field that commits its whole text on Return or when it loses the
    // focus, then shows the stored value again (an ignored entry so returns).
    QLineEdit *addNumberField(FormSection &section, const QString &label, std::function<QString()> text,
                              std::function<void(const QString &)> commit);
    // A label and, at the trailing edge, a value that cannot be edited,
    // computed again at every refresh.
    QLabel *addValueRow(FormSection &section, const QString &label, std::function<QString()> value);
    // A line of small secondary text.
    QLabel *addCaption(FormSection &section, const QString &text);

    // The folder panel, directories only; cancelling does nothing.
    void chooseFolder(const std::function<void(const QString &)> &action);

private:
    SettingsPage page_;
    SettingsPageContext context_;
    QVBoxLayout *sections_;
    std::vector<std::function<void()>> refreshers_;
};
