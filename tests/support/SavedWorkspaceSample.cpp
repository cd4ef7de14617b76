/*
 * Builds one saved session by hand, for code that stores it and reads it back. fullSession fills
 * the root pane from fullView, hangs small leaf panes under its slots and tabs, and puts fullPlan
 * into the export tab, so panes occur nested inside a pane. The functions share no state and
 * return by value, so a caller can alter its copy freely. Study ids, mark ids, slot numbers and
 * tab names refer to one another across the parts, so they have to be changed together.
 */
#include "support/SavedWorkspaceSample.h"

namespace savedworkspacesample {

using namespace savedworkspace;

namespace {

// QUuid::fromString returns the null id for text it cannot parse, so a mistyped literal would
// still compile and quietly become that id.
QUuid uuid(const char *text)
{
    return QUuid::fromString(QLatin1String(text));
}

} // namespace

ViewState fullView()
{
    ViewState v;
    v.preset = {2, 4, false};
    v.gridLayout = GridLayout::mpr;
    // Each index from 0 to 11 occurs once, with the first two exchanged, so a reader that falls
    // back to ascending order yields a different list.
    v.paneOrder = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    v.singlePane = Pane::coronal;
    v.maximizedPane = Pane::mip;
    v.focusedPane = Pane::emission;
    v.clinicalPlane = Pane::sagittal;
    v.orthogonalRows = true;
    v.comparing = true;
    v.oblique = false;
    v.viewportTextVisible = false;
    v.referenceLines = false;
    v.synchronized = false;
    v.rowSources = {QStringLiteral("1.2.3|a"), QStringLiteral("4.5.6|b")};
    // 0.98 has no exact binary form, so it shows a loss of float precision that exact values such
    // as 4.5 and 7.25 would hide.
    v.scanScale = 0.98f;
    v.scanAlignment = QStringLiteral("Aligned at landmarks");
    v.scanOffset = -12.5f;
    v.markedPanes = {0, 3};
    v.linkedSelection = {1, 5};
    v.paneLocations = {{Pane::axial, Vec3{1, 2, 3}}};
    v.sliceLocation = {4.5f, -6, 7.25f};
    v.mprPlanes = {{Pane::axial, Pane::coronal}};
    v.zoom = {{Pane::fused, 1.5f}, {Pane::axial, 2}};
    v.paneRoll = {{Pane::anatomy, 0.25f}};
    v.projectionAngles = {{Pane::mip, 45}};
    v.pan = {{Pane::fused, Vec2{3, -4}}};
    v.paneFlips = {{Pane::emission, Vec2{-1, 1}}};
    v.projectionOverrides = {{Pane::fused, true}};
    v.projectionPlaying = {{Pane::mip, false}};
    v.slabs = {{Pane::axial, SlabSettings{5, SlabMode::average}}};
    v.threshold = 3.5f;
    v.alpha = 0.75f;
    v.yaw = 10;
    v.tilt = -5;
    v.angle = 90;
    v.nativeWindowLimit = 42;
    v.clearedFusion = {Pane::fused};
    v.addedFusion = {Pane::anatomy, Pane::axial};
    v.savedBalances = {{Pane::fused, 0.3f}};
    // One window has a name and the other std::nullopt, so both states of the optional occur.
    v.windows = {{Pane::fused, PaneIntensity{AnatomicalWindow{Vec2{350, 50}, QStringLiteral("Soft Tissue")}, {0, 7.5}}},
                 {Pane::anatomy, PaneIntensity{AnatomicalWindow{Vec2{1500, -600}, std::nullopt}, {1, 2}}}};
    v.lastAnatomyPane = Pane::axial;
    v.lastEmissionPane = Pane::mip;
    v.fusedWindowTarget = WindowTarget::emission;
    v.palettes = PanePalettes{Palette::iron, {{Pane::emission, Palette::bw}}};
    v.rotating = false;
    v.batchSourceRole = Pane::fused;
    v.tool = DrawTool::voi;
    return v;
}

BatchPlan::Saved fullPlan()
{
    BatchPlan::Saved plan;
    plan.target = Pane::axial;
    plan.format = BatchFormat::mp4;
    plan.overlays = true;
    plan.thickness = 2.5f;
    plan.startAngle = 15;
    plan.rotationStep = 6;
    plan.slices = {{Pane::axial, 12}};
    plan.ranges = {{Pane::axial, ExportSliceRange{2, 40}}};
    // The numbers agree with each other: -97.5, the second listed value, is -100 plus the 2.5
    // given before it.
    plan.stacks = {{Pane::axial, ExportStack{Vec3{0, 0, 1}, -100, 2.5f, 41, {-100, -97.5f}}}};
    plan.corners = {Vec3{0, 0, 0}, Vec3{1, 1, 1}};
    plan.projectionCorners = {Vec3{2, 2, 2}};
    plan.center = {1, 2, 3};
    plan.projectionCenter = {4, 5, 6};
    plan.bases = {{Pane::axial, Camera{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}, 0.5f, QSizeF(320, 240), 2, 0}}};
    plan.previewSizes = {{Pane::axial, QSizeF(320, 240)}};
    plan.flips = {{Pane::axial, Vec2{-1, 1}}};
    plan.pan = {{Pane::axial, Vec2{2, 3}}};
    plan.roll = {{Pane::axial, 0.5f}};
    plan.zoom = {{Pane::axial, 1.25f}};
    plan.crops = {{Pane::axial, QRectF(10, 20, 300, 200)}};
    plan.restoredWidth = 512;
    plan.namePattern = QStringLiteral("{modality} export");
    plan.sourceName = QStringLiteral("PET/CT");
    plan.modalityName = QStringLiteral("PT");
    return plan;
}

// Two empty strings in rowSources are not the same as an empty list, and the pane order has four
// entries against the twelve of fullView, so the length of each list matters too.
SavedPane leaf(Pane focused)
{
    SavedPane pane;
    pane.view.focusedPane = focused;
    pane.view.rowSources = {QString(), QString()};
    pane.view.paneOrder = {0, 1, 2, 3};
    return pane;
}

Session fullSession()
{
    Session session;
    session.studies = {QStringLiteral("1.2.3"), QStringLiteral("4.5.6")};
    session.browserVisible = false;
    session.metal = {{StackKey{QStringLiteral("1.2.3"), QStringLiteral("ct")}, true, QStringLiteral("High")}};
    SavedPane &root = session.root;
    root.view = fullView();
    root.anatomy = StackKey{QStringLiteral("1.2.3"), QStringLiteral("ct")};
    root.nuclear = StackKey{QStringLiteral("1.2.3"), QStringLiteral("pet")};
    root.fusionCandidate = StackKey{QStringLiteral("1.2.3"), QStringLiteral("pet")};
    root.marLink = StackKey{QStringLiteral("4.5.6"), QStringLiteral("ct")};
    root.reference = QStringLiteral("1.2.3.77");
    root.planar = QStringLiteral("1.2.3.78");
    root.frame = 3;
    // The quaternions here have length one: 0.70710677 squared twice gives 1 within float
    // precision, and four times 0.5 squared gives exactly 1.
    root.rotation = {0, 0, 0.70710677f, 0.70710677f};
    root.rotations = {{Pane::axial, Quaternion{0.5f, 0.5f, 0.5f, 0.5f}}};
    root.offsets = {{Pane::coronal, Quaternion{0, 1, 0, 0}}};
    root.cursor = PatientCursor{{10, -20.25f, 30}, QStringLiteral("1.2.3.4")};
    // The selected id repeats the second mark and the inspected id the first, so both refer to
    // marks that exist in this pane.
    root.marks = {uuid("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40"), uuid("1F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E41")};
    root.selected = {uuid("1F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E41")};
    root.inspected = uuid("0F6C2B9E-3D4A-4C1B-9E7F-2A5D8C3B1E40");
    // Slots 7 and 0 are both keys of the assigned map below; 7 is the last slot of the 2 by 4
    // preset, counted from 0.
    root.active = 7;
    root.maximized = 0;
    root.assigned = {{0, leaf(Pane::anatomy)}, {7, leaf(Pane::emission)}};
    root.tabs[QStringLiteral("mpr")] = leaf(Pane::axial);
    SavedPane exportTab = leaf(Pane::fused);
    // The plan is set before the pane is stored, because the assignment to root.tabs copies it and
    // a later change to exportTab would not reach the session.
    exportTab.batch = fullPlan();
    root.tabs[QStringLiteral("export")] = exportTab;
    root.activeTab = QStringLiteral("export");
    return session;
}

} // namespace savedworkspacesample
