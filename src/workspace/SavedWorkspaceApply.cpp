/*
 * Rebuilds a window's workspaces from a saved pane tree in two stages. applySavedPane walks the
 * tree recursively, fills each workspace with volumes, series, rotations and tabs, and appends a
 * workspace and saved-pane pair to a shared list. It leaves the display state alone;
 * applyViewState sets that for one workspace from a ViewState, so the whole tree can stand before
 * any view is applied. Keys are resolved through the volume and series tables passed down the
 * recursion, and a key with no entry yields an empty result instead of an error. The helpers
 * decide which display values are usable, and an unusable one leaves the current setting in place.
 */
#include "workspace/Workspace.h"

#include "volume/Volume.h"

#include <algorithm>
#include <cmath>

// Laying a saved pane tree onto a window: the volumes, series, rotations and
// tabs of every workspace, then, separately, the display state of each.

namespace {

// An absent key and a key missing from the table both give null, so callers cannot tell "nothing
// was shown" from "no longer loaded".
std::shared_ptr<Volume> lookUp(const Workspace::StackTable &volumes, const std::optional<Workspace::StackKey> &key)
{
    if (!key)
        return nullptr;
    const auto found = volumes.find(*key);
    return found != volumes.end() ? found->second : nullptr;
}

std::optional<ReferenceSeries> lookUp(const Workspace::SeriesTable &references, const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    const auto found = references.find(*id);
    if (found == references.end())
        return std::nullopt;
    return found->second;
}

// A tab with a plan of its own keeps its own notes but files its marks where
// the window does. The store is part of the notes object, so the tab's store
// is pointed at the same database folder and error report.
void shareAnnotationStore(PatientNotes &target, const PatientNotes &source)
{
    target.annotationFiles.databaseFolder = source.annotationFiles.databaseFolder;
    target.annotationFiles.reportError = source.annotationFiles.reportError;
}

// --- Which saved display values a workspace can hold -------------------------------

bool finite(float value)
{
    return std::isfinite(value);
}
// Kept beside the float overload so a double is tested at its own width: 1e300 is finite here but
// does not fit a float.
bool finite(double value)
{
    return std::isfinite(value);
}
bool finite(Vec2 value)
{
    return finite(value.x) && finite(value.y);
}
bool finite(Vec3 value)
{
    return finite(value.x) && finite(value.y) && finite(value.z);
}
bool finite(const SlabSettings &slab)
{
    return finite(slab.thickness);
}
bool finite(const PaneIntensity &intensity)
{
    return finite(intensity.anatomicalSetting.values) && finite(intensity.emission.lower) &&
           finite(intensity.emission.upper);
}
// One bad entry rejects the whole table, while an empty table passes and so can clear the current
// one. The overloads for the value types must be declared above this template, since a plain float
// is not found by a later lookup.
template <typename T>
bool finite(const std::map<Pane, T> &table)
{
    return std::all_of(table.begin(), table.end(), [](const auto &entry) { return finite(entry.second); });
}

bool isOfferedPreset(const PaneGridPreset &preset)
{
    const auto &offered = PaneGridPreset::all();
    return std::find(offered.begin(), offered.end(), preset) != offered.end();
}

// Takes the order by value because it sorts it. Comparing the sorted lists catches duplicates,
// gaps and wrong lengths alike: against a default of 0, 1, 2 the order 2, 0, 1 passes, while 0, 0,
// 2 fails.
bool isPermutationOfDefault(std::vector<int> order)
{
    std::vector<int> expected = GridRows::defaultPaneOrder();
    std::sort(order.begin(), order.end());
    std::sort(expected.begin(), expected.end());
    return order == expected;
}

// Writes a published property when the saved value can be held.
template <typename P, typename T>
void assignIf(bool holdable, P &property, const T &value)
{
    if (holdable)
        property.set(value);
}

} // namespace

// Pairs are collected parent first, then assigned panes by slot, then tabs by name, each with its
// own subtree. They hold plain pointers, so the saved tree and the workspaces must outlive the
// list.
void Workspace::applySavedPane(const SavedPane &pane, const StackTable &volumes, const SeriesTable &references,
                               const std::shared_ptr<BatchPreferences> &batchPreferences, SavedPairs &collected,
                               Workspace &workspace)
{
    Workspace &w = workspace;
    // Panes and tabs from an earlier state are dropped first; a slot or tab that the saved pane
    // lacks would otherwise survive the restore.
    w.rows().assignedPanes.set({});
    w.tabs().obliqueTab.set(nullptr);
    w.tabs().exportTab.set(nullptr);
    w.tabs().exportOverOblique.set(nullptr);

    w.anatomy.set(lookUp(volumes, pane.anatomy));
    w.nuclear.set(lookUp(volumes, pane.nuclear));
    w.tabs().obliqueFusionCandidate = lookUp(volumes, pane.fusionCandidate);
    w.referenceSeries.set(lookUp(references, pane.reference));
    w.planarSeries = lookUp(references, pane.planar);
    w.referenceFrame.set(pane.frame);
    w.views().dragRotation.set(pane.rotation);
    w.views().planeRotations.set(pane.rotations);
    w.views().unlinkedRotationOffsets.set(pane.offsets);
    w.views().sharedCursor.set(pane.cursor);
    // A dynamic series is also shown through showReferenceSeries, which is given the saved frame;
    // for other series the values set above are enough.
    if (w.referenceSeries() && w.referenceSeries()->isDynamic())
        w.showReferenceSeries(*w.referenceSeries(), pane.frame);
    // A saved plan is restored only where the workspace already has a plan object; otherwise it is
    // skipped. The preferences object is the one handed to every level of the recursion.
    if (pane.batch && w.tabs().batchPlan) {
        w.tabs().batchPlan->restore(*pane.batch);
        w.tabs().batchPlan->preferences = batchPreferences;
    }
    if (const std::shared_ptr<Volume> source = lookUp(volumes, pane.marLink))
        w.linkMetalReduction(source);
    collected.emplace_back(&w, &pane);

    for (const auto &[slot, child] : pane.assigned) {
        const std::shared_ptr<Workspace> made = w.rows().makeAssignedPane(slot, nullptr);
        applySavedPane(child, volumes, references, batchPreferences, collected, *made);
    }
    // Set after the loop, so the panes these slots refer to have already been made.
    w.rows().activeAssignment.set(pane.active);
    w.rows().maximizedAssignment.set(pane.maximized);

    for (const auto &[name, child] : pane.tabs) {
        const bool oblique = name == QLatin1String("mpr");
        const bool exporting = name == QLatin1String("export");
        const bool overOblique = name == QLatin1String("obliqueExport");
        // A tab this program does not make is dropped with its subtree.
        if (!oblique && !exporting && !overOblique)
            continue;
        auto tab = std::make_shared<Workspace>();
        // The notes are settled before the recursion below, because the tab's own tabs take their
        // notes or store settings from it in turn. Without a saved plan the tab shares the
        // parent's notes object itself.
        if (child.batch) {
            if (tab->marks().patientNotes && w.marks().patientNotes)
                shareAnnotationStore(*tab->marks().patientNotes, *w.marks().patientNotes);
        } else {
            tab->marks().patientNotes = w.marks().patientNotes;
        }
        // Role flags are set before the tab is published through its property, so whoever reacts
        // to the change sees a tab that knows its kind.
        if (oblique) {
            tab->tabs().isObliqueSession = true;
            w.tabs().obliqueTab.set(tab);
        } else if (exporting) {
            tab->tabs().isBatchPreview = true;
            w.tabs().exportTab.set(tab);
        } else {
            tab->tabs().isBatchPreview = true;
            // A plain pointer back to the parent, which must therefore outlive this tab's use of
            // it.
            tab->tabs().obliqueExportHost = &w;
            w.tabs().exportOverOblique.set(tab);
        }
        applySavedPane(child, volumes, references, batchPreferences, collected, *tab);
    }

    // Any text other than these two, "main" included, turns both flags off. "export" gives false
    // here and true on the next line.
    w.tabs().showingObliqueTab.set(pane.activeTab == QLatin1String("mpr"));
    w.tabs().showingExport.set(pane.activeTab == QLatin1String("export"));
}

// Every check stands alone: a NaN in one zoom entry keeps the current zoom table but does not stop
// the pan or the windows from being applied. Flags, enumerations, pane sets and palettes are set
// without a check.
void Workspace::applyViewState(const ViewState &v)
{
    assignIf(isOfferedPreset(v.preset), rows().preset, v.preset);
    rows().gridLayout.set(v.gridLayout);
    assignIf(isPermutationOfDefault(v.paneOrder), rows().paneOrder, v.paneOrder);
    rows().singlePane.set(v.singlePane);
    rows().maximizedPane.set(v.maximizedPane);
    focusedPane.set(v.focusedPane);
    views().clinicalPlane.set(v.clinicalPlane);
    rows().orthogonalRows.set(v.orthogonalRows);
    rows().comparing.set(v.comparing);
    oblique.set(v.oblique);
    viewportTextVisible.set(v.viewportTextVisible);
    referenceLines.set(v.referenceLines);
    views().synchronized.set(v.synchronized);
    // Exactly two sources are accepted; a list of any other length, even an empty one, leaves the
    // current sources.
    assignIf(v.rowSources.size() == 2, rows().rowSources, v.rowSources);
    // The scale maps head–foot positions between the rows; 0 would fold the
    // prior row onto one plane.
    if (finite(v.scanScale) && v.scanScale != 0)
        rows().scanScale = v.scanScale;
    rows().scanAlignment.set(v.scanAlignment);
    // No saved offset is a valid value and clears the current one. The test for absence comes
    // first, so an empty optional is never dereferenced.
    assignIf(!v.scanOffset || finite(*v.scanOffset), rows().scanOffset, v.scanOffset);
    rows().markedPanes.set(v.markedPanes);
    rows().linkedSelection.set(v.linkedSelection);
    assignIf(finite(v.paneLocations), views().paneLocations, v.paneLocations);
    assignIf(finite(v.sliceLocation), views().sliceLocation, v.sliceLocation);
    views().mprPlanes.set(v.mprPlanes);
    assignIf(finite(v.zoom), views().zoom, v.zoom);
    assignIf(finite(v.paneRoll), views().paneRoll, v.paneRoll);
    assignIf(finite(v.projectionAngles), views().projectionAngles, v.projectionAngles);
    assignIf(finite(v.pan), views().pan, v.pan);
    assignIf(finite(v.paneFlips), views().paneFlips, v.paneFlips);
    views().projectionOverrides.set(v.projectionOverrides);
    views().projectionPlaying.set(v.projectionPlaying);
    assignIf(finite(v.slabs), slabs, v.slabs);
    assignIf(finite(v.threshold), marks().threshold, v.threshold);
    assignIf(finite(v.alpha), alpha, v.alpha);
    assignIf(finite(v.yaw), views().yaw, v.yaw);
    assignIf(finite(v.tilt), views().tilt, v.tilt);
    assignIf(finite(v.angle), views().angle, v.angle);
    // A plain member without a setter, so it is guarded by hand instead of through assignIf;
    // savedBalances below is treated the same way.
    if (finite(v.nativeWindowLimit))
        nativeWindowLimit = v.nativeWindowLimit;
    clearedFusion.set(v.clearedFusion);
    addedFusion.set(v.addedFusion);
    if (finite(v.savedBalances))
        savedBalances = v.savedBalances;
    assignIf(finite(v.windows), windows, v.windows);
    lastAnatomyPane = v.lastAnatomyPane;
    lastEmissionPane = v.lastEmissionPane;
    fusedWindowTarget.set(v.fusedWindowTarget);
    palettes.set(v.palettes);
    views().rotating.set(v.rotating);
    tabs().batchSourceRole = v.batchSourceRole;
    marks().tool.set(v.tool);
}
