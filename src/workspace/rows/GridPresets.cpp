/*
 * Rebuilds or resizes the pane grid and brings linked panes back into agreement. arrange starts
 * over with the quad preset and the default order, carrying only the slice location across, while
 * applyPreset changes the pane count and fills the slots it uncovers, first with planar frames and
 * then with slot workspaces. Slots 0 to 3 can fall back on this workspace's own layout panes;
 * higher ones show something only through an entry in assignedPanes. With synchronized views
 * applyPreset finishes in resyncLinkedViews, which sends out one pane's view, or one for each row
 * of a comparison.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>

// The pane grid: arranging a layout from scratch, applying a preset from the
// layout picker, the menus, the launcher or an import, and re-broadcasting
// the view afterwards so that linked panes agree again.

namespace {

// The workspace and pane a slot shows: its slot workspace and that one's
// focused pane, else this workspace and the layout's pane at the position.
std::optional<std::pair<Workspace *, Pane>> paneAt(Workspace &primary, int slot)
{
    if (const auto row = primary.rows().assignedPanes->find(slot); row != primary.rows().assignedPanes->end() && row->second)
        return std::pair{row->second.get(), row->second->focusedPane()};
    const std::vector<Pane> panes = primary.rows().layoutPanes();
    if (slot < 0 || std::size_t(slot) >= panes.size())
        return std::nullopt;
    return std::pair{&primary, panes[std::size_t(slot)]};
}

bool canBroadcast(const Workspace &workspace, Pane pane)
{
    // Decides which pane may act as the source of a broadcast outside a comparison; the comparison
    // branch of resyncLinkedViews handles projections itself.
    return !workspace.views().showsProjection(pane) && !workspace.referenceSeries() && workspace.volume(pane);
}

// The stored zoom and pan of a projection pane, set again so that its
// followers take them.
void reapplyZoomAndPan(Workspace &workspace, Pane pane)
{
    // Zoom and pan are stored under the view key, which can differ from the pane, while the
    // setters take the pane. A missing entry stands for zoom 1 and no pan.
    const Pane key = workspace.viewKey(pane);
    const auto zoom = workspace.views().zoom->find(key);
    const auto pan = workspace.views().pan->find(key);
    workspace.views().setZoom(zoom != workspace.views().zoom->end() ? zoom->second : 1.0f, pane);
    workspace.views().setPan(pan != workspace.views().pan->end() ? pan->second : Vec2{}, pane);
}

} // namespace

const std::vector<int> &GridRows::defaultPaneOrder()
{
    // With a largest preset of eight panes this gives 0 to 7. The list is static, so the returned
    // reference stays valid.
    static const std::vector<int> order = [] {
        std::int64_t largest = 0;
        for (const PaneGridPreset &preset : PaneGridPreset::all())
            largest = std::max(largest, preset.paneCount());
        if (PaneGridPreset::all().empty())
            largest = 4;
        std::vector<int> slots(static_cast<std::size_t>(largest));
        for (std::size_t i = 0; i < slots.size(); ++i)
            slots[i] = int(i);
        return slots;
    }();
    return order;
}

void GridRows::arrange(GridLayout layout)
{
    orthogonalRows.set(false);
    endComparison();
    paneOrder.set(GridRows::defaultPaneOrder());
    workspace().clearedFusion.set({});
    workspace().addedFusion.set({});
    workspace().savedBalances.clear();
    workspace().views().projectionOverrides.set({});
    workspace().views().projectionAngles.set({});
    workspace().views().projectionPlaying.set({});
    // Slots beyond the four layout panes keep their workspaces.
    assignedPanes.modify([](auto &rows) { rows.erase(rows.begin(), rows.lower_bound(4)); });
    maximizedAssignment.set(std::nullopt);
    preset.set(PaneGridPreset::quad());

    // Read while the old focus and planes still stand, since the resets below change which pane's
    // location would be returned.
    const Vec3 remembered = workspace().views().sliceLocationFor(workspace().focusedPane());
    workspace().views().clinicalPlane.set(Pane::axial);
    workspace().views().mprPlanes.set({});
    workspace().views().unlinkedRotationOffsets.set({});
    maximizedPane.set(std::nullopt);
    gridLayout.set(layout);
    singlePane.set(std::nullopt);
    // Either choice is a pane of the layout just set, so the focus does not stay on a pane the new
    // grid lacks.
    workspace().focus(layout == GridLayout::clinical ? Pane::fused : Pane::axial);

    workspace().views().sliceLocation.set(remembered);
    std::map<Pane, Vec3> locations;
    // Every pane gets the same location, so whichever one is opened next starts at the place last
    // viewed.
    for (const Pane pane : allCases<Pane>())
        locations[pane] = remembered;
    workspace().views().paneLocations.set(std::move(locations));
}

void GridRows::applyPreset(const PaneGridPreset &chosen)
{
    // A copy: the argument may be this workspace's own preset.
    const PaneGridPreset next = chosen;
    maximizedAssignment.set(std::nullopt);
    maximizedPane.set(std::nullopt);
    singlePane.set(std::nullopt);

    // 1 × 1 only enlarges what has the focus; the grid behind it stays.
    if (next == PaneGridPreset::single()) {
        // An active slot is enlarged by its number; with none active, the focused pane of this
        // workspace is enlarged instead.
        if (activeAssignment())
            maximizedAssignment.set(activeAssignment());
        else
            maximizedPane.set(workspace().focusedPane());
        return;
    }

    if (comparing())
        endComparison();
    // Picking the preset already in place keeps the orthogonal rows. The comparison needs the old
    // preset, so it comes before the new one is written.
    if (next != preset())
        orthogonalRows.set(false);
    preset.set(next);

    // Needs the new preset, which decides the shown slots, and must run before the loop below,
    // which would otherwise put a volume into the slots meant for free frames.
    fillPlanarFrames();

    const std::vector<int> shown = shownPaneOrder();
    for (const int slot : shown) {
        // Slots below 4 can show the layout panes of this workspace, so only those from 4 up need
        // one of their own, and existing entries are left alone.
        if (slot < 4 || assignedPanes->count(slot))
            continue;
        makeAssignedPane(slot, workspace().anatomy() ? workspace().anatomy() : workspace().nuclear());
    }

    std::optional<int> current = activeAssignment();
    if (!current) {
        const std::vector<Pane> panes = layoutPanes();
        if (const auto found = std::find(panes.begin(), panes.end(), workspace().focusedPane()); found != panes.end())
            current = int(found - panes.begin());
    }
    // A smaller grid can hide the slot that receives commands. With the default order, going from
    // 2 by 3 to quad while slot 5 is active leaves 0 to 3 on screen, so slot 0 takes over, either
    // as the active slot or through the focus on its layout pane.
    const bool onScreen = current && std::find(shown.begin(), shown.end(), *current) != shown.end();
    if (!onScreen && !paneOrder->empty()) {
        const int first = paneOrder->front();
        const std::vector<Pane> panes = layoutPanes();
        if (const auto row = assignedPanes->find(first); row != assignedPanes->end() && row->second)
            activeAssignment.set(first);
        else if (first >= 0 && std::size_t(first) < panes.size())
            workspace().focus(panes[std::size_t(first)]);
    }

    if (workspace().views().synchronized() && next.paneCount() > 1)
        resyncLinkedViews();
}

void GridRows::fillPlanarFrames()
{
    Workspace &active = workspace().activeWorkspace();
    if (!active.showsDetectorView() || !active.planarSeries)
        return;
    // A copy, because slot workspaces are created and loaded while its frames are still being
    // handed out.
    const ReferenceSeries series = *active.planarSeries;
    const std::vector<int> shown = shownPaneOrder();

    // Frames already on screen are recognised by the identity of their volume and not shown twice:
    // with four frames and the second on screen, the free ones are 0, 2 and 3.
    std::set<const Volume *> onScreen;
    for (const int slot : shown)
        if (const auto row = assignedPanes->find(slot); row != assignedPanes->end() && row->second)
            if (const auto &emission = row->second->nuclear())
                onScreen.insert(emission.get());
    std::vector<int> free;
    for (std::size_t i = 0; i < series.frames.size(); ++i) {
        const auto &planar = series.frames[i].planarVolume;
        if (planar && !onScreen.count(planar.get()))
            free.push_back(int(i));
    }

    auto nextFrame = free.begin();
    for (const int slot : shown) {
        std::shared_ptr<Workspace> target;
        if (const auto row = assignedPanes->find(slot); row != assignedPanes->end())
            target = row->second;
        // Slots that already show something are kept, so frames go only into empty ones, in
        // display order, until either runs out.
        if (target && (target->anatomy() || target->nuclear() || target->referenceSeries()))
            continue;
        if (nextFrame == free.end())
            break;
        if (!target)
            target = makeAssignedPane(slot, nullptr);
        target->showReferenceSeries(series, *nextFrame++);
    }
}

void GridRows::resyncLinkedViews()
{
    if (comparing()) {
        const std::int64_t perRow = panesPerRow();
        // Each row is synchronized from its own source: the active slot if it lies in that row,
        // else the row's first slot. With four panes a row and slot 6 active, row 0 uses slot 0
        // and row 1 uses slot 6.
        for (const std::int64_t row : {0, 1}) {
            const std::int64_t first = perRow * row;
            int sourceSlot = int(first);
            if (const auto active = activeAssignment(); active && *active >= first && *active < first + perRow)
                sourceSlot = *active;
            const auto found = assignedPanes->find(sourceSlot);
            if (found == assignedPanes->end() || !found->second)
                continue;
            const std::shared_ptr<Workspace> source = found->second;
            const Pane pane = source->focusedPane();
            // For a projection only zoom and pan are sent again, by rewriting the stored values;
            // other panes broadcast their whole view.
            if (source->views().showsProjection(pane))
                reapplyZoomAndPan(*source, pane);
            else
                source->views().broadcastPaneView(pane);
        }
        return;
    }

    Workspace &active = workspace().activeWorkspace();
    // One source is enough here. The active workspace is preferred, and if it cannot broadcast,
    // the first shown slot that can does so; with none, nothing is sent.
    if (canBroadcast(active, active.focusedPane())) {
        active.views().broadcastPaneView(active.focusedPane());
        return;
    }
    for (const int slot : shownPaneOrder()) {
        const auto shown = paneAt(workspace(), slot);
        if (shown && canBroadcast(*shown->first, shown->second)) {
            shown->first->views().broadcastPaneView(shown->second);
            return;
        }
    }
}
