#include "workspace/Workspace.h"

std::shared_ptr<Workspace> WorkspaceTabs::frozenExportCopy() const
{
    auto copy = std::make_shared<Workspace>();
    // The copy subscribes to the anatomy's corrected image like any
    // workspace; being frozen, it ignores what arrives.
    copy->anatomy.set(workspace().anatomy());
    copy->nuclear.set(workspace().nuclear());
    copy->rows().gridLayout.set(GridLayout::mpr);
    copy->tabs().frozenMAR = workspace().marDisplay();
    copy->tabs().isFrozenExport = true;
    copy->windows.set(workspace().windows());
    copy->alpha.set(workspace().alpha());
    copy->palettes.set(workspace().palettes());
    copy->slabs.set(workspace().slabs());
    copy->tabs().isBatchPreview = isBatchPreview;
    copy->tabs().exportMarks = isBatchPreview ? workspace().marks().measurements() : exportMarks;
    copy->addedFusion.set(workspace().addedFusion());
    copy->clearedFusion.set(workspace().clearedFusion());
    copy->views().rotating.set(false);
    // Oblique contexts record a cleared fusion under axial for all panes.
    if ((isObliqueSession || obliqueExportHost) && workspace().clearedFusion->count(Pane::axial))
        copy->clearedFusion.set(std::set<Pane>(Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()));
    return copy;
}
