/*
 * Builds the workspaces that stand in single grid slots and fills the two rows of a comparison
 * with them. loadComparisonRow pairs a scan's volumes in a scratch workspace, then has
 * makeAssignedPane put a new workspace into each slot of the row. The map assignedPanes is the
 * shared state: it holds these workspaces by slot number, with row 0 starting at slot 0 and row 1
 * at panesPerRow(). hasComparisonScans reads the first slot of each row to tell whether there is a
 * pair to align.
 */
#include "workspace/Workspace.h"

#include "preferences/Palette.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>

// Slot workspaces: a grid slot driven by a workspace of its own that shares
// the window's notes and commands. Comparison rows, MR sequences, planar
// frames and extra grid slots are all made here.

std::vector<ScanChoice> GridRows::scanChoices() const
{
    std::vector<ScanChoice> choices;
    for (const BrowserStudy &study : workspace().studies().browserStudies())
        for (const BrowserAcquisition &acquisition : study.acquisitions)
            if (!acquisition.volumes.empty() || !acquisition.references.empty())
                choices.push_back(ScanChoice{study, acquisition});
    return choices;
}

// Half the grid, and at least 1: 8 panes give 4, 2 give 1, and a single pane still gives 1.
std::int64_t GridRows::panesPerRow() const
{
    const std::int64_t count = preset->paneCount();
    return count < 2 ? 1 : count / 2;
}

// Two rows count as a pair when their first slots hold different volumes and their sources are two
// different, non-empty ids. A slot showing a reference series or the detector view offers no
// volume here.
bool GridRows::hasComparisonScans() const
{
    if (!comparing())
        return false;
    const auto rowVolume = [this](std::int64_t slot) -> std::shared_ptr<Volume> {
        const auto row = assignedPanes->find(int(slot));
        if (row == assignedPanes->end() || !row->second)
            return nullptr;
        const Workspace &workspace = *row->second;
        if (workspace.referenceSeries() || workspace.showsDetectorView())
            return nullptr;
        return workspace.anatomy() ? workspace.anatomy() : workspace.nuclear();
    };
    const std::shared_ptr<Volume> current = rowVolume(0);
    const std::shared_ptr<Volume> prior = rowVolume(panesPerRow());
    if (!current || !prior || current == prior)
        return false;
    const QStringList &sources = rowSources();
    return sources.size() >= 2 && !sources[0].isEmpty() && !sources[1].isEmpty() && sources[0] != sources[1];
}

void GridRows::endComparison()
{
    // Outside a comparison the assigned slots may hold other things, such as the images of a
    // planar study, and stay.
    if (comparing()) {
        assignedPanes.set({});
        activeAssignment.set(std::nullopt);
    }
    comparing.set(false);
    scanOffset.set(std::nullopt);
    markedPanes.set({});
    linkedSelection.set({});
}

std::shared_ptr<Workspace> GridRows::makeAssignedPane(int slot, const std::shared_ptr<Volume> &volume)
{
    auto made = std::make_shared<Workspace>();
    made->marks().patientNotes = workspace().marks().patientNotes;
    made->marks().annotationOwner = &workspace();
    // Before the owner is known, so the cursor written while loading is the
    // slot's own and not the window's.
    if (volume)
        made->showSingleVolume(volume);
    made->primaryOwner = &workspace();
    made->views().synchronized.set(workspace().views().synchronized());
    made->marks().tool.set(workspace().marks().tool());
    made->referenceLines.set(workspace().referenceLines());
    made->oblique.set(workspace().oblique());
    made->didFocus = Workspace::focusReporter(workspace(), slot);
    // The closure watches the owner through a QPointer and does nothing once that is gone. A call
    // while this slot, a pane or the single-pane view fills the grid ends that state; otherwise
    // this slot is maximised, also in place of another slot.
    made->maximizeSlot = [primary = QPointer<Workspace>(&workspace()), slot] {
        if (!primary)
            return;
        primary->rows().activeAssignment.set(slot);
        if (primary->rows().maximizedAssignment() == slot || primary->rows().maximizedPane() || primary->rows().singlePane()) {
            primary->rows().singlePane.set(std::nullopt);
            primary->rows().maximizedPane.set(std::nullopt);
            primary->rows().maximizedAssignment.set(std::nullopt);
        } else {
            primary->rows().maximizedAssignment.set(slot);
        }
    };
    assignedPanes.modify([&](auto &rows) { rows[slot] = made; });
    return made;
}

void GridRows::loadComparisonRow(const std::optional<ScanChoice> &choice, int row)
{
    if (!comparing() || (row != 0 && row != 1))
        return;
    // Read before the offset and the row change: an earlier alignment is renewed, and synchronised
    // views are aligned when this row completes a pair.
    const bool realign = scanOffset().has_value() || (workspace().views().synchronized() && !hasComparisonScans());
    scanOffset.set(std::nullopt);
    rowSources.modify([&](QStringList &sources) {
        while (sources.size() < 2)
            sources.push_back(QString());
        sources[row] = choice ? choice->id() : QString();
    });

    // The pair the scan would show on its own.
    Workspace scratch;
    scratch.volumes.set(choice ? choice->acquisition.volumes : std::vector<std::shared_ptr<Volume>>{});
    scratch.studies().pairVolumes();
    const std::shared_ptr<Volume> rowAnatomy = scratch.anatomy();
    std::shared_ptr<Volume> rowEmission = scratch.nuclear();
    if (!rowEmission) {
        const auto ranked =
            Volume::rankedEmissionVolumes(scratch.volumes(), StationPreferences::current().corrected);
        if (!ranked.empty())
            rowEmission = ranked.front();
    }
    const bool fusable = rowAnatomy && rowEmission && rowEmission->linkAnchor(*rowAnatomy);
    const Vec3 cursor = scratch.views().sliceLocation();

    std::vector<Pane> roles;
    if (preset->paneCount() < 4)
        roles = {fusable ? Pane::fused : rowAnatomy ? Pane::anatomy : Pane::emission};
    else
        roles = {Pane::anatomy, Pane::fused, Pane::emission, Pane::mip};

    const std::int64_t perRow = panesPerRow();
    for (std::int64_t i = 0; i < perRow; ++i) {
        const int slot = int(perRow * row + i);
        // Roles repeat along the row. With 12 panes perRow is 6, so i = 4 and 5 take anatomy and
        // fused again, set to the coronal plane below.
        const Pane listed = roles[std::size_t(i) % roles.size()];
        Pane role = listed;
        // With one kind of volume each pane shows that kind. With two that cannot be linked, the
        // fused pane gets no volumes and may take a reference series further down.
        if (!rowEmission && rowAnatomy)
            role = Pane::anatomy;
        else if (!rowAnatomy && rowEmission)
            role = Pane::emission;

        const std::shared_ptr<Workspace> made = makeAssignedPane(slot, nullptr);
        const bool empty = role == Pane::fused && !fusable;
        made->studies().loadVolumes(empty ? nullptr : rowAnatomy, empty ? nullptr : rowEmission, cursor);
        made->focus(role);
        if (listed == Pane::mip)
            made->views().projectionOverrides.modify([role](auto &overrides) { overrides[role] = true; });
        if (!made->anatomy() && !made->nuclear() && choice && !choice->acquisition.references.empty()) {
            const auto &series = choice->acquisition.references;
            made->showReferenceSeries(series[std::size_t(i) % series.size()], 0);
        }
        if (i >= 4)
            made->views().clinicalPlane.set(Pane::coronal);
        made->views().rotating.set(false);
    }

    if (!realign)
        return;
    // The row left alone is the source, so the newly loaded row takes over its view: loading row 1
    // starts from slot 0. alignScans sets no offset if there is still no pair.
    const auto other = assignedPanes->find(int(perRow * (1 - row)));
    if (other != assignedPanes->end() && other->second) {
        const std::shared_ptr<Workspace> source = other->second;
        alignScans(*source, false);
    }
}
