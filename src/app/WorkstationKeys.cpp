/*
 * Turns command titles, key presses and Edit menu items into calls on the workspaces. A title
 * passed to perform is tried as a drawing tool, a palette, a CT window and a fixed command, in
 * that order, and is posted on the shortcut bus if none of them takes it. A key press goes through
 * readModel, which fills part of the scene, then decide, which picks an action without touching a
 * workspace, then run, which carries it out and says whether the key is consumed. Edit items are
 * checked by canEdit and end in the same run.
 */
#include "app/WorkstationKeys.h"

#include "app/WorkstationShortcutBus.h"
#include "base/RawValue.h"
#include "measure/DrawTool.h"
#include "pane/CTWindowPreset.h"
#include "platform/DefaultsFlag.h"
#include "preferences/Palette.h"
#include "workspace/Workspace.h"

namespace workstation_keys {

// The built-in presets are matched by this prefix and their name; custom
// presets never come by title.
const QString ctWindowPrefix = QStringLiteral("CT Window \u00B7 ");

// The titles of the fixed commands that act here rather than in a column.
bool performFixed(const QString &title, Workspace &shown, Workspace &active, Workspace *windowWorkspace,
                  const std::function<void()> &closeStudy)
{
    // The title is compared whole and with its case. A known title returns true even when it could
    // do nothing, as "Study Database" does with a null windowWorkspace, so it is not posted on the
    // bus as well.
    if (title == QLatin1String("Metal Artifact Reduction")) {
        active.toggleMetalReduction();
    } else if (title == QLatin1String("Zoom")) {
        shown.marks().tool.set(DrawTool::zoom);
    } else if (title == QLatin1String("Pan")) {
        shown.marks().tool.set(DrawTool::pan);
    } else if (title == QLatin1String("Window / Level")) {
        shown.marks().tool.set(DrawTool::window);
    } else if (title == QLatin1String("Measure")) {
        shown.marks().tool.set(DrawTool::measure);
    } else if (title == QLatin1String("VOI")) {
        shown.marks().tool.set(DrawTool::voi);
    } else if (title == QLatin1String("Clear All")) {
        // An export preview clears its own marks, never the study's.
        if (shown.tabs().isBatchPreview)
            shown.marks().clearAllAnnotations();
        else if (windowWorkspace)
            windowWorkspace->marks().clearAllAnnotations();
    } else if (title == QLatin1String("Reset Orientation")) {
        shown.views().resetViews();
    } else if (title == QLatin1String("Toggle Fusion")) {
        // Fusion belongs to one pane, so the focused pane of the active workspace is passed, while
        // the tools above are set on the shown workspace.
        active.toggleFusion(active.focusedPane());
    } else if (title == QLatin1String("Unfuse")) {
        active.clearFusion(active.focusedPane());
    } else if (title == QLatin1String("Study Database")) {
        if (windowWorkspace)
            windowWorkspace->studies().databaseVisible.set(true);
    } else if (title == QLatin1String("Close Study")) {
        if (closeStudy)
            closeStudy();
    } else if (title == QLatin1String("Hide Patient Data")) {
        // This flag is held by none of the workspaces passed in, so it flips even when
        // windowWorkspace is null.
        DefaultsFlag &flag = DefaultsFlag::hidePatientData();
        flag.setValue(!flag.value());
    } else if (title == QLatin1String("Hide Viewport Overlays")) {
        // The title speaks of hiding but the stored value means visible: choosing the item while
        // the value is true sets it to false and the text goes.
        if (windowWorkspace)
            windowWorkspace->viewportTextVisible.set(!windowWorkspace->viewportTextVisible());
    } else if (title == QLatin1String("Toggle Crosshairs")) {
        shown.referenceLines.set(!shown.referenceLines());
    } else if (title == QLatin1String("Cancel Tool")) {
        shown.marks().cancelCurrentAction();
    } else {
        // False tells perform that the title is still unhandled and has to be posted.
        return false;
    }
    return true;
}

// The modifiers that count: the keypad flag says where the key is, not what
// the user holds.
Qt::KeyboardModifiers heldModifiers(Qt::KeyboardModifiers modifiers)
{
    // Delete on the keypad arrives with the keypad flag and comes out as no modifiers, so decide
    // treats it as the plain key.
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace workstation_keys

void WorkstationKeys::perform(const QString &title, Workspace &shown, Workspace *windowWorkspace,
                              const std::function<void()> &closeStudy)
{
    using namespace workstation_keys;
    Workspace &active = shown.activeWorkspace();

    // Only line and region tools are taken here. A title that names some other tool goes on to the
    // tests below, where performFixed has its own titles for zoom, pan and the like.
    if (const std::optional<DrawTool> tool = fromRawValue<DrawTool>(title);
        tool && (isLineTool(*tool) || isRegionTool(*tool))) {
        shown.marks().tool.set(*tool);
        return;
    }
    // By title a palette goes to the focused pane, whatever that pane shows. A palette chosen in
    // the Fusion LUTs menu takes another path and goes to the emission pane or to the fusion.
    if (const std::optional<Palette> palette = fromRawValue<Palette>(title)) {
        active.setPalette(*palette, active.focusedPane());
        return;
    }
    if (title.startsWith(ctWindowPrefix)) {
        // "CT Window · Lung" leaves "Lung". The view points into title and copies nothing, so it
        // is valid only while title lives. A name that no standard preset has falls through and
        // ends on the bus.
        const QStringView name = QStringView(title).mid(ctWindowPrefix.size());
        for (const CTWindowPreset &preset : CTWindowPreset::standard())
            if (name == preset.name) {
                active.applyCTWindow(active.focusedPane(), preset.name, preset.window.x, preset.window.y);
                return;
            }
    }
    if (performFixed(title, shown, active, windowWorkspace, closeStudy))
        return;
    // The post carries the window's workspace, not the shown one, and carries it even when it is
    // null.
    WorkstationShortcutBus::shared().post(windowWorkspace, title);
}

// The table is built at the first call and lives until the program ends, so the reference can be
// kept. It has to change together with decide: each key that decide can act on has its row here.
const std::vector<WorkstationKeys::Key> &WorkstationKeys::keys()
{
    // Shift may be held with the plain keys of removal; with the arrows it
    // is left to the focused widget.
    static const std::vector<Key> table{
        {Qt::ControlModifier | Qt::Key_A, "Ctrl+A"},
        {Qt::ControlModifier | Qt::Key_C, "Ctrl+C"},
        {Qt::ControlModifier | Qt::Key_V, "Ctrl+V"},
        {Qt::ControlModifier | Qt::Key_R, "Ctrl+R"},
        {QKeyCombination(Qt::Key_Delete), "Delete"},
        {Qt::ShiftModifier | Qt::Key_Delete, "Shift+Delete"},
        {QKeyCombination(Qt::Key_Backspace), "Backspace"},
        {Qt::ShiftModifier | Qt::Key_Backspace, "Shift+Backspace"},
        {QKeyCombination(Qt::Key_Up), "Up Arrow"},
        {QKeyCombination(Qt::Key_Down), "Down Arrow"},
        {QKeyCombination(Qt::Key_Escape), "Escape"},
    };
    return table;
}

void WorkstationKeys::readModel(KeyScene &scene, Workspace *workspace)
{
    // All three fields are written on each call, so a reused scene keeps nothing from an earlier
    // model. The window, dialog and text focus fields are not touched and are the caller's to set.
    scene.modelPresent = workspace != nullptr;
    scene.hasSelection = workspace && workspace->marks().hasSelection();
    scene.dragging = workspace && workspace->activeWorkspace().marks().measurementDrag().has_value();
}

WorkstationKeys::KeyAction WorkstationKeys::decide(const KeyInput &input, const KeyScene &scene)
{
    // A default KeyScene fails this test, so a caller that forgets to fill a field gets a key that
    // passes, not an action.
    if (!scene.ownWindow || !scene.windowActive || scene.sheetOpen || !scene.modelPresent || scene.textFocus)
        return KeyAction::pass;
    const Qt::KeyboardModifiers held = workstation_keys::heldModifiers(input.modifiers);
    // The test is for Ctrl alone. Ctrl+Shift+C is not equal to it, reaches the next test and
    // passes.
    if (held == Qt::ControlModifier) {
        switch (input.key) {
        case Qt::Key_A:
            return KeyAction::selectAll;
        case Qt::Key_C:
            return KeyAction::copy;
        case Qt::Key_V:
            return KeyAction::paste;
        case Qt::Key_R:
            return KeyAction::reset;
        default:
            return KeyAction::pass;
        }
    }
    // After this line only a bare key or one with Shift is left, which is why the cases below look
    // at Shift alone.
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return KeyAction::pass;
    switch (input.key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // With nothing selected, or during a drag, the key goes to the focused widget, repeats
        // included. Only a repeat that finds a selection is swallowed.
        if (!scene.hasSelection || scene.dragging)
            return KeyAction::pass;
        // Holding the key removes the selection once.
        return input.autoRepeat ? KeyAction::swallow : KeyAction::remove;
    case Qt::Key_Escape:
        // Here only Shift can still be held, so Shift+Escape passes and plain Escape cancels.
        return held ? KeyAction::pass : KeyAction::cancel;
    case Qt::Key_Up:
        return held & Qt::ShiftModifier ? KeyAction::pass : KeyAction::stepUp;
    case Qt::Key_Down:
        return held & Qt::ShiftModifier ? KeyAction::pass : KeyAction::stepDown;
    default:
        return KeyAction::pass;
    }
}

bool WorkstationKeys::run(KeyAction action, Workspace &shown)
{
    // The active workspace is looked up when the action runs, so it may differ from the one that
    // was active when the scene was read.
    Workspace &active = shown.activeWorkspace();
    switch (action) {
    case KeyAction::pass:
        return false;
    case KeyAction::selectAll:
        active.selectAllMeasurements(active.focusedPane());
        return true;
    case KeyAction::copy:
        // The result of the copy is the answer: when nothing was copied the key counts as not
        // consumed.
        return active.marks().copyRegions();
    case KeyAction::paste:
        return active.marks().pasteRegions(active.focusedPane());
    case KeyAction::remove:
        active.marks().removeSelectedMeasurements();
        return true;
    case KeyAction::swallow:
        return true;
    case KeyAction::stepUp:
        // Up steps by +1 and Down by -1; a step that reports false leaves the key to the focused
        // widget.
        return active.views().stepSlice(1);
    case KeyAction::stepDown:
        return active.views().stepSlice(-1);
    case KeyAction::reset:
        // What "Reset Orientation" does, on the same workspace.
        shown.views().resetViews();
        return true;
    case KeyAction::cancel:
        // The command of the same title, on the shown workspace: it finds
        // the gesture among its panes and slots itself.
        shown.marks().cancelCurrentAction();
        return true;
    }
    // Each action returns in the switch; this line serves a value outside the enum.
    return false;
}

bool WorkstationKeys::canEdit(EditItem item, Workspace &shown)
{
    Workspace &active = shown.activeWorkspace();
    switch (item) {
    case EditItem::undo:
    case EditItem::redo:
    case EditItem::cut:
        return false;
    case EditItem::copy:
        // The selection is asked of the shown workspace, while pasting is asked of the active one,
        // because a paste needs a target pane.
        return shown.marks().hasSelection();
    case EditItem::paste:
        return active.marks().canPasteRegions(active.focusedPane());
    case EditItem::remove:
        // This is the same condition under which decide lets Delete through: a selection and no
        // measurement drag in the active workspace.
        return shown.marks().hasSelection() && !active.marks().measurementDrag();
    case EditItem::selectAll:
        // Selecting all needs a primary volume in the active workspace and no reference series.
        return active.primaryVolume() != nullptr && !active.referenceSeries();
    }
    return false;
}

bool WorkstationKeys::edit(EditItem item, Workspace &workspace)
{
    // The check is made again here, so a caller need not have asked first, and a state that
    // changed since the menu opened is caught.
    if (!canEdit(item, workspace))
        return false;
    // The items that can act do what their keys do.
    switch (item) {
    case EditItem::copy:
        // The answer is that of run, so it can still be false after canEdit said yes, when nothing
        // was copied.
        return run(KeyAction::copy, workspace);
    case EditItem::paste:
        return run(KeyAction::paste, workspace);
    case EditItem::remove:
        return run(KeyAction::remove, workspace);
    case EditItem::selectAll:
        return run(KeyAction::selectAll, workspace);
    default:
        // Undo, redo and cut were already turned away by canEdit.
        return false;
    }
}
