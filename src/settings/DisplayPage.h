#pragma once

// The Display page's rules: the startup grid of each modality group, the
// corner overlays and the crosshair and measurement look. Main thread only.

#include "preferences/SettingRange.h"
#include "preferences/StationConfiguration.h"
#include "settings/PreferencesForm.h"
#include "settings/SliderScale.h"

#include <QString>

#include <vector>

class DisplayPage
{
public:
    static constexpr const char *startupLayoutTitle = "Startup layout";
    static constexpr const char *cornerOverlaysTitle = "Corner overlays";
    static constexpr const char *crosshairsTitle = "Crosshairs and measurements";
    static constexpr const char *textSizeLabel = "Text size";
    static constexpr const char *crosshairColorLabel = "Crosshair color";
    // What a group without an entry in the grid table shows.
    static constexpr const char *defaultGridLabel = "2\u00D72";

    static constexpr SliderScale gapScale{OfferedRange::gap.lowest, OfferedRange::gap.highest, OfferedRange::gap.step};
    static constexpr SliderScale strokeScale{OfferedRange::lineWidth.lowest, OfferedRange::lineWidth.highest,
                                              OfferedRange::lineWidth.step};

    // The labels of the 14 offered grids, in menu order.
    static const std::vector<QString> &gridLabels();
    static const std::vector<QString> &textSizes();
    // "Center gap · 6 pt": the gap held within 0…20, its fraction dropped.
    static QString gapLabel(double gap);
    // "Annotation stroke · 0.75 pt".
    static QString strokeLabel(double lineWidth);
    // "Matches accent · Teal", or the name of the saved accent in use.
    static QString crosshairColorText(const StationConfiguration &record);

    explicit DisplayPage(PreferencesForm &form) : form_(form) {}

    // Reads the group's entry ("2×2" when there is none); writes only that
    // one entry.
    PreferenceBinding<QString> grid(const QString &group);

private:
    PreferencesForm &form_;
};
