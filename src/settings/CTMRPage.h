#pragma once

// The CT & MR page: its texts and the items of its pickers. Every control
// binds one field through the form; the open studies follow the startup
// window, MR auto-contrast and the ADC colouring at once.

#include <QString>

#include <vector>

struct CTMRPage {
    static constexpr const char *ctTitle = "CT";
    static constexpr const char *mrTitle = "MR";
    static constexpr const char *thinSlicesLabel = "Prefer thin slices (\u2264 1.5 mm) for MPR";
    static constexpr const char *startupWindowLabel = "Startup window";
    static constexpr const char *comparisonGridLabel = "Auto-load multi-sequence comparison grid";
    static constexpr const char *autoContrastLabel = "Auto-contrast on load (2nd\u201398th percentile)";
    static constexpr const char *syncLabel = "Auto-sync multi-sequence slice position";
    static constexpr const char *adcLabel = "ADC map colormap";

    // "Soft Tissue", "Lung", "Bone", "Brain", "DICOM Default".
    static const std::vector<QString> &startupWindows();
    // "Grayscale", "Color LUT".
    static const std::vector<QString> &adcColors();
};
