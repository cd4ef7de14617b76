#pragma once

// The Workstation & Mouse page's rules: the wheel direction, the window/level
// drag sensitivity and the four button actions, which the pane input reads at
// every event and the guide's mouse map shows. Main thread only.

#include "preferences/SettingRange.h"
#include "settings/PreferencesForm.h"
#include "settings/SliderScale.h"

#include <QString>

#include <vector>

class MousePage
{
public:
    static constexpr const char *sectionTitle = "Mouse & trackpad";
    static constexpr const char *wheelLabel = "Wheel direction";

    static constexpr SliderScale sensitivityScale{OfferedRange::sensitivity.lowest, OfferedRange::sensitivity.highest,
                                                   OfferedRange::sensitivity.step};

    // One of the four action pickers: its label and its field.
    struct ActionRow {
        const char *label;
        QString StationConfiguration::*field;
    };
    // "Middle Click / Scroll-Wheel Press", "Right Click Drag", "Button 4",
    // "Button 5".
    static const std::vector<ActionRow> &actionRows();
    // "Standard Radiology" (off) and the natural direction (on), as the
    // guide's mouse map words them.
    static const std::vector<PickerOption> &wheelOptions();
    // "Window / Level sensitivity · 1.00×".
    static QString sensitivityLabel(double sensitivity);

    explicit MousePage(PreferencesForm &form) : form_(form) {}

    // The wheel direction as the value of its picker's item.
    PreferenceBinding<QString> wheel();

private:
    PreferencesForm &form_;
};
