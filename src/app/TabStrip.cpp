/*
 * Derives the tabs and the selection from a copied state and turns clicks into TabActions calls,
 * without changing that copy. A new selection therefore shows only in a strip built from newer
 * flags.
 */
#include "app/TabStrip.h"

#include <algorithm>
#include <cmath>

std::vector<ViewerTab> TabStrip::tabs() const
{
    std::vector<ViewerTab> result{{QStringLiteral("Main Layout"), false, false}};
    if (state_.hasObliqueTab)
        result.push_back({QStringLiteral("3D MPR"), true, false});
    if (state_.hasExportTab)
        result.push_back({QStringLiteral("Export"), false, true});
    return result;
}

bool TabStrip::isSelected(const ViewerTab &tab) const
{
    if (tab.isExport)
        return state_.showingExport;
    // With both flags set, Export alone is selected.
    return !state_.showingExport && state_.showingObliqueTab == tab.isOblique;
}

void TabStrip::select(const ViewerTab &tab, const TabActions &actions)
{
    // Runs for the Export tab too, so it must come before the flag is set; the other way round it
    // would leave the tab just chosen.
    actions.closeExport(tab.isOblique);
    actions.setShowingExport(tab.isExport);
}

void TabStrip::close(const ViewerTab &tab, const TabActions &actions)
{
    if (tab.isExport) {
        actions.removeExportTab();
        actions.setShowingExport(false);
    } else if (tab.isOblique) {
        actions.closeObliqueSession();
    }
}

TabChromeMetrics tabChromeMetrics(const std::vector<double> &buttonEnds, double band)
{
    TabChromeMetrics metrics;
    // An end of 60 gives 73 and leaves the minimum of 86; an end of 80 gives 93.
    for (const double end : buttonEnds)
        if (std::isfinite(end))
            metrics.leading = std::max(metrics.leading, end + 13);
    if (std::isfinite(band))
        metrics.height = std::max(band, 38.0);
    return metrics;
}
