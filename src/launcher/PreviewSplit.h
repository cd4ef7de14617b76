#pragma once

// Where the series preview goes in the launcher's work area and how wide it
// is: beside the worklist when the room left over by the table's minimum
// width and the 7-point divider is at least 100 points, else below it. The
// wanted width is the user's (kept in the defaults); the shown width is that
// clamped into the room, so a narrow window never overwrites the stored
// value. The divider's drag and its Left/Right adjustment store a new wanted
// width, clamped the same way. Headless.

#include <optional>

class PreviewSplit
{
public:
    static constexpr const char *widthKey = "database.seriesPreviewWidth";
    static constexpr double defaultWidth = 240;
    static constexpr double dividerWidth = 7; // a 1-point line and 3 points of grab space each side
    static constexpr double minimumWidth = 100;
    static constexpr double step = 24;
    static constexpr double stackedFraction = 0.3;
    static constexpr double stackedMaximum = 180;

    struct Layout {
        bool sideBySide = false;
        double room = 0;          // W − minimum table width − divider: the most the preview may take
        double previewWidth = 0;  // beside the table; the full width when stacked
        double previewHeight = 0; // below the table; the full height beside it
    };

    // The stored width as a number the clamps can use: a damaged defaults
    // file may hold NaN or an infinity, which counts as the default.
    static double wanted(std::optional<double> stored);
    static Layout layout(double width, double height, double minimumTableWidth, std::optional<double> stored);

    // A drag on the divider moved by dx points (rightward positive) from its
    // start; the first change of a drag remembers the shown width. Returns
    // the width to store.
    double drag(double shownWidth, double dx, double room);
    void endDrag() { splitStart_.reset(); }
    const std::optional<double> &splitStart() const { return splitStart_; }

    // One step of the divider's adjustment: +1 widens the preview by 24
    // points, −1 narrows it. Returns the width to store.
    static double adjust(double shownWidth, int direction, double room);

private:
    static double clampInto(double width, double room);

    std::optional<double> splitStart_;
};
