/*
 * Turns a workspace and its nested panes into one session file and files the measurement marks
 * beside it in the patient's annotation store. saveWorkspace drives the work: it gathers the open
 * study ids, writes the marks, notes the metal reduction settings, then lets captureSavedPane walk
 * assigned panes and tabs recursively. Volumes, series and marks appear in the session only by key
 * or id, so a restore has to find them among loaded data. The marks come before the session file,
 * so a mark without its source volume ends the save while the previous session file is still in
 * place.
 */
#include "workspace/Workspace.h"

#include "base/ImportError.h"
#include "platform/FileSystem.h"
#include "mar/MetalReduction.h"
#include "volume/Volume.h"


#include <algorithm>
#include <set>

// Capturing a window's pane tree and saving it with its marks.

namespace {

std::optional<Workspace::StackKey> keyOf(const std::shared_ptr<Volume> &volume)
{
    // A missing volume becomes an absent key, which validateSavedPane passes over; a key that is
    // present must resolve.
    if (!volume)
        return std::nullopt;
    return Workspace::stackKey(*volume);
}

// The tree in the order marks are filed: the panes a person reads first,
// batch previews last, so a mark shared with an export is written as a pane
// holds it.
std::vector<Workspace *> saveOrder(std::vector<Workspace *> tree)
{
    // Stable, so the tree's own order survives inside both groups: main, batch, pane becomes main,
    // pane, batch.
    std::stable_partition(tree.begin(), tree.end(), [](const Workspace *w) { return !w->tabs().isBatchPreview; });
    return tree;
}

} // namespace

Workspace::StackKey Workspace::stackKey(const Volume &volume)
{
    // Volumes sharing study and source stack are one to a restore, whose table keeps the first it
    // meets.
    return {volume.study, volume.sourceStack};
}

Workspace::ViewState Workspace::currentViewState() const
{
    ViewState v;
    v.preset = rows().preset();
    v.gridLayout = rows().gridLayout();
    v.paneOrder = rows().paneOrder();
    v.singlePane = rows().singlePane();
    v.maximizedPane = rows().maximizedPane();
    v.focusedPane = focusedPane();
    v.clinicalPlane = views().clinicalPlane();
    v.orthogonalRows = rows().orthogonalRows();
    v.comparing = rows().comparing();
    v.oblique = oblique();
    v.viewportTextVisible = viewportTextVisible();
    v.referenceLines = referenceLines();
    v.synchronized = views().synchronized();
    v.rowSources = rows().rowSources();
    v.scanScale = rows().scanScale;
    v.scanAlignment = rows().scanAlignment();
    v.scanOffset = rows().scanOffset();
    v.markedPanes = rows().markedPanes();
    v.linkedSelection = rows().linkedSelection();
    v.paneLocations = views().paneLocations();
    v.sliceLocation = views().sliceLocation();
    v.mprPlanes = views().mprPlanes();
    v.zoom = views().zoom();
    v.paneRoll = views().paneRoll();
    v.projectionAngles = views().projectionAngles();
    v.pan = views().pan();
    v.paneFlips = views().paneFlips();
    v.projectionOverrides = views().projectionOverrides();
    v.projectionPlaying = views().projectionPlaying();
    v.slabs = slabs();
    v.threshold = marks().threshold();
    v.alpha = alpha();
    v.yaw = views().yaw();
    v.tilt = views().tilt();
    v.angle = views().angle();
    v.nativeWindowLimit = nativeWindowLimit;
    v.clearedFusion = clearedFusion();
    v.addedFusion = addedFusion();
    v.savedBalances = savedBalances;
    v.windows = windows();
    v.lastAnatomyPane = lastAnatomyPane;
    v.lastEmissionPane = lastEmissionPane;
    v.fusedWindowTarget = fusedWindowTarget();
    v.palettes = palettes();
    v.rotating = views().rotating();
    v.batchSourceRole = tabs().batchSourceRole;
    v.tool = marks().tool();
    return v;
}

Workspace::SavedPane Workspace::captureSavedPane()
{
    SavedPane p;
    p.view = currentViewState();
    p.anatomy = keyOf(anatomy());
    p.nuclear = keyOf(nuclear());
    p.fusionCandidate = keyOf(tabs().obliqueFusionCandidate);
    // The link is weak: once its source volume is gone, lock gives null and the key stays empty.
    p.marLink = keyOf(linkedMARSource.lock());
    if (referenceSeries())
        p.reference = referenceSeries()->id;
    if (planarSeries)
        p.planar = planarSeries->id;
    // One frame number serves the reference and the planar series alike; a restore checks it
    // against the frame count of whichever is named.
    p.frame = referenceFrame();
    p.rotation = views().dragRotation();
    p.rotations = views().planeRotations();
    p.offsets = views().unlinkedRotationOffsets();
    p.cursor = views().sharedCursor();
    for (const ImageMeasurement &mark : marks().measurements())
        p.marks.push_back(mark.id);
    p.selected = marks().selectedIDs();
    p.inspected = marks().inspectedID();
    p.active = rows().activeAssignment();
    p.maximized = rows().maximizedAssignment();
    // Each child captures its own slots and tabs in turn; a slot with no workspace is left out
    // rather than saved as an empty pane.
    for (const auto &[slot, child] : rows().assignedPanes())
        if (child)
            p.assigned.emplace(slot, child->captureSavedPane());
    for (const auto &[name, child] : tabs().tabWorkspaces())
        p.tabs.emplace(name, child->captureSavedPane());
    // The export is tested first, so it wins when the oblique tab counts as showing too.
    p.activeTab = tabs().showingExport() ? QStringLiteral("export")
                  : tabs().showingObliqueTab() ? QStringLiteral("mpr")
                                        : QStringLiteral("main");
    if (tabs().isBatchPreview && tabs().batchPlan)
        p.batch = tabs().batchPlan->snapshot();
    return p;
}

void Workspace::saveWorkspace()
{
    Session session;
    for (const BrowserStudy &study : studies().browserStudies())
        session.studies.push_back(study.id);
    if (!marks().patientNotes)
        throw ImportError(QStringLiteral("Open a study before saving the workspace."));
    StudyAnnotations &store = marks().patientNotes->annotationFiles;
    // The file is named after the first open study, and a restore refuses it unless that study is
    // again first.
    const QString path = store.workspaceURL(session.studies.isEmpty() ? QString() : session.studies.front());

    std::set<QUuid> written;
    for (Workspace *workspace : saveOrder(workspaceTree())) {
        for (const ImageMeasurement &mark : workspace->marks().measurements()) {
            // insert reports false for an id already filed, so a mark held by several workspaces
            // is written from the first in save order.
            if (!written.insert(mark.id).second)
                continue;
            const std::shared_ptr<Volume> source = workspace->marks().sourceVolume(mark);
            // Marks written before this point stay written; only the session file is withheld.
            if (!source)
                throw ImportError(QStringLiteral("A measurement is missing its source series."));
            store.writeMark(mark, *source, false);
        }
    }

    for (const std::shared_ptr<Volume> &volume : volumes()) {
        if (!volume || volume->modality != QLatin1String("CT"))
            continue;
        const MetalReduction &controller = metalReductionOf(*volume);
        session.metal.push_back({stackKey(*volume), controller.enabled(), rawValue(controller.strength())});
    }
    // Restoring accepts this number and no other, so a change of format needs both sides changed.
    session.version = 1;
    session.browserVisible = studies().browserVisible();
    session.root = captureSavedPane();

    FileSystem::createFolder(path.left(path.lastIndexOf(u'/')));
    FileSystem::writeAtomically(path, session.toBinary());
}
