#include "workspace/Workspace.h"

#include "measure/DrawTool.h"
#include "preferences/StationPreferences.h"
#include "volume/Volume.h"

#include <algorithm>

// The export and oblique tabs of a window: separate workspaces made from the
// pane the user works in, kept on the window's workspace and reused while
// they show the same volumes.

namespace {

// A pane without a known view size is framed as if it were this large.
const QSizeF assumedViewSize{512, 512};
// A CT of at most this nominal thickness (mm) counts as thin.
constexpr float thinSliceLimit = 1.5f;
// A thin CT must cover the thick one's box pulled this far towards its
// centre, so that edge slices need not match exactly.
constexpr float coverageFactor = 0.9f;

bool isCT(const Volume *volume)
{
    return volume && volume->modality == QLatin1String("CT");
}

bool sharesFrame(const std::shared_ptr<Volume> &a, const std::shared_ptr<Volume> &b)
{
    return a && b && a->sharesFrame(*b);
}

// The window of a pane of the source, for every pane of a new tab.
PaneWindows copiedWindows(const Workspace &source, Pane pane, const std::vector<Pane> &panes)
{
    const auto entry = source.windows->find(pane);
    const PaneIntensity shown = entry != source.windows->end() ? entry->second : PaneIntensity{};
    PaneWindows copied;
    for (const Pane each : panes)
        copied[each] = shown;
    return copied;
}

// "PT/CT": the emission volume's modality, then the anatomy's, as present.
QString modalityName(const std::shared_ptr<Volume> &emission, const std::shared_ptr<Volume> &anatomy)
{
    QStringList parts;
    for (const auto &volume : {emission, anatomy})
        if (volume)
            parts.push_back(volume->modality);
    return parts.join(QLatin1Char('/'));
}

// What an export tab's plan is prepared with.
struct ExportPlanSetup {
    std::shared_ptr<Volume> volume;
    QString modalityName;
    std::shared_ptr<Volume> projection;
    std::map<Pane, Camera> cameras;
    std::shared_ptr<BatchPreferences> preferences;
};

// The one place where a new export tab hands its plan the volume, cameras
// and defaults; the plan's stacks and corner points are its own to compute
// from them. The projection pane previews the emission volume when there is one.
void configureExportPlan(BatchPlan &plan, const ExportPlanSetup &setup)
{
    plan.configure(*setup.volume, setup.modalityName, setup.projection.get(), setup.cameras, setup.preferences);
}

// The marks an export tab shows: the source's own, then the noted marks of
// the chosen volumes in the order they were noted, each mark once.
std::vector<ImageMeasurement> marksForExport(const MeasurementSession &session, const std::shared_ptr<Volume> &emission,
                                          const std::shared_ptr<Volume> &anatomy)
{
    std::vector<ImageMeasurement> marks = session.measurements();
    if (session.patientNotes) {
        std::vector<const PatientNotes::Entry *> noted;
        for (const auto &[id, entry] : session.patientNotes->entries())
            noted.push_back(&entry);
        std::sort(noted.begin(), noted.end(), [](const auto *a, const auto *b) { return a->order < b->order; });
        for (const PatientNotes::Entry *entry : noted)
            if (WorkspaceTabs::markBelongs(entry->mark, emission, anatomy))
                marks.push_back(entry->mark);
    }
    std::set<QUuid> seen;
    std::erase_if(marks, [&seen](const ImageMeasurement &mark) { return !seen.insert(mark.id).second; });
    return marks;
}

// Numbering in the tab continues after the marks it shows.
void continueNumbering(MeasurementSession &marks)
{
    std::int64_t largest = 0;
    for (const ImageMeasurement &mark : marks.measurements()) {
        largest = std::max(largest, mark.number);
        std::int64_t &counter = marks.nameCounters[labelPrefix(mark.tool)];
        counter = std::max(counter, mark.seriesNumber);
    }
    marks.nextMeasurementNumber = largest + 1;
}

bool sameVolumes(const Workspace &tab, const std::shared_ptr<Volume> &anatomy, const std::shared_ptr<Volume> &emission)
{
    return tab.anatomy() == anatomy && tab.nuclear() == emission;
}

// The palette an oblique tab starts with: the pane's own choice, else the
// inverse map of an emission view, else the source's standard map.
Palette obliquePalette(const Workspace &source, Pane pane)
{
    const auto own = source.palettes->overrides.find(pane);
    if (own != source.palettes->overrides.end())
        return own->second;
    if (pane == Pane::emission || (pane == Pane::mip && source.mipShowsEmissionOnly()))
        return Palette::inverse;
    return source.palettes->standard;
}

// Moves the oblique tab to the annotation the source works on, when the
// tab's volume carries it.
void revealActiveAnnotation(Workspace &source, Workspace &tab)
{
    const std::optional<ImageMeasurement> mark = source.marks().activeMeasurement();
    if (!mark)
        return;
    const std::optional<Vec3> anchor = mark->annotationAnchor();
    const Pane focused = tab.focusedPane();
    const std::shared_ptr<Volume> shown = tab.volume(focused);
    if (!anchor || !shown || !mark->applies(*shown))
        return;
    tab.updateSharedCursor(*shown, *anchor);
    tab.jumpToMeasurement(*mark, *anchor, focused);
    const ImageMeasurement revealed = *mark;
    const Vec3 point = *anchor;
    tab.forEachVisiblePane([&revealed, point](Workspace &each, Pane pane) { each.jumpToMeasurement(revealed, point, pane); });
}

// A new export preview of the source's pane: its own registry of marks
// (filed in the study's store), the chosen volumes and the source's windows
// and palettes, before its plan is configured.
std::shared_ptr<Workspace> exportPreview(const Workspace &source, Pane pane, Pane paneRole,
                                         const std::shared_ptr<Volume> &anatomyChoice,
                                         const std::shared_ptr<Volume> &emissionChoice, float weight)
{
    auto tab = std::make_shared<Workspace>();
    tab->marks().patientNotes = std::make_shared<PatientNotes>();
    if (source.marks().patientNotes) {
        tab->marks().patientNotes->annotationFiles.databaseFolder = source.marks().patientNotes->annotationFiles.databaseFolder;
        tab->marks().patientNotes->annotationFiles.reportError = source.marks().patientNotes->annotationFiles.reportError;
    }
    tab->tabs().isBatchPreview = true;
    tab->tabs().batchSourceRole = paneRole;
    tab->referenceLines.set(false);
    tab->anatomy.set(anatomyChoice);
    tab->nuclear.set(emissionChoice);
    tab->rows().gridLayout.set(GridLayout::mpr);
    tab->views().rotating.set(false);
    tab->views().setSliceLocation(source.views().sliceLocationFor(pane));
    tab->windows.set(copiedWindows(source, pane, tab->rows().layoutPanes()));
    tab->alpha.set(weight);
    tab->nativeWindowLimit = source.nativeWindowLimit;
    tab->palettes.set(source.palettes());
    return tab;
}

} // namespace

bool WorkspaceTabs::markBelongs(const ImageMeasurement &mark, const std::shared_ptr<Volume> &emission,
                            const std::shared_ptr<Volume> &anatomy)
{
    if (emission && mark.emissionSourceID == emission->id)
        return true;
    return (emission && mark.applies(*emission)) || (anatomy && mark.applies(*anatomy));
}

void WorkspaceTabs::openExportTab(Workspace &source)
{
    const Pane pane = source.focusedPane();
    const Pane paneRole = source.role(pane);
    const std::shared_ptr<Volume> exported = source.volume(pane);
    if (source.referenceSeries() || !exported)
        return;

    std::shared_ptr<Volume> anatomyChoice = source.anatomy();
    std::shared_ptr<Volume> emissionChoice = source.nuclear();
    const bool oneFrame = sharesFrame(anatomyChoice, emissionChoice);
    if (paneRole == Pane::emission && !oneFrame)
        anatomyChoice = nullptr;
    else if (paneRole == Pane::anatomy && !oneFrame)
        emissionChoice = nullptr;
    const float weight = paneRole == Pane::anatomy ? 0.0f : paneRole == Pane::emission ? 1.0f : source.alpha();

    // The export command on an oblique tab with an export over it closes it.
    if (source.tabs().exportOverOblique()) {
        source.tabs().exportOverOblique.set(nullptr);
        return;
    }
    if (source.tabs().isBatchPreview)
        return;

    const bool overOblique = source.tabs().isObliqueSession;
    const std::shared_ptr<Workspace> reusable = exportTab();
    if (overOblique || !reusable || reusable->tabs().batchSourceRole != paneRole ||
        !sameVolumes(*reusable, anatomyChoice, emissionChoice)) {
        const std::shared_ptr<Workspace> tab =
            exportPreview(source, pane, paneRole, anatomyChoice, emissionChoice, weight);

        // A new plan exports the axial stack; over the oblique tab it
        // exports the plane the user came from, framed as it was shown there.
        Pane target = Pane::axial;
        std::map<Pane, Camera> cameras;
        if (overOblique) {
            tab->alpha.set(source.alpha());
            tab->clearedFusion.set(source.clearedFusion());
            tab->savedBalances = source.savedBalances;
            tab->tabs().obliqueExportHost = &source;
            for (const Pane each : Workspace::obliquePanes) {
                const auto size = source.views().viewportSizes.find(each);
                cameras[each] = source.views().camera(each, size != source.views().viewportSizes.end() ? size->second : assumedViewSize);
            }
            target = pane;
        }
        tab->focus(target);
        // The target first: configuring leaves it alone. The slice location
        // was set above, so the new stack panes start without current
        // slices: the target previews the middle of its range, the others
        // their reference centres.
        tab->tabs().batchPlan->target.set(target);
        configureExportPlan(*tab->tabs().batchPlan, {exported, modalityName(emissionChoice, anatomyChoice), emissionChoice,
                                              std::move(cameras), batchPreferences});

        tab->marks().measurements.set(marksForExport(source.marks(), emissionChoice, anatomyChoice));
        continueNumbering(tab->marks());

        if (overOblique) {
            source.tabs().exportOverOblique.set(tab);
            return;
        }
        exportTab.set(tab);
    }
    showingObliqueTab.set(false);
    showingExport.set(true);
}

void WorkspaceTabs::openObliqueSession()
{
    Workspace &source = workspace().activeWorkspace();
    const Pane pane = source.focusedPane();
    const std::shared_ptr<Volume> shown = source.volume(pane);
    if (source.showsDetectorView() || source.referenceSeries() || !shown)
        return;

    const Pane paneRole = source.role(pane);
    const std::shared_ptr<Volume> anatomyChoice =
        paneRole == Pane::emission || !source.anatomy() ? nullptr : thinSliceCT(source.anatomy());
    const std::shared_ptr<Volume> emissionChoice = paneRole == Pane::anatomy ? nullptr : source.nuclear();

    if (const std::shared_ptr<Workspace> open = obliqueTab(); open && sameVolumes(*open, anatomyChoice, emissionChoice)) {
        if (open.get() != &source)
            open->linkMetalReduction(source.anatomy());
        revealActiveAnnotation(source, *open);
        showingExport.set(false);
        showingObliqueTab.set(true);
        return;
    }

    auto tab = std::make_shared<Workspace>();
    tab->marks().patientNotes = workspace().marks().patientNotes;
    tab->tabs().isObliqueSession = true;
    tab->rows().gridLayout.set(GridLayout::mpr);
    tab->rows().preset.set(PaneGridPreset{1, 3, false});
    tab->anatomy.set(anatomyChoice);
    tab->nuclear.set(emissionChoice);
    tab->linkMetalReduction(source.anatomy());

    if (anatomyChoice && !emissionChoice) {
        const std::shared_ptr<Volume> &partner = source.nuclear();
        if (partner && partner->linkAnchor(*anatomyChoice)) {
            tab->tabs().obliqueFusionCandidate = partner;
        } else {
            for (const auto &candidate :
                 Volume::rankedEmissionVolumes(workspace().volumes(), StationPreferences::current().corrected)) {
                if (candidate && candidate->study == anatomyChoice->study && candidate->linkAnchor(*anatomyChoice)) {
                    tab->tabs().obliqueFusionCandidate = candidate;
                    break;
                }
            }
        }
    }

    tab->marks().reloadMeasurements(std::nullopt, {});
    tab->focus(Pane::axial);

    const Vec3 cursor = source.views().cursorLocation(pane);
    tab->views().setSliceLocation(shown->contains(cursor) ? cursor : source.views().sliceLocationFor(pane));
    tab->views().synchronized.set(false);
    tab->windows.set(copiedWindows(source, pane, {Workspace::obliquePanes.begin(), Workspace::obliquePanes.end()}));
    tab->alpha.set(source.alpha());
    tab->nativeWindowLimit = source.nativeWindowLimit;
    tab->marks().threshold.set(source.marks().threshold());
    tab->fusedWindowTarget.set(source.fusedWindowTarget());
    tab->palettes.modify([&](PanePalettes &maps) { maps.standard = obliquePalette(source, pane); });
    tab->views().dragRotation.set(source.views().showsProjection(pane) ? Quaternion::identity() : source.views().planeRotation(pane));
    tab->views().rotating.set(false);

    obliqueTab.set(tab);
    showingExport.set(false);
    showingObliqueTab.set(true);
}

void WorkspaceTabs::closeExport(bool returningToOblique)
{
    showingExport.set(false);
    showingObliqueTab.set(returningToOblique && obliqueTab() != nullptr);
}

void WorkspaceTabs::closeObliqueSession()
{
    showingObliqueTab.set(false);
    obliqueTab.set(nullptr);
}

std::shared_ptr<Volume> WorkspaceTabs::thinSliceCT(const std::shared_ptr<Volume> &volume)
{
    if (!isCT(volume.get()) || !StationPreferences::current().thinCT || volume->frame.isEmpty())
        return volume;

    // The acquisition that holds the volume; the whole study list when none does.
    const std::vector<std::shared_ptr<Volume>> *candidates = nullptr;
    for (const BrowserStudy &study : workspace().studies().browserStudies()) {
        for (const BrowserAcquisition &acquisition : study.acquisitions) {
            if (std::find(acquisition.volumes.begin(), acquisition.volumes.end(), volume) != acquisition.volumes.end()) {
                candidates = &acquisition.volumes;
                break;
            }
        }
        if (candidates)
            break;
    }
    if (!candidates)
        candidates = &workspace().volumes();

    const Vec3 center = volume->center();
    std::array<Vec3, 8> pulled = volume->corners();
    for (Vec3 &corner : pulled)
        corner = center + (corner - center) * coverageFactor;

    std::shared_ptr<Volume> answer = volume;
    for (const std::shared_ptr<Volume> &candidate : *candidates) {
        if (!isCT(candidate.get()) || candidate->size[2] < 2 || candidate->study != volume->study ||
            !candidate->sharesFrame(*volume))
            continue;
        if (!(answer->nominalThickness > thinSliceLimit) || !(candidate->nominalThickness <= thinSliceLimit))
            continue;
        if (std::all_of(pulled.begin(), pulled.end(), [&candidate](Vec3 corner) { return candidate->contains(corner); }))
            answer = candidate;
    }
    return answer;
}

std::map<QString, std::shared_ptr<Workspace>> WorkspaceTabs::tabWorkspaces() const
{
    std::map<QString, std::shared_ptr<Workspace>> tabs;
    if (obliqueTab())
        tabs.emplace(QStringLiteral("mpr"), obliqueTab());
    if (exportTab())
        tabs.emplace(QStringLiteral("export"), exportTab());
    if (exportOverOblique())
        tabs.emplace(QStringLiteral("obliqueExport"), exportOverOblique());
    return tabs;
}
