#pragma once

// The mouse map of the image panes as the user reads it: what each button
// does, the wheel direction and the window/level sensitivity, in the words of
// the settings page. The guide's "Current mouse map" table and the mouse
// settings both show these texts.

#include <QString>

#include <vector>

struct StationConfiguration;

struct MouseMapRow {
    QString label;
    QString value;

    bool operator==(const MouseMapRow &) const = default;
};

// What a mouse button can do, as stored in the four action settings and shown
// by their pickers, the pane input and the guide.
namespace MouseAction {
inline constexpr char pan[] = "Pan";
inline constexpr char zoom[] = "Zoom";
inline constexpr char windowLevel[] = "Window / Level";
inline constexpr char rotate[] = "3D Rotate";
inline constexpr char scrollSlices[] = "Scroll Slices";
inline constexpr char toggleCrosshairs[] = "Toggle Crosshairs";
inline constexpr char contextMenu[] = "Context Menu";
} // namespace MouseAction

// The seven actions in menu order.
const std::vector<QString> &mouseActionTitles();

// "Natural Scroll" or "Standard Radiology".
QString wheelDirectionText(bool natural);
// Two decimals with a full stop whatever the locale, then "×" ("1.00×").
QString sensitivityText(double sensitivity);

// Middle click, right-click drag, side buttons 4 and 5, wheel direction and
// window/level sensitivity, in that order. Action names are shown as stored.
std::vector<MouseMapRow> mouseMapRows(const StationConfiguration &configuration);
