#pragma once

// The General page's rules: the look of the program (theme and accent, with
// the custom colour and its saved names), the security switch, and the texts
// and ranges of its other controls, which bind through the form's building
// blocks. Main thread only.

#include "preferences/SettingRange.h"
#include "preferences/StationConfiguration.h"
#include "settings/StepperRange.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class PreferencesForm;

class GeneralPage
{
public:
    static constexpr const char *appearanceTitle = "Appearance";
    static constexpr const char *securityTitle = "Security";
    static constexpr const char *importTitle = "Import";
    static constexpr const char *clinicalDefaultsTitle = "Clinical defaults";

    static constexpr const char *themeLabel = "Theme";
    static constexpr const char *accentLabel = "Accent color";
    static constexpr const char *customColorLabel = "Custom color";
    static constexpr const char *colorNameLabel = "Color name";
    static constexpr const char *saveColorTitle = "Save Color";
    static constexpr const char *securityLabel =
        "Require Administrator Authentication to Modify Preferences or Anonymize Studies";
    static constexpr const char *archivesLabel = "Automatically Unzip & Import Compressed Archives";
    static constexpr const char *launchLabel = "On launch";
    static constexpr const char *sortLabel = "Sort launcher by patient name";
    static constexpr const char *lengthLabel = "Length";

    static constexpr StepperRange fpsRange{OfferedRange::fps.lowest, OfferedRange::fps.highest, OfferedRange::fps.step};

    static const std::vector<QString> &themes();
    static const std::vector<QString> &launchChoices();
    static const std::vector<QString> &lengthUnits();
    // "Cine playback · 15 fps".
    static QString cineLabel(std::int64_t fps);

    // forcedAdministratorCheck asks for administrator rights even while the
    // security setting is off. The form must outlive the page.
    GeneralPage(PreferencesForm &form, std::function<bool()> forcedAdministratorCheck);

    // The custom colour rows exist only while the accent is custom.
    bool showsCustomColor() const;
    // The colour of the effective accent, which the colour well shows.
    AccentRGB customAccentColor() const;
    // Writes the selected saved accent's colour, else customAccentRGB; the
    // accent choice stays. A colour with a component that is not finite or
    // outside 0…1 is ignored (false).
    bool setCustomAccentColor(const AccentRGB &rgb);

    bool canSaveAccentName() const;
    // Saves the current colour under the typed name (trimmed), selects it and
    // empties the name.
    void saveAccentName();

    // On only after an administrator grants it; off at once. Answers the
    // value now stored.
    bool setSecurity(bool on);

    // One step of the cine stepper, kept within 1…60.
    void stepFPS(int steps);

private:
    PreferencesForm &form_;
    std::function<bool()> forcedAdministratorCheck_;
};
