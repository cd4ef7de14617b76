/*
 * Builds the workstation's menus as a tree of plain nodes, carries out the chosen items, works out
 * which are enabled or ticked, and picks their images. The tree is built once and holds no live
 * state. Each item carries a MenuChoice, which performMenuChoice applies to the workspaces and
 * validateMenuChoice judges against the snapshot that menuContext takes. Command choices travel as
 * titles: WorkstationKeys::perform runs them and commandState looks up their state by the same
 * text, so the strings have to agree. The CT window items depend on the saved presets and are
 * built apart from the tree by ctWindowMenuNodes.
 */
#include "app/WorkstationMenuTree.h"

#include "app/CommandDispatch.h"
#include "app/WorkCommand.h"
#include "app/WorkstationKeys.h"
#include "base/RawValue.h"
#include "pane/CTWindowLibrary.h"
#include "platform/DefaultsFlag.h"
#include "mar/MetalReduction.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"

#include <QHash>

#include <algorithm>

namespace workstation_menu_tree {

using Kind = MenuChoice::Kind;

// It is appended to shown titles only. The command text behind such an item goes without it, as
// "Layout Options…" sends "Layout".
const QString ellipsis = QStringLiteral("\u2026");

// The shown title, the choice and the shortcut name are separate, so an item may read differently
// from the command it sends. An empty shortcut means that the item names no shortcut action.
MenuNode item(const QString &title, MenuChoice choice, const QString &image, const QString &shortcut = {})
{
    MenuNode node;
    node.title = title;
    node.choice = std::move(choice);
    node.image = image;
    node.shortcutAction = shortcut;
    return node;
}

// Only the flag is set; title, choice and image stay at their defaults and mean nothing for such a
// node.
MenuNode separator()
{
    MenuNode node;
    node.separator = true;
    return node;
}

// The choice is left at its default, since a submenu only opens. Callers may pass the children at
// once or append them later.
MenuNode submenu(const QString &title, const QString &icon, std::vector<MenuNode> children = {})
{
    MenuNode node;
    node.title = title;
    node.image = icon;
    node.children = std::move(children);
    return node;
}

// An item for a command of the column: its title, its tool icon.
MenuNode commandItem(WorkCommand command)
{
    // One string serves as title, command text and shortcut name, so a change to the command's raw
    // value changes all three together.
    const QString title = rawValue(command);
    return item(title, MenuChoice::command(title), iconName(command), title);
}

// The glyph holds the preset itself beside the image name, so the grid can be drawn from its own
// numbers.
MenuNode gridItem(const PaneGridPreset &preset, MenuChoice choice, const QString &image)
{
    MenuNode node = item(preset.label(), std::move(choice), image);
    node.glyph.kind = MenuGlyph::Kind::grid;
    node.glyph.preset = preset;
    return node;
}

MenuNode viewAndLayout()
{
    // Submenus are filled first and moved into their parent last. After the move the local node is
    // spent, so further children have to be added before it.
    MenuNode menu = submenu(rawValue(ToolSection::view), {});
    MenuNode layout = submenu(QStringLiteral("Layout"), QStringLiteral("tool-layout"));
    // The title of each grid comes from its label; these items name no shortcut.
    for (const PaneGridPreset &preset : PaneGridPreset::all())
        layout.children.push_back(gridItem(preset, MenuChoice::grid(preset), QStringLiteral("tool-layout")));
    layout.children.push_back(separator());
    // Arrangements are items of their own beside the grids, because they carry a GridLayout
    // instead of a preset.
    layout.children.push_back(item(rawValue(GridLayout::clinical), MenuChoice::arrangement(GridLayout::clinical),
                                   QStringLiteral("tool-fusion")));
    layout.children.push_back(item(rawValue(GridLayout::mpr), MenuChoice::arrangement(GridLayout::mpr),
                                   QStringLiteral("tool-orthogonal")));
    MenuNode comparative = submenu(QStringLiteral("Comparative (Prior / Current)"), QStringLiteral("tool-prior"));
    // The comparison grids are a fixed choice made here, not the full list used above. They carry
    // a comparison choice, so the same preset starts a comparison instead of a plain grid.
    for (const PaneGridPreset preset : {PaneGridPreset{2, 4, false}, PaneGridPreset{2, 3, false},
                                        PaneGridPreset{3, 2, false}, PaneGridPreset{4, 2, false}})
        comparative.children.push_back(gridItem(preset, MenuChoice::comparison(preset), QStringLiteral("tool-prior")));
    // The shown title is "Custom…" while the command sent is "Comparative Options"; renaming the
    // item must not touch the second string.
    comparative.children.push_back(item(QStringLiteral("Custom") + ellipsis,
                                        MenuChoice::command(QStringLiteral("Comparative Options")),
                                        QStringLiteral("menu-gridPlus")));
    layout.children.push_back(std::move(comparative));
    layout.children.push_back(item(QStringLiteral("Custom Layout") + ellipsis,
                                   MenuChoice::command(QStringLiteral("Custom Grid")), QStringLiteral("menu-gridPlus")));
    // This item alone in the submenu names a shortcut, that of the "Layout" command it sends.
    layout.children.push_back(item(QStringLiteral("Layout Options") + ellipsis,
                                   MenuChoice::command(QStringLiteral("Layout")), QStringLiteral("tool-layout"),
                                   QStringLiteral("Layout")));
    menu.children.push_back(std::move(layout));
    menu.children.push_back(commandItem(WorkCommand::fit));
    menu.children.push_back(commandItem(WorkCommand::sync));
    const QString link = QStringLiteral("tool-link");
    // The submenu stands beside the plain sync command added just before. Its linking items carry
    // a kind without any data; only the last one goes by title.
    menu.children.push_back(submenu(
        QStringLiteral("Sync"), link,
        {item(QStringLiteral("Sync Windows"), MenuChoice::of(Kind::link), link),
         item(QStringLiteral("Unlink Windows"), MenuChoice::of(Kind::unlink), link),
         item(QStringLiteral("Sync Current & Prior Scans"), MenuChoice::of(Kind::compareLink),
              QStringLiteral("tool-prior")),
         item(QStringLiteral("Link at Selected Landmarks"), MenuChoice::of(Kind::landmark),
              QStringLiteral("tool-crosshair")),
         separator(),
         item(QStringLiteral("Sync Options") + ellipsis, MenuChoice::command(QStringLiteral("Sync")), link,
              QStringLiteral("Sync"))}));
    menu.children.push_back(commandItem(WorkCommand::lines));
    return menu;
}

MenuNode navigation()
{
    MenuNode menu = submenu(rawValue(ToolSection::navigation), {});
    // The menu keeps the order in which commands() gives the section.
    for (const WorkCommand command : commands(ToolSection::navigation))
        menu.children.push_back(commandItem(command));
    return menu;
}

// The shortcut name is passed apart from the title, because one tool in analysis answers to its
// command's shortcut and not to its own name.
MenuNode toolItem(DrawTool tool, const QString &submenuIcon, const QString &shortcut)
{
    const QString title = rawValue(tool);
    MenuNode node = item(title, MenuChoice::command(title), submenuIcon, shortcut);
    node.glyph.kind = MenuGlyph::Kind::shapeTool;
    node.glyph.tool = tool;
    return node;
}

MenuNode analysis()
{
    MenuNode menu = submenu(rawValue(ToolSection::analysis), {});
    for (const WorkCommand command : commands(ToolSection::analysis)) {
        if (command == WorkCommand::measure) {
            MenuNode measure = submenu(rawValue(command), iconName(command));
            // The measure command has no item of its own in this submenu, so the DrawTool::measure
            // item takes over the command's shortcut name. The other line tools use their own
            // names.
            for (const DrawTool tool : lineTools)
                measure.children.push_back(
                    toolItem(tool, iconName(command), tool == DrawTool::measure ? rawValue(command) : rawValue(tool)));
            menu.children.push_back(std::move(measure));
        } else if (command == WorkCommand::roi) {
            MenuNode roi = submenu(rawValue(command), iconName(command));
            for (const DrawTool tool : planarRegionTools)
                roi.children.push_back(toolItem(tool, iconName(command), rawValue(tool)));
            roi.children.push_back(separator());
            // Here the command does get its own item, with its text and shortcut, so each region
            // tool can keep its own name as shortcut.
            roi.children.push_back(item(QStringLiteral("Activate ") + rawValue(command),
                                        MenuChoice::command(rawValue(command)), iconName(command), rawValue(command)));
            menu.children.push_back(std::move(roi));
        } else {
            menu.children.push_back(commandItem(command));
        }
    }
    const QString clear = QStringLiteral("Clear All");
    menu.children.push_back(item(clear, MenuChoice::command(clear), QStringLiteral("tool-reset"), clear));
    return menu;
}

MenuNode reconstruction()
{
    MenuNode menu = submenu(rawValue(ToolSection::reconstruction), {});
    // The slab command is skipped in the loop because it becomes the submenu below, which puts it
    // last whatever its place in the section.
    for (const WorkCommand command : commands(ToolSection::reconstruction))
        if (command != WorkCommand::slab)
            menu.children.push_back(commandItem(command));
    MenuNode slab = submenu(rawValue(WorkCommand::slab), iconName(WorkCommand::slab));
    slab.children.push_back(
        item(QStringLiteral("Single Plane"), MenuChoice::of(Kind::singleSlice), QStringLiteral("square")));
    // For 3 the title is "3 mm", and both the choice and the glyph hold the number 3. Validation
    // compares it as a float, which is exact for whole numbers this small.
    for (const int mm : {1, 3, 5, 10, 20}) {
        MenuNode node = item(QString::number(mm) + QStringLiteral(" mm"), MenuChoice::thickness(mm),
                             iconName(WorkCommand::slab));
        node.glyph.kind = MenuGlyph::Kind::thickness;
        node.glyph.millimetres = mm;
        slab.children.push_back(std::move(node));
    }
    slab.children.push_back(separator());
    // The second member is an image name; the title comes from the raw value of the mode.
    const std::pair<SlabMode, const char *> modes[] = {
        {SlabMode::maximum, "arrow.up.to.line"}, {SlabMode::minimum, "arrow.down.to.line"}, {SlabMode::average, "equal"}};
    for (const auto &[mode, symbol] : modes)
        slab.children.push_back(item(rawValue(mode), MenuChoice::slab(mode), QString::fromLatin1(symbol)));
    // This item sends the slab command itself and so carries its shortcut name, which the fixed
    // thicknesses do not.
    slab.children.push_back(item(QStringLiteral("Custom Thickness") + ellipsis,
                                 MenuChoice::command(rawValue(WorkCommand::slab)), QStringLiteral("menu-custom"),
                                 rawValue(WorkCommand::slab)));
    menu.children.push_back(std::move(slab));
    return menu;
}

MenuNode imageDisplay()
{
    MenuNode menu = submenu(QStringLiteral("Image Display"), {});
    // The text is both title and command. With the last argument false the shortcut name stays
    // empty, which also keeps the item usable while a text field has the focus.
    const auto titled = [](const char *title, const char *image, bool shortcut) {
        const QString text = QString::fromUtf8(title);
        return item(text, MenuChoice::command(text), QString::fromLatin1(image), shortcut ? text : QString());
    };
    menu.children.push_back(titled("Window / Level", "tool-window", true));
    menu.children.push_back(titled("Hide Viewport Overlays", "tool-hideText", true));
    menu.children.push_back(titled("Hide Patient Data", "tool-hidePatientData", false));
    MenuNode windows = submenu(QStringLiteral("CT Window"), QStringLiteral("tool-ctWindow"));
    // The submenu has no children in this tree. The flag marks it as the place for the CT window
    // items, which change with the saved presets while the tree stays as first built.
    windows.ctWindows = true;
    menu.children.push_back(std::move(windows));
    MenuNode luts = submenu(QStringLiteral("Fusion LUTs"), QStringLiteral("tool-lut"));
    // The metal palette is shown under another title than its raw value. That is harmless to the
    // choice, which carries the palette and not the text.
    for (const auto &[palette, raw] : RawValues<Palette>::table) {
        MenuNode node = item(palette == Palette::metal ? QStringLiteral("WarmMetal (HotMetal)") : QString::fromLatin1(raw),
                             MenuChoice::colourMap(palette), QStringLiteral("tool-lut"));
        node.glyph.kind = MenuGlyph::Kind::palette;
        node.glyph.palette = palette;
        luts.children.push_back(std::move(node));
    }
    menu.children.push_back(std::move(luts));
    menu.children.push_back(titled("Metal Artifact Reduction", "tool-ct", true));
    menu.children.push_back(titled("Toggle Fusion", "tool-fusion", true));
    return menu;
}

// The image of a CT window preset's item.
QString windowImage(const QString &name)
{
    // The lookup is by name alone, so a saved preset called "Lung" gets the same image as a
    // built-in one of that name. Names not listed get the custom image.
    static const QHash<QString, QString> images{
        {QStringLiteral("Soft Tissue"), QStringLiteral("menu-torso")},
        {QStringLiteral("Lung"), QStringLiteral("menu-lung")},
        {QStringLiteral("Bone"), QStringLiteral("menu-bone")},
        {QStringLiteral("Brain"), QStringLiteral("menu-brain")},
        {QStringLiteral("Liver"), QStringLiteral("tool-liver")},
        {QStringLiteral("Mediastinum"), QStringLiteral("menu-heart")},
        {QStringLiteral("Vascular"), QStringLiteral("menu-vessel")},
    };
    return images.value(name, QStringLiteral("menu-custom"));
}

std::vector<CTWindowPreset> allWindows(const std::vector<CTWindowPreset> &saved)
{
    // The built-in presets come first, and that order decides between equal names: a search from
    // the front finds the built-in one before a saved one. The menu, the list of names, the choice
    // and the tick share this list.
    std::vector<CTWindowPreset> presets = CTWindowPreset::standard();
    presets.insert(presets.end(), saved.begin(), saved.end());
    return presets;
}

} // namespace workstation_menu_tree

const std::vector<MenuNode> &workstationMenuTree()
{
    using namespace workstation_menu_tree;
    // The tree is made at the first call and never changed, so references into it stay valid. The
    // order here is the order of the menus.
    static const std::vector<MenuNode> tree{viewAndLayout(), navigation(), analysis(), reconstruction(),
                                            imageDisplay()};
    return tree;
}

QList<QString> workstationMenuTitles()
{
    // The titles follow the order of the tree, so an index into one fits the other.
    QList<QString> titles;
    for (const MenuNode &menu : workstationMenuTree())
        titles << menu.title;
    return titles;
}

std::vector<MenuNode> ctWindowMenuNodes(const std::vector<CTWindowPreset> &saved)
{
    using namespace workstation_menu_tree;
    // Nodes are made anew on each call from the list passed in. With no saved presets the built-in
    // ones, the separator and the last item are still there.
    std::vector<MenuNode> nodes;
    for (const CTWindowPreset &preset : allWindows(saved))
        nodes.push_back(item(preset.name, MenuChoice::window(preset.name), windowImage(preset.name)));
    nodes.push_back(separator());
    nodes.push_back(item(QStringLiteral("Add Custom CT Window") + ellipsis, MenuChoice::of(Kind::editWindows),
                         QStringLiteral("menu-custom")));
    return nodes;
}

QList<QString> ctWindowMenuNames(const std::vector<CTWindowPreset> &saved)
{
    // These are the names of the preset items in the same order, without the separator and the
    // closing item of the menu.
    QList<QString> names;
    for (const CTWindowPreset &preset : workstation_menu_tree::allWindows(saved))
        names << preset.name;
    return names;
}

// --- Performing -------------------------------------------------------------------

Pane ctPaneFor(Pane focused)
{
    // A CT window makes no sense on the emission or MIP pane, so both lead to the anatomy pane;
    // any other focused pane is used as it is.
    return focused == Pane::emission || focused == Pane::mip ? Pane::anatomy : focused;
}

namespace workstation_menu_tree {

// Applies the CT window preset of that name to the focused pane's CT; false
// when it is gone (deleted while the menu was open).
bool applyWindowChoice(const QString &name, const MenuTargets &targets, Workspace &workspace, Pane focused)
{
    // The saved presets are read when the item is chosen, not when the menu was built. Without a
    // library the list is empty, and only built-in presets can be found.
    const std::vector<CTWindowPreset> saved =
        targets.ctWindows ? targets.ctWindows->saved() : std::vector<CTWindowPreset>{};
    const std::vector<CTWindowPreset> presets = allWindows(saved);
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const CTWindowPreset &preset) { return preset.name == name; });
    if (found == presets.end())
        return false;
    // The iterator points into the local list, which lives until the call has returned.
    workspace.applyCTWindow(ctPaneFor(focused), found->name, found->window.x, found->window.y);
    return true;
}

} // namespace workstation_menu_tree

bool performMenuChoice(const MenuChoice &choice, const MenuTargets &targets)
{
    using Kind = MenuChoice::Kind;
    // Both workspaces are needed, whatever the kind of choice. Apart from this, false is returned
    // only for a preset that is gone or for missing parts of the window editor; a command counts
    // as done even if its title had no effect.
    if (!targets.shown || !targets.windowWorkspace)
        return false;
    Workspace &shown = *targets.shown;
    Workspace &windowWorkspace = *targets.windowWorkspace;
    Workspace &active = shown.activeWorkspace();
    // The active workspace and its focused pane are settled once, before anything is changed, so
    // one choice works on one pane throughout.
    const Pane focused = active.focusedPane();
    // The whole settings are read, one change is made and the whole is written back. A new
    // thickness therefore keeps the mode, and a new mode keeps the thickness unless it is below 1.
    const auto writeSlab = [&](const std::function<void(SlabSettings &)> &change) {
        SlabSettings slab = slabReader(active, focused)();
        change(slab);
        slabWriter(active, focused)(slab);
    };
    switch (choice.kind) {
    case Kind::command:
        WorkstationKeys::perform(choice.text, shown, &windowWorkspace, targets.closeStudy);
        break;
    case Kind::grid:
        // The three layout kinds change the window's main workspace even when another one is
        // shown, and then close the export. menuContext reads the layout from the same workspace,
        // so the ticks follow.
        windowWorkspace.rows().applyPreset(choice.preset);
        windowWorkspace.tabs().closeExport(false);
        break;
    case Kind::arrangement:
        windowWorkspace.rows().arrange(choice.layout);
        windowWorkspace.tabs().closeExport(false);
        break;
    case Kind::comparison:
        windowWorkspace.rows().startComparison(choice.preset, {}, {});
        windowWorkspace.tabs().closeExport(false);
        break;
    case Kind::palette:
        // In the detector view the palette goes to the emission pane, otherwise to the fusion.
        // validateMenuChoice makes the same distinction, so the tick moves to what was chosen.
        if (active.showsDetectorView())
            active.setPalette(choice.palette, Pane::emission);
        else
            active.setFusionPalette(choice.palette);
        break;
    case Kind::thickness:
        writeSlab([&](SlabSettings &slab) { slab.thickness = float(choice.millimetres); });
        break;
    case Kind::slab:
        // A thickness of 0 stands for a single plane, on which a mode has no effect, so it is
        // raised to at least 1: 0 becomes 1 while 5 stays 5.
        writeSlab([&](SlabSettings &slab) {
            slab.mode = choice.mode;
            slab.thickness = std::max(slab.thickness, 1.0f);
        });
        break;
    case Kind::singleSlice:
        // Only the thickness goes to 0; the mode is kept and is back in force with the next
        // thickness.
        writeSlab([](SlabSettings &slab) { slab.thickness = 0; });
        break;
    case Kind::window:
        if (!workstation_menu_tree::applyWindowChoice(choice.text, targets, active, focused))
            return false;
        break;
    case Kind::editWindows: {
        // The library and the callback are both required, and the caller learns from false that no
        // editor was opened.
        if (!targets.ctWindows || !targets.editWindows)
            return false;
        const Pane pane = ctPaneFor(focused);
        // The editor is given the pane that its result is meant for and the window that pane has
        // now, with the emission and MIP panes already replaced by anatomy.
        targets.editWindows(active, pane, active.intensity(pane).window());
        break;
    }
    case Kind::link:
        // Links are made among the rows of the shown workspace, unlike the layout kinds above.
        shown.rows().linkMarkedPanes();
        break;
    case Kind::unlink:
        shown.rows().unlinkPanes();
        break;
    case Kind::compareLink:
        shown.rows().linkComparisonScans(false);
        break;
    case Kind::landmark:
        // This is the same call as for the plain scan link; only the flag tells the two apart.
        shown.rows().linkComparisonScans(true);
        break;
    }
    return true;
}

// --- Validation ---------------------------------------------------------------------

MenuContext menuContext(Workspace *windowWorkspace, Workspace *shown, const CTWindowLibrary *ctWindows, bool sheetOpen,
                        bool textFocus)
{
    MenuContext context;
    context.sheetOpen = sheetOpen;
    context.textFocus = textFocus;
    // The flag needs no workspace, so it is read before the early return.
    context.hidePatientData = DefaultsFlag::hidePatientData().value();
    if (!windowWorkspace || !shown)
        return context;
    // Reached only with both workspaces. Otherwise present stays false and validateMenuChoice
    // disables all items without looking at the rest.
    context.present = true;
    context.commands = commandContext(*windowWorkspace, *shown);

    context.comparing = windowWorkspace->rows().comparing();
    context.preset = windowWorkspace->rows().preset();
    context.gridLayout = windowWorkspace->rows().gridLayout();
    // One flag covers both ways in which a single pane may take the place of the grid.
    context.maximizedOrEnlarged = windowWorkspace->rows().maximizedAssignment().has_value() || windowWorkspace->rows().enlargedPane().has_value();
    context.overlayTextVisible = windowWorkspace->viewportTextVisible();
    context.hasAnnotationsToClear = windowWorkspace->marks().hasAnnotationsToClear();

    // The marked panes and scans are counted in the shown workspace, because that is where the
    // link choices act.
    context.markedPanes = shown->rows().markedPanes().size();
    context.hasComparisonScans = shown->rows().hasComparisonScans();

    Workspace &active = shown->activeWorkspace();
    const Pane focused = active.focusedPane();
    // The shared pointer keeps the volume alive while its modality is read; without an anatomy
    // volume ctShown is false.
    const std::shared_ptr<Volume> anatomy = active.anatomy();
    context.ctShown = anatomy && anatomy->modality == QLatin1String("CT");
    // The pane is found by the same rule as when a window is applied, so the tick describes the
    // pane that a choice would change.
    context.ctPaneWindow = active.intensity(ctPaneFor(focused)).anatomicalSetting;
    context.emissionPalette = active.palette(Pane::emission);
    context.fusionPalette = active.fusionPalette();
    context.focusedPalette = active.palette(focused);
    context.focusedSlab = slabReader(active, focused)();
    context.showsFusion = active.showsFusion(focused);
    // Without a candidate both fields keep their defaults. With one, hasMetalReduction is asked
    // first, and metalReductionOf is called only if it says yes.
    if (const std::shared_ptr<Volume> candidate = active.marCandidate()) {
        context.hasMarCandidate = true;
        context.marEnabled = hasMetalReduction(*candidate) && metalReductionOf(*candidate).enabled();
    }

    // The item that adds a window depends on this, while the built-in presets stay available
    // without a library.
    context.hasCTLibrary = ctWindows != nullptr;
    if (ctWindows)
        context.savedCTWindows = ctWindows->saved();
    return context;
}

namespace workstation_menu_tree {

bool volumesShown(const MenuContext &context)
{
    const CommandContext::Active &a = context.commands.active;
    // The volumes count as shown only when neither the detector view nor a reference series takes
    // their place.
    return a.hasPrimaryVolume && !a.showsDetectorView && !a.showsReferenceSeries;
}

bool slabSettable(const MenuContext &context)
{
    // A pane that shows a projection has no slab to set, so all slab items are disabled there.
    return volumesShown(context) && !context.commands.active.focusedShowsProjection;
}

// The rules of command items by title.
MenuItemState commandState(const QString &title, const MenuContext &context)
{
    const CommandContext::Active &a = context.commands.active;
    const DrawTool tool = context.commands.shown.tool;
    // A title with no rule of its own is enabled and not ticked.
    MenuItemState state{true, false};
    // Tool titles are ticked by comparison with the shown workspace's tool, so the tick moves by
    // itself when the tool changes. Palette titles are compared with the focused pane and need
    // nuclear data.
    if (const std::optional<DrawTool> titled = fromRawValue<DrawTool>(title)) {
        state.checked = tool == *titled;
    } else if (const std::optional<Palette> palette = fromRawValue<Palette>(title)) {
        state.checked = context.focusedPalette == *palette;
        state.enabled = a.hasNuclear;
    }
    // This chain starts anew instead of continuing the one above. A title it knows replaces the
    // whole state, enabled and ticked together, whatever was set before.
    if (title == QLatin1String("Hide Patient Data"))
        state = {true, context.hidePatientData};
    else if (title == QLatin1String("Hide Viewport Overlays"))
        state = {true, !context.overlayTextVisible};
    else if (title == QLatin1String("Reference Lines"))
        state = {true, context.commands.shown.referenceLines};
    else if (title == QLatin1String("Synchronize"))
        state = {!context.commands.shown.isObliqueSession, context.commands.shown.synchronized};
    else if (title == QLatin1String("Play / Cine"))
        state = {true, a.focusedPlaying};
    else if (title == QLatin1String("VOI"))
        state = {true, tool == DrawTool::voi};
    else if (title == QLatin1String("Navigate Slices"))
        state = {true, tool == DrawTool::slices};
    else if (title == QLatin1String("MIP"))
        state = {volumesShown(context), a.focusedShowsProjection};
    else if (title == QLatin1String("Oblique / 3D MPR") || title == QLatin1String("Orthogonal"))
        state = {volumesShown(context), false};
    else if (title == QLatin1String("Slab Thickness"))
        state = {slabSettable(context), false};
    else if (title == QLatin1String("Metal Artifact Reduction"))
        state = {context.hasMarCandidate, context.hasMarCandidate && context.marEnabled};
    else if (title == QLatin1String("Clear All"))
        state = {context.hasAnnotationsToClear, false};
    else if (title == QLatin1String("Toggle Fusion"))
        state = {a.hasNuclear && !a.showsDetectorView, context.showsFusion};
    return state;
}

} // namespace workstation_menu_tree

MenuItemState validateMenuChoice(const MenuChoice &choice, const MenuContext &context, bool hasShortcut)
{
    using namespace workstation_menu_tree;
    // The tick is left without a value here, which is different from an answer of unticked. With
    // text focus only items that have a shortcut are disabled, so their keys remain with the text
    // field; an item without one can still be chosen.
    if (!context.present || context.sheetOpen || (context.textFocus && hasShortcut))
        return {false, std::nullopt};
    const CommandContext::Active &a = context.commands.active;
    // True when the whole grid is on screen, with no pane maximized or enlarged.
    const bool whole = !context.maximizedOrEnlarged;
    switch (choice.kind) {
    case Kind::command:
        return commandState(choice.text, context);
    case Kind::grid:
        // With one pane filling the grid, the single preset is ticked in place of the one
        // underneath: a maximized pane in a quad grid ticks single and not quad. During a
        // comparison no plain grid is ticked.
        return {true, !context.comparing && ((whole && context.preset == choice.preset) ||
                                             (!whole && choice.preset == PaneGridPreset::single()))};
    case Kind::arrangement:
        // An arrangement is ticked only on the quad preset, so the quad grid item and an
        // arrangement can be ticked at the same time.
        return {true, !context.comparing && context.preset == PaneGridPreset::quad() &&
                          context.gridLayout == choice.layout && whole};
    case Kind::comparison:
        return {true, context.comparing && context.preset == choice.preset};
    case Kind::palette:
        // Without nuclear data the items are disabled, but the tick is still worked out.
        return {a.hasNuclear,
                (a.showsDetectorView ? context.emissionPalette : context.fusionPalette) == choice.palette};
    case Kind::thickness:
        // The comparison is exact: a thickness of 5 ticks "5 mm", and a custom thickness of 4
        // ticks none of the fixed values.
        return {slabSettable(context), context.focusedSlab.thickness == float(choice.millimetres)};
    case Kind::slab:
        // At thickness 0 no mode is ticked, even though one is still stored. With 5 and the
        // maximum mode, that mode and "5 mm" are ticked and "Single Plane" is not.
        return {slabSettable(context), context.focusedSlab.thickness > 0 && context.focusedSlab.mode == choice.mode};
    case Kind::singleSlice:
        return {slabSettable(context), context.focusedSlab.thickness == 0};
    case Kind::window: {
        // The window of the pane is matched against the same list that the menu is built from. The
        // tick then goes by name, so two presets of equal name are ticked together, and a window
        // that matches none ticks nothing.
        const std::optional<QString> matching =
            context.ctPaneWindow.matchingPresetName(allWindows(context.savedCTWindows));
        return {context.ctShown, matching && *matching == choice.text};
    }
    case Kind::editWindows:
        return {context.ctShown && context.hasCTLibrary, false};
    case Kind::link:
        // A link needs at least two marked panes, and it is not offered while the panes are
        // synchronized.
        return {!context.commands.shown.synchronized && context.markedPanes >= 2, false};
    case Kind::unlink:
        return {context.commands.shown.hasLinkedPanes, false};
    case Kind::compareLink:
        // The scan offset ticks this item and at the same time disables the landmark item below.
        return {context.hasComparisonScans, context.commands.shown.hasScanOffset};
    case Kind::landmark:
        return {context.hasComparisonScans && !context.commands.shown.hasScanOffset, false};
    }
    // Each kind returns above; this line serves a value outside the enum.
    return {false, false};
}

bool canBeTicked(const MenuChoice &choice)
{
    using Kind = MenuChoice::Kind;
    switch (choice.kind) {
    // These kinds only start something, and validateMenuChoice never reports a tick for them.
    case Kind::editWindows:
    case Kind::link:
    case Kind::unlink:
    case Kind::landmark:
        return false;
    case Kind::command: {
        // The list has to follow commandState: a title given a tick there belongs here too, unless
        // the lookups below find it as a tool or palette title.
        static const QStringList ticking{
            QStringLiteral("Hide Patient Data"), QStringLiteral("Hide Viewport Overlays"),
            QStringLiteral("Reference Lines"), QStringLiteral("Synchronize"), QStringLiteral("Play / Cine"),
            QStringLiteral("VOI"), QStringLiteral("MIP"), QStringLiteral("Metal Artifact Reduction"),
            QStringLiteral("Toggle Fusion")};
        return ticking.contains(choice.text) || fromRawValue<DrawTool>(choice.text) ||
               fromRawValue<Palette>(choice.text);
    }
    default:
        return true;
    }
}

// --- Images ------------------------------------------------------------------------

QString symbolName(const QString &title, const QString &holdingMenu)
{
    // These are exact titles and are tried first. The prefixes, then the menu that holds the item,
    // and last a general symbol are used only when no entry fits.
    static const QHash<QString, QString> standard{
        {"Settings", "gearshape"},
        {"Services", "gearshape.2"},
        {"Show All", "eye"},
        {"Close", "xmark.rectangle"},
        {"Close All", "xmark.rectangle"},
        {"Close Study", "xmark.rectangle"},
        {"Cut", "scissors"},
        {"Copy", "document.on.document"},
        {"Paste", "document.on.clipboard"},
        {"Delete", "trash"},
        {"Select All", "selection.pin.in.out"},
        {"AutoFill", "pencil.and.list.clipboard"},
        {"Contact", "person.crop.circle"},
        {"Passwords", "key"},
        {"Credit Card", "creditcard"},
        {"Start Dictation", "mic"},
        {"Stop Dictation", "mic.slash"},
        {"Emoji & Symbols", "face.smiling"},
        {"Minimize", "minus.rectangle"},
        {"Minimize All", "minus.rectangle"},
        {"Zoom", "plus.magnifyingglass"},
        {"Left of Screen", "rectangle.lefthalf.inset.filled"},
        {"Return to Previous Size", "arrow.uturn.backward"},
        {"Zoom All", "plus.magnifyingglass"},
        {"Fill", "rectangle.expand.vertical"},
        {"Center", "rectangle.center.inset.filled"},
        {"Move & Resize", "arrow.up.left.and.arrow.down.right"},
        {"Full Screen Tile", "rectangle.split.2x1"},
        {"Show Tab Bar", "rectangle.topthird.inset.filled"},
        {"Hide Tab Bar", "rectangle.topthird.inset.filled"},
        {"Show All Tabs", "square.grid.2x2"},
        {"Show Previous Tab", "chevron.left"},
        {"Show Next Tab", "chevron.right"},
        {"Move Tab to New Window", "macwindow.badge.plus"},
        {"Merge All Windows", "square.stack"},
        {"Bring All to Front", "square.2.layers.3d.top.filled"},
        {"Arrange in Front", "square.stack"},
        {"Remove Window from Set", "rectangle.badge.minus"},
        {"Enter Full Screen", "arrow.up.left.and.arrow.down.right"},
        {"Exit Full Screen", "arrow.down.right.and.arrow.up.left"},
        {"Left", "rectangle.lefthalf.inset.filled"},
        {"Right", "rectangle.righthalf.inset.filled"},
        {"Top", "rectangle.tophalf.inset.filled"},
        {"Bottom", "rectangle.bottomhalf.inset.filled"},
        {"Right of Screen", "rectangle.righthalf.inset.filled"},
    };
    // The ellipses are cut from a view, so the title itself stays whole. "Settings…" is looked up
    // as "Settings".
    QStringView trimmed(title);
    while (trimmed.startsWith(u'\u2026'))
        trimmed = trimmed.mid(1);
    while (trimmed.endsWith(u'\u2026'))
        trimmed.chop(1);
    // A hit here comes before the prefixes, so "Hide Tab Bar" gets its own symbol and not the one
    // for "Hide ".
    if (const auto found = standard.constFind(trimmed.toString()); found != standard.constEnd())
        return *found;
    // The first prefix that fits wins, and it is tested on the untrimmed title. A closing space
    // asks for a further word, while "Quit" without one matches both the bare word and a longer
    // title.
    const std::pair<const char *, const char *> prefixes[] = {
        {"About ", "info.circle"},   {"Quit", "power"},         {"Undo", "arrow.uturn.backward"},
        {"Redo", "arrow.uturn.forward"}, {"Hide ", "eye.slash"}, {"Move to ", "display.2"},
        {"Move All to ", "display.2"}, {"New ", "macwindow.badge.plus"},
    };
    for (const auto &[prefix, symbol] : prefixes)
        if (title.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(symbol);
    // The holding menu is asked only after the title has given nothing, so a known title has the
    // same symbol in whichever menu it stands.
    if (holdingMenu == QLatin1String("Help"))
        return QStringLiteral("questionmark.circle");
    if (holdingMenu == QLatin1String("Move & Resize"))
        return QStringLiteral("rectangle.split.2x2");
    if (holdingMenu == QLatin1String("Window"))
        return QStringLiteral("macwindow");
    return QStringLiteral("command");
}

// The flag tells which set the name comes from: true goes with a name given by iconName, false
// with one given by symbolName. The commands are tried first, so their own icons win over the
// general symbols.
MenuImageChoice decorationImage(const QString &title, const QString &holdingMenu)
{
    if (const std::optional<WorkCommand> command = fromRawValue<WorkCommand>(title))
        return {true, iconName(*command)};
    // The title is compared with its ellipsis, as nothing has been trimmed here. Without it the
    // text would go on to symbolName.
    if (title == QStringLiteral("Save as PNG\u2026"))
        return {true, iconName(WorkCommand::save)};
    // The item shares the icon of the browser command, although its title differs from the one
    // that performFixed handles under another name only in being looked up here by hand.
    if (title == QLatin1String("Study Database"))
        return {true, iconName(WorkCommand::browser)};
    return {false, symbolName(title, holdingMenu)};
}
