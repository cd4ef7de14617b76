#include "workspace/Workspace.h"

std::shared_ptr<Workspace> Workspace::frozenExportCopy() const
{
    auto copy = std::make_shared<Workspace>();
    // The copy subscribes to the anatomy's corrected image like any
    // workspace; being frozen, it ignores what arrives.
    copy->anatomy.set(anatomy());
    copy->nuclear.set(nuclear());
    copy->gridLayout.set(GridLayout::mpr);
    copy->frozenMAR = marDisplay();
    copy->isFrozenExport = true;
    copy->windows.set(windows());
    copy->alpha.set(alpha());
    copy->palettes.set(palettes());
    copy->slabs.set(slabs());
    copy->isBatchPreview = isBatchPreview;
    copy->exportMarks = isBatchPreview ? measurements() : exportMarks;
    copy->addedFusion.set(addedFusion());
    copy->clearedFusion.set(clearedFusion());
    copy->rotating.set(false);
    // Oblique contexts record a cleared fusion under axial for all panes.
    if ((isObliqueSession || obliqueExportHost) && clearedFusion->count(Pane::axial))
        copy->clearedFusion.set(std::set<Pane>(obliquePanes.begin(), obliquePanes.end()));
    return copy;
}
