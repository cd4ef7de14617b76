#pragma once

// The Presets Manager page's rules: the editor of the custom CT windows (a
// built-in or saved preset as the starting point, its name, width and level,
// saving and deleting through the library) and the pinned colour maps. The
// editor's state lives in the form, so it lasts while the window is open.
//
// Inside the settings window the library asks for nothing (the window is the
// key window). A refusal goes to the form's alert with the fields kept; a
// success reloads the fields from what was stored. Main thread only.

#include "base/LocaleDecimal.h"
#include "pane/CTWindowLibrary.h"
#include "settings/PreferencesForm.h"

#include <QString>

#include <vector>

class PresetsPage
{
public:
    static constexpr const char *windowsTitle = "CT windows";
    static constexpr const char *pinnedTitle = "Pinned LUTs";
    static constexpr const char *presetLabel = "Preset";
    static constexpr const char *nameLabel = "Name";
    static constexpr const char *widthLabel = "Window width";
    static constexpr const char *levelLabel = "Window level";
    static constexpr const char *newPresetTitle = "New custom preset";
    static constexpr const char *saveTitle = "Save Custom Preset";
    static constexpr const char *deleteTitle = "Delete Custom Preset";
    static constexpr int fieldDecimals = 3;

    // Numbers in the given locale; without one, in the default locale at the
    // time of each call. Both must outlive the page.
    PresetsPage(PreferencesForm &form, CTWindowLibrary &library, LocaleDecimal numbers = {});

    // "0 of 3 custom presets".
    QString countText() const;
    // "New custom preset" (the empty text), the seven built-in presets, then
    // the saved ones.
    std::vector<PickerOption> presetOptions() const;

    const PresetEditorState &state() const { return form_.presetEditor(); }
    // A pick in the picker: a preset of that exact name fills the fields;
    // none (the new preset) empties the name and keeps width and level.
    void choosePreset(const QString &preset);
    void setName(const QString &name);
    QString widthText() const;
    QString levelText() const;
    // The field's whole text, strictly; anything else leaves the value (and
    // the field shows it again). True when taken.
    bool commitWidth(const QString &text);
    bool commitLevel(const QString &text);

    // Off with three saved unless a saved preset is picked.
    bool saveEnabled() const;
    // On only while a saved preset is picked (its name in any case).
    bool deleteEnabled() const;
    void save();
    void remove();

    PreferenceBinding<bool> pinned(const QString &palette);

private:
    PreferencesForm &form_;
    CTWindowLibrary &library_;
    LocaleDecimal numbers_;
};
