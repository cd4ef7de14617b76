#include "app/LinkMenuState.h"

namespace LinkMenuState {

Menu menu(const Links &links)
{
    Menu result;
    // Synchronised panes all follow one another already; marking is for the rest.
    result.syncWindowsEnabled = !links.synchronized && links.markedPanes >= 2;
    result.showsUnlinkWindows = links.hasLinkedSelection;
    result.scanButtonTitle = QString::fromUtf8(links.hasScanOffset ? unlinkScansTitle : syncScansTitle);
    result.scanButtonEnabled = links.hasComparisonScans;
    result.showsLandmarks = !links.hasScanOffset;
    result.landmarksEnabled = links.hasComparisonScans;
    return result;
}

} // namespace LinkMenuState
