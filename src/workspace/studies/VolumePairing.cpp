/*
 * Pairing and loading are separate steps here. pairVolumes empties both slots, ranks the loaded
 * volumes and searches for an anatomy and an emission volume that overlap in one frame and study;
 * fuseVolume swaps one slot and keeps the other. Both work out a cursor position and end in
 * loadVolumes, which compares the new pair with the shown one by id before writing the slots, so
 * that comparison decides what gets reset. chooseInitialLayout works from the anatomy already
 * shown and spreads MR sequences of its study over several panes, so it does nothing until a
 * volume has been loaded.
 */
#include "workspace/Workspace.h"

#include "pane/CTWindowPreset.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>
#include <array>
#include <map>

// Which anatomy and emission volume a workspace shows, and what a new pair
// resets. Every slot, row and dropped series receives its volumes through
// loadVolumes.

namespace {

const QString separateFrames =
    QStringLiteral("Manual overlay uses stored coordinates. A shared frame of reference is unverified.");
const QString noOverlap = QStringLiteral("The selected volumes do not overlap.");

// The order here is the pane order in chooseInitialLayout. Kinds that are not found leave no gap:
// a study with T1 and FLAIR fills panes 0 and 1.
constexpr std::array<const char *, 4> mrSequenceKinds{"T1", "T2", "FLAIR", "DWI"};

// Compares ids rather than pointers, so another object with the same id counts as unchanged. Two
// empty slots are equal; an empty and a filled one differ.
bool sameVolume(const std::shared_ptr<Volume> &a, const std::shared_ptr<Volume> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->id == b->id;
}

// Volume id → the running number of its acquisition over all browser entries.
std::map<QUuid, std::size_t> acquisitionIndex(const std::vector<BrowserStudy> &studies, std::size_t &count)
{
    std::map<QUuid, std::size_t> index;
    count = 0;
    for (const BrowserStudy &study : studies)
        for (const BrowserAcquisition &acquisition : study.acquisitions) {
            // emplace keeps the first number when a volume is listed under several acquisitions.
            for (const auto &volume : acquisition.volumes)
                if (volume)
                    index.emplace(volume->id, count);
            ++count;
        }
    return index;
}

// With no index, or with both volumes missing from it, nothing tells them apart and they count as
// together. If just one is listed, they count as separate.
bool sameAcquisition(const std::map<QUuid, std::size_t> &index, const Volume &a, const Volume &b)
{
    if (index.empty())
        return true;
    const auto first = index.find(a.id);
    const auto second = index.find(b.id);
    if (first == index.end() || second == index.end())
        return first == index.end() && second == index.end();
    return first->second == second->second;
}

// name stays empty unless a CT preset matches the station's startup choice. A CT without a match
// falls through to the volume's own default window, as does an MR without a percentile window.
VolumeWindow startupWindow(const Volume &volume, const StationConfiguration &station, std::optional<QString> &name)
{
    name.reset();
    if (volume.modality == QLatin1String("CT"))
        for (const CTWindowPreset &preset : CTWindowPreset::standard())
            if (preset.name == station.ctStartup) {
                name = preset.name;
                return VolumeWindow{preset.window.x, preset.window.y};
            }
    if (volume.modality == QLatin1String("MR") && station.mrContrast && volume.percentileWindow)
        return *volume.percentileWindow;
    return volume.defaultWindow;
}

} // namespace

// Strict ordering for the stable sort in pairVolumes: more slices first, then modality by name,
// then for PT the corrected images, then more voxels. A series of 300 slices precedes one of 120
// whatever their modalities; at equal slice counts CT precedes MR. Full ties keep their order in
// the volume list.
bool StudyBrowserState::ranksBefore(const Volume &a, const Volume &b)
{
    if (a.size[2] != b.size[2])
        return a.size[2] > b.size[2];
    if (a.modality != b.modality)
        return a.modality < b.modality;
    if (a.modality == QLatin1String("PT")) {
        // ATTN is decided before SCAT, so a volume with just ATTN ranks ahead of one with just
        // SCAT.
        for (const char *code : {"ATTN", "SCAT"}) {
            const bool first = a.petCorrections.count(QLatin1String(code)) != 0;
            const bool second = b.petCorrections.count(QLatin1String(code)) != 0;
            if (first != second)
                return first;
        }
    }
    return a.voxels.size() > b.voxels.size();
}

void StudyBrowserState::fuseVolume(const std::shared_ptr<Volume> &volume)
{
    if (!volume)
        return;
    const bool emission = volume->isEmission();
    // The slot not being replaced keeps its volume, which may be null; the new volume is then
    // shown alone, centred on itself.
    const std::shared_ptr<Volume> pairAnatomy = emission ? workspace().anatomy() : volume;
    const std::shared_ptr<Volume> pairEmission = emission ? volume : workspace().nuclear();

    pairingNotice.set(QString());
    Vec3 cursor = volume->center();
    if (pairAnatomy && pairEmission) {
        const std::optional<Vec3> overlap = pairAnatomy->overlapCenter(*pairEmission);
        QString notice;
        // Two empty frames would compare equal, so emptiness is tested first and also raises the
        // notice.
        if (pairAnatomy->frame.isEmpty() || pairAnatomy->frame != pairEmission->frame)
            notice = separateFrames;
        if (!overlap)
            notice += (notice.isEmpty() ? QString() : QStringLiteral(" ")) + noOverlap;
        pairingNotice.set(notice);

        // The current position survives if both volumes contain it. Otherwise the cursor goes to
        // the centre of the overlap, or to the anatomy's centre when there is none.
        const Vec3 current = workspace().views().sliceLocation();
        if (pairAnatomy->contains(current) && pairEmission->contains(current))
            cursor = current;
        else if (!overlap)
            cursor = pairAnatomy->center();
        else
            cursor = *overlap;
    }

    // loadVolumes empties this set only when a volume changes. Erasing the focused pane here
    // brings its fusion back even when the same pair is loaded again.
    const Pane focused = workspace().focusedPane();
    if (workspace().clearedFusion->count(focused))
        workspace().clearedFusion.modify([focused](std::set<Pane> &panes) { panes.erase(focused); });
    loadVolumes(pairAnatomy, pairEmission, cursor);
}

void StudyBrowserState::chooseInitialLayout()
{
    const std::shared_ptr<Volume> shown = workspace().anatomy();
    if (!shown)
        return;

    std::vector<std::shared_ptr<Volume>> taken;
    for (const char *kind : mrSequenceKinds) {
        std::shared_ptr<Volume> best;
        for (const auto &candidate : workspace().volumes()) {
            if (!candidate || candidate->modality != QLatin1String("MR") || candidate->study != shown->study ||
                candidate->size[2] < 2 || candidate->mrSeriesKind != QLatin1String(kind))
                continue;
            // The strict comparison keeps the earlier series on a tie: of 24, 30 and 30 slices,
            // the first with 30 is taken.
            if (!best || candidate->size[2] > best->size[2])
                best = candidate;
        }
        if (best)
            taken.push_back(best);
    }
    if (taken.size() < 2)
        return;

    // Four kinds use the quad grid; two or three use a preset of 1 by 2 or 1 by 3.
    workspace().rows().applyPreset(taken.size() == 4 ? PaneGridPreset::quad() : PaneGridPreset{1, std::int64_t(taken.size()), false});
    const bool follow = StationPreferences::current().mrSync;
    const Vec3 center = shown->center();
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const std::shared_ptr<Workspace> made = workspace().rows().makeAssignedPane(int(i), taken[i]);
        // A pane is moved to the shown anatomy's centre only if that point means the same place in
        // its volume, hence the frame test, and lies inside it.
        if (follow && shown->sharesFrame(*taken[i]) && taken[i]->contains(center))
            made->views().sliceLocation.set(center);
    }
    workspace().rows().activeAssignment.set(0);
}

void StudyBrowserState::pairVolumes()
{
    workspace().marks().resetMeasurements();
    if (workspace().rows().assignedPanes->empty())
        workspace().marks().nameCounters.clear();
    // Emptying both slots first makes loadVolumes treat the coming pair as new, even if it is the
    // one shown before. It also keeps fuseVolume, in the fallback below, from combining its volume
    // with an old partner.
    workspace().anatomy.set(nullptr);
    workspace().nuclear.set(nullptr);
    pairingNotice.set(QString());

    const StationConfiguration station = StationPreferences::current();
    std::vector<std::shared_ptr<Volume>> ordered;
    for (const auto &volume : workspace().volumes())
        if (volume)
            ordered.push_back(volume);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return ranksBefore(*a, *b); });
    std::vector<std::shared_ptr<Volume>> anatomical;
    for (const auto &volume : ordered)
        if (!volume->isEmission())
            anatomical.push_back(volume);
    const std::vector<std::shared_ptr<Volume>> emission = Volume::rankedEmissionVolumes(ordered, station.corrected);

    std::size_t acquisitions = 0;
    const std::map<QUuid, std::size_t> index = acquisitionIndex(browserStudies(), acquisitions);
    // With several acquisitions, the first pass accepts pairs from one acquisition and the second
    // drops that condition. With one or none, a single unrestricted pass is enough.
    const std::vector<bool> passes = acquisitions > 1 ? std::vector<bool>{true, false} : std::vector<bool>{false};

    for (const bool oneAcquisition : passes) {
        // Anatomy is the outer loop, so a better ranked anatomy with any acceptable emission
        // volume wins over a lower ranked one, within the same pass.
        for (const auto &a : anatomical) {
            if (a->size[2] <= 1 || a->frame.isEmpty() || a->study.isEmpty())
                continue;
            for (const auto &e : emission) {
                if (!e || e->size[2] <= 1 || e->frame != a->frame || e->study != a->study)
                    continue;
                if (oneAcquisition && !sameAcquisition(index, *a, *e))
                    continue;
                const std::optional<Vec3> overlap = a->overlapCenter(*e);
                if (!overlap)
                    continue;

                const Pane focused = workspace().focusedPane();
                if (workspace().clearedFusion->count(focused))
                    workspace().clearedFusion.modify([focused](std::set<Pane> &panes) { panes.erase(focused); });
                std::shared_ptr<Volume> shown = a;
                // The overlap was computed with the original anatomy, so a thin variant replaces
                // it only if it contains that point and the emission volume links to it too.
                if (const std::shared_ptr<Volume> variant = workspace().tabs().thinSliceCT(a);
                    variant && variant->contains(*overlap) && e->linkAnchor(*variant))
                    shown = variant;
                loadVolumes(shown, e, *overlap);
                return;
            }
        }
    }

    // No pair was found: the best ranked anatomy is shown alone, or the best emission volume when
    // there is no anatomy.
    std::shared_ptr<Volume> first;
    if (!anatomical.empty())
        first = anatomical.front();
    else if (!emission.empty())
        first = emission.front();
    if (!first)
        return;
    const std::shared_ptr<Volume> variant = workspace().tabs().thinSliceCT(first);
    fuseVolume(variant ? variant : first);
}

void StudyBrowserState::loadVolumes(const std::shared_ptr<Volume> &newAnatomy, const std::shared_ptr<Volume> &newNuclear,
                            Vec3 cursor)
{
    // Copies: the arguments may be references to the properties written below.
    const std::shared_ptr<Volume> shownAnatomy = newAnatomy;
    const std::shared_ptr<Volume> shownNuclear = newNuclear;
    // Both comparisons must run before the slots are written below; afterwards they would find no
    // change.
    const bool anatomyChanges = !sameVolume(shownAnatomy, workspace().anatomy());
    const bool nuclearChanges = !sameVolume(shownNuclear, workspace().nuclear());
    const bool changes = anatomyChanges || nuclearChanges;

    if (changes) {
        workspace().marks().resetMeasurements();
        workspace().savedBalances.clear();
        workspace().addedFusion.set({});
        workspace().clearedFusion.set({});
    }
    workspace().anatomy.set(shownAnatomy);
    workspace().nuclear.set(shownNuclear);

    if (changes) {
        const StationConfiguration station = StationPreferences::current();
        workspace().marks().reloadMeasurements(std::nullopt, {});
        // The station's balance is applied only to a complete pair; a single volume leaves alpha
        // as it was.
        if (shownAnatomy && shownNuclear)
            workspace().alpha.set(float(station.balance));
        // Each slot gets its startup window only when its own volume changed, so exchanging the
        // emission volume keeps a window the user set on the anatomy.
        if (shownAnatomy && anatomyChanges) {
            std::optional<QString> name;
            const VolumeWindow window = startupWindow(*shownAnatomy, station, name);
            workspace().setAnatomicalWindow(name, Pane::anatomy, true, window.width, window.level);
        }
        if (shownNuclear && nuclearChanges)
            workspace().applyDefaultEmissionWindow(shownNuclear.get());
    }

    // The cursor is passed on relative to the anatomy when there is one, otherwise to the emission
    // volume. A workspace with a primaryOwner skips this.
    if (!workspace().primaryOwner && (shownAnatomy || shownNuclear))
        workspace().updateSharedCursor(shownAnatomy ? *shownAnatomy : *shownNuclear, cursor);

    // From here on the resets also run for an unchanged pair, so loading it again recentres the
    // views and drops pan, zoom and rotation while its marks and windows stay.
    workspace().views().sliceLocation.set(cursor);
    workspace().marks().annotationDraft.set(std::nullopt);
    workspace().views().clearPanZoom();
    workspace().views().unlinkedRotationOffsets.set({});
    workspace().views().paneLocations.set({});
    workspace().views().cinePane.set(std::nullopt);
    workspace().views().yaw.set(0);
    workspace().views().tilt.set(0);
    workspace().views().dragRotation.set(Quaternion::identity());
    // In an export preview these two also reach the batch plan.
    workspace().views().paneRoll.set({});
    workspace().views().paneFlips.set({});
}
