/*
 * Answers which slots and panes are in view, and changes that by swapping slots, enlarging one, or
 * rebuilding the grid as orthogonal rows. paneOrder holds slot numbers in display order and the
 * preset cuts it to the visible length, while maximizedAssignment, maximizedPane and singlePane
 * override both as long as they are set. showOrthogonalViews takes what it needs from the source
 * workspace first, then resets this shared state, and only then loads the six slot workspaces,
 * because the source may be one of them.
 */
#include "workspace/Workspace.h"

#include "browser/PaneDrag.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>
#include <array>

// What the grid shows: the panes of its layout and the slots in view,
// swapping slots, enlarging a pane or a slot, and the orthogonal rows.

namespace {

// The plane of each column, left to right, the same in both orthogonal rows.
constexpr std::array<Pane, 3> orthogonalColumns{Pane::axial, Pane::sagittal, Pane::coronal};

// Gives the same panes as layoutPanes but takes no account of an oblique session.
std::vector<Pane> gridList(GridLayout layout)
{
    if (layout == GridLayout::mpr)
        return {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    return {Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
}

bool contains(const std::vector<int> &slots, std::int64_t slot)
{
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

bool holds(const std::vector<std::shared_ptr<Volume>> &volumes, const std::shared_ptr<Volume> &volume)
{
    return std::find(volumes.begin(), volumes.end(), volume) != volumes.end();
}

} // namespace

bool GridRows::canRearrangePanes() const
{
    // While a slot or pane is enlarged, the order of the grid behind it is not on screen, so it
    // cannot be rearranged.
    return !workspace().tabs().isObliqueSession && preset->paneCount() > 1 && !maximizedPane() && !singlePane()
        && !maximizedAssignment();
}

bool GridRows::canDropPane(const PaneDrag &drag, std::int64_t slot) const
{
    const std::vector<int> shown = shownPaneOrder();
    // Both slots must be in the shown part of the order, so a swap cannot bring in a slot the
    // preset hides. The session is compared too, since a slot number alone does not tell which
    // grid it came from.
    return canRearrangePanes() && drag.session == workspace().studies().browserSession && drag.paneID != slot
        && contains(shown, drag.paneID) && contains(shown, slot);
}

bool GridRows::dropPane(const PaneDrag &drag, std::int64_t slot)
{
    if (!canDropPane(drag, slot))
        return false;
    // The swap is made on a copy, so the finished order is written once. Both searches succeed
    // because canDropPane found the two slots in the front part of this same list. With order 0 1
    // 2 3, dropping 0 on 2 gives 2 1 0 3.
    std::vector<int> order = paneOrder();
    const auto from = std::find(order.begin(), order.end(), drag.paneID);
    const auto to = std::find(order.begin(), order.end(), slot);
    std::iter_swap(from, to);
    paneOrder.set(std::move(order));
    return true;
}

void GridRows::toggleMaximized(Pane pane)
{
    // A slot workspace leaves enlarging to its owner.
    if (workspace().maximizeSlot) {
        // The local copy keeps the function alive for the whole call, even if the action replaces
        // or clears maximizeSlot.
        const std::function<void()> action = workspace().maximizeSlot;
        action();
        return;
    }
    // enlargedPane covers maximizedPane and singlePane alike, so toggling a pane that is shown
    // alone also leads back to the grid.
    if (enlargedPane() != pane) {
        workspace().focus(pane);
        maximizedPane.set(pane);
        return;
    }
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);
    const std::vector<Pane> panes = gridList(gridLayout());
    // A pane shown alone need not belong to the layout: leaving axial in the clinical layout puts
    // the focus on anatomy, the first pane of the list.
    workspace().focus(std::find(panes.begin(), panes.end(), pane) != panes.end() ? pane : panes.front());
}

void GridRows::showSinglePane(Pane pane)
{
    // The other two fields take precedence over singlePane in visibleSlots and enlargedPane, so a
    // value left in either would hide the pane set here.
    maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(pane);
    workspace().focus(pane);
    workspace().views().mprPlanes.modify([pane](auto &planes) { planes.erase(pane); });
}

namespace {

// The volumes of the acquisition that holds a volume, else all.
std::vector<std::shared_ptr<Volume>> acquisitionOf(const Workspace &workspace, const std::shared_ptr<Volume> &volume)
{
    for (const BrowserStudy &study : workspace.studies().browserStudies())
        for (const BrowserAcquisition &acquisition : study.acquisitions)
            if (holds(acquisition.volumes, volume))
                return acquisition.volumes;
    return workspace.volumes();
}

// The CT of the emission volume's study it links with that has the most slices.
std::shared_ptr<Volume> linkedCT(const std::vector<std::shared_ptr<Volume>> &pool, const Volume &emission)
{
    // The comparison of slice counts is strict, so among equally long CTs the first in the pool
    // stays.
    std::shared_ptr<Volume> best;
    for (const std::shared_ptr<Volume> &candidate : pool)
        if (candidate && candidate->modality == u"CT" && candidate->study == emission.study
            && emission.linkAnchor(*candidate) && (!best || candidate->size[2] > best->size[2]))
            best = candidate;
    return best;
}

// An emission volume already on screen is kept if it fits. Otherwise the first fitting one in the
// ranking is taken, and the station's corrected preference goes into that ranking.
std::shared_ptr<Volume> linkedEmission(const std::vector<std::shared_ptr<Volume>> &pool,
                                       const std::shared_ptr<Volume> &shown, const Volume &anatomy)
{
    const auto fits = [&anatomy](const Volume &emission) {
        return emission.study == anatomy.study && emission.linkAnchor(anatomy).has_value();
    };
    if (shown && fits(*shown))
        return shown;
    for (const std::shared_ptr<Volume> &candidate :
         Volume::rankedEmissionVolumes(pool, StationPreferences::current().corrected))
        if (candidate && fits(*candidate))
            return candidate;
    return nullptr;
}

} // namespace

void GridRows::showOrthogonalViews(Workspace &source)
{
    if (source.showsDetectorView() || source.referenceSeries())
        return;
    // The source may be one of the rows replaced below.
    std::shared_ptr<Workspace> keepSource;
    for (const auto &[slot, row] : assignedPanes())
        if (row.get() == &source)
            keepSource = row;

    const std::shared_ptr<Volume> sourceAnatomy = source.anatomy();
    const std::shared_ptr<Volume> sourceNuclear = source.nuclear();
    const std::shared_ptr<Volume> lead = sourceAnatomy ? sourceAnatomy : sourceNuclear;
    if (!lead)
        return;
    const std::vector<std::shared_ptr<Volume>> pool = acquisitionOf(workspace(), lead);
    // Whichever partner the source lacks is looked for in the lead's acquisition. If no CT links
    // with a lone emission volume, the emission is used without anatomy.
    const std::shared_ptr<Volume> anatomical = sourceAnatomy ? sourceAnatomy : linkedCT(pool, *lead);
    const std::shared_ptr<Volume> emission =
        anatomical ? linkedEmission(pool, sourceNuclear, *anatomical) : sourceNuclear;

    Vec3 cursor = source.views().sliceLocationFor(source.focusedPane());
    // A cursor outside either volume would open slices with nothing in them, so it moves to the
    // centre of their overlap, or of the lead when there is no overlap.
    if ((anatomical && !anatomical->contains(cursor)) || (emission && !emission->contains(cursor))) {
        const auto overlap = anatomical && emission ? anatomical->overlapCenter(*emission) : std::nullopt;
        cursor = overlap ? *overlap : lead->center();
    }
    // Taken now because the loop below may reload the source itself and overwrite its settings.
    const PaneIntensity shownIntensity = source.intensity(source.focusedPane());
    const float sourceAlpha = source.alpha();
    const Palette sourcePalette = source.fusionPalette();

    workspace().tabs().showingExport.set(false);
    workspace().tabs().showingObliqueTab.set(false);
    // Unlike arrange, this reset does not clear assignedPanes itself, so the loop can reuse the
    // slot workspaces still there and creates only the others.
    endComparison();
    paneOrder.set(GridRows::defaultPaneOrder());
    orthogonalRows.set(true);
    preset.set(PaneGridPreset{2, 3, false});
    singlePane.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    maximizedAssignment.set(std::nullopt);
    gridLayout.set(GridLayout::clinical);

    // A blend of 0 or 1 would hide one of the two images in the fused row. A source at 1 therefore
    // gives 0.5, while 0.3 is kept.
    const float rowAlpha = sourceAlpha > 0 && sourceAlpha < 1 ? sourceAlpha : 0.5f;
    for (int slot = 0; slot < 6; ++slot) {
        const auto existing = assignedPanes->find(slot);
        std::shared_ptr<Workspace> row = existing != assignedPanes->end() && existing->second
            ? existing->second
            : makeAssignedPane(slot, nullptr);
        if (!row)
            continue;
        // Slots 0 to 2 form the top row, which shows fused with both volumes, emission alone
        // without anatomy, and anatomy when there is no emission. The column is the remainder:
        // slot 4 is in the bottom row and 4 % 3 = 1, so it is sagittal.
        const bool top = slot < 3;
        Pane pane = Pane::anatomy;
        if (top && emission)
            pane = anatomical ? Pane::fused : Pane::emission;
        const Pane column = orthogonalColumns[std::size_t(slot % 3)];

        row->referenceSeries.set(std::nullopt);
        // Without anatomy the bottom row is given no emission either, so it stays empty instead of
        // repeating the top row.
        row->studies().loadVolumes(anatomical, !top && !anatomical ? nullptr : emission, cursor);
        row->oblique.set(false);
        // A reused slot may still carry adjustments made for its earlier content, so these are
        // wiped before the source's look is applied.
        row->clearedFusion.set({});
        row->addedFusion.set({});
        row->savedBalances.clear();
        row->views().projectionOverrides.set({});
        row->views().planeRotations.set({});
        row->palettes.modify([](PanePalettes &maps) { maps.overrides.clear(); });
        row->focus(pane);
        row->views().clinicalPlane.set(column);
        row->views().mprPlanes.set({{pane, column}});
        row->palettes.modify([sourcePalette](PanePalettes &maps) { maps.standard = sourcePalette; });
        row->alpha.set(rowAlpha);
        // The source's window was set for its own anatomy, so it is not passed to a CT that
        // linkedCT picked. The emission range below follows the same rule.
        if (anatomical == sourceAnatomy) {
            const AnatomicalWindow &window = shownIntensity.anatomicalSetting;
            row->setAnatomicalWindow(window.presetName, pane, true, window.values.x, window.values.y);
        }
        if (emission == sourceNuclear)
            row->setEmissionRange(shownIntensity.emission, pane, true);
    }
    activeAssignment.set(0);
    workspace().updateSharedCursor(anatomical ? *anatomical : *lead, cursor);
}

bool GridRows::showsOrthogonalRows() const
{
    // The orthogonalRows flag stays set while an enlarged pane or another tab covers the grid, so
    // the flag alone does not tell what is on screen.
    return orthogonalRows() && !workspace().tabs().showingObliqueTab() && !workspace().tabs().showingExport() && !maximizedPane() && !singlePane()
        && !maximizedAssignment();
}

// A pane's position in this list is its slot number for slots without a workspace of their own.
std::vector<Pane> GridRows::layoutPanes() const
{
    if (workspace().tabs().isObliqueSession)
        return {Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()};
    if (gridLayout() == GridLayout::mpr)
        return {Pane::axial, Pane::sagittal, Pane::coronal, Pane::mip};
    return {Pane::anatomy, Pane::emission, Pane::fused, Pane::mip};
}

std::vector<int> GridRows::shownPaneOrder() const
{
    // The preset's count is held between zero and the length of the order, so the range stays
    // valid. A 2 by 3 preset shows the first six entries.
    const std::int64_t count = std::max<std::int64_t>(preset->paneCount(), 0);
    const std::vector<int> &order = paneOrder();
    const auto shown = std::min<std::size_t>(order.size(), std::size_t(count));
    return {order.begin(), order.begin() + std::ptrdiff_t(shown)};
}

std::optional<Pane> GridRows::enlargedPane() const
{
    return maximizedPane() ? maximizedPane() : singlePane();
}

std::vector<int> GridRows::visibleSlots() const
{
    // An enlarged slot wins over an enlarged pane. Fused enlarged in the clinical layout gives
    // slot 2; a pane the layout does not contain has no slot, and the full shown order is
    // returned.
    if (maximizedAssignment())
        return {*maximizedAssignment()};
    if (const auto enlarged = enlargedPane()) {
        const std::vector<Pane> panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), *enlarged); found != panes.end())
            return {int(found - panes.begin())};
    }
    return shownPaneOrder();
}
