/*
 * Supplies the items of two pickers as static lists, each built on its first call and returned by
 * reference, so later calls share the same strings.
 */
#include "settings/CTMRPage.h"

const std::vector<QString> &CTMRPage::startupWindows()
{
    static const std::vector<QString> windows{QStringLiteral("Soft Tissue"), QStringLiteral("Lung"),
                                              QStringLiteral("Bone"), QStringLiteral("Brain"),
                                              QStringLiteral("DICOM Default")};
    return windows;
}

const std::vector<QString> &CTMRPage::adcColors()
{
    static const std::vector<QString> colors{QStringLiteral("Grayscale"), QStringLiteral("Color LUT")};
    return colors;
}
