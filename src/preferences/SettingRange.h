#pragma once

// The numbers the settings offer for the preferences record, in one place:
// the controls of the settings window step within them, and a stored record
// is read within them (a number outside its range, which only an edit of
// the file by hand or another program can have left there, reads as the
// field's default).

struct SettingRange {
    double lowest;
    double highest;
    double step;

    // False for NaN too.
    constexpr bool contains(double value) const { return value >= lowest && value <= highest; }
};

namespace OfferedRange {

inline constexpr SettingRange fps{1, 60, 1};
inline constexpr SettingRange gap{0, 20, 1};
inline constexpr SettingRange lineWidth{0.5, 3, 0.05};
inline constexpr SettingRange sensitivity{0.1, 4, 0.05};
inline constexpr SettingRange balance{0, 1, 0.01};
inline constexpr SettingRange rotationSensitivity{0.1, 4, 0.05};
inline constexpr SettingRange cineStep{0.5, 30, 0.5};
// Each component of an accent colour.
inline constexpr SettingRange colourComponent{0, 1, 0};

} // namespace OfferedRange
