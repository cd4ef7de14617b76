#pragma once

// The workstation's five command menus without a window: what each item is
// ("MenuChoice"), how the menus are laid out, what an item does to the
// window's workspaces, when it is enabled and ticked, and the images the
// other items of the menu bar are given.
//
// Workspaces are named by their roles: shown (the workspace the screen
// shows), windowWorkspace (the window's main workspace) and active (shown's
// active workspace, with its focused pane), each looked up when an item runs
// or is validated.

#include "app/CommandAvailability.h"
#include "measure/DrawTool.h"
#include "pane/CTWindowPreset.h"
#include "pane/GridLayout.h"
#include "pane/PaneIntensity.h"
#include "pane/SlabSettings.h"
#include "preferences/Palette.h"
#include "preferences/PaneGridPreset.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CTWindowLibrary;
class Workspace;

// What a menu item does, with its payload.
struct MenuChoice {
    enum class Kind {
        command,     // text: a command title, run by WorkstationKeys::perform
        grid,        // preset
        arrangement, // layout
        comparison,  // preset
        palette,     // palette
        thickness,   // millimetres
        window,      // text: a CT window preset name
        slab,        // mode
        editWindows,
        singleSlice,
        link,
        unlink,
        compareLink,
        landmark,
    };

    Kind kind = Kind::command;
    QString text;
    PaneGridPreset preset;
    GridLayout layout = GridLayout::clinical;
    Palette palette = Palette::bw;
    int millimetres = 0;
    SlabMode mode = SlabMode::maximum;

    static MenuChoice of(Kind kind)
    {
        MenuChoice choice;
        choice.kind = kind;
        return choice;
    }
    static MenuChoice command(const QString &title) { return withText(Kind::command, title); }
    static MenuChoice window(const QString &name) { return withText(Kind::window, name); }
    static MenuChoice grid(PaneGridPreset p) { return withPreset(Kind::grid, p); }
    static MenuChoice comparison(PaneGridPreset p) { return withPreset(Kind::comparison, p); }
    static MenuChoice arrangement(GridLayout g)
    {
        MenuChoice choice = of(Kind::arrangement);
        choice.layout = g;
        return choice;
    }
    static MenuChoice colourMap(Palette p)
    {
        MenuChoice choice = of(Kind::palette);
        choice.palette = p;
        return choice;
    }
    static MenuChoice thickness(int mm)
    {
        MenuChoice choice = of(Kind::thickness);
        choice.millimetres = mm;
        return choice;
    }
    static MenuChoice slab(SlabMode m)
    {
        MenuChoice choice = of(Kind::slab);
        choice.mode = m;
        return choice;
    }

    friend bool operator==(const MenuChoice &, const MenuChoice &) = default;

private:
    static MenuChoice withText(Kind kind, const QString &text)
    {
        MenuChoice choice = of(kind);
        choice.text = text;
        return choice;
    }
    static MenuChoice withPreset(Kind kind, PaneGridPreset preset)
    {
        MenuChoice choice = of(kind);
        choice.preset = preset;
        return choice;
    }
};

// A picture drawn for an item in place of its named image.
struct MenuGlyph {
    enum class Kind { none, grid, thickness, palette, shapeTool };
    Kind kind = Kind::none;
    PaneGridPreset preset;        // grid
    int millimetres = 0;          // thickness
    Palette palette = Palette::bw; // palette
    DrawTool tool = DrawTool::cursor; // shapeTool

    friend bool operator==(const MenuGlyph &, const MenuGlyph &) = default;
};

// One item of the menus: an actionable item (with a choice), a submenu (with
// children) or a separator.
struct MenuNode {
    QString title;
    std::optional<MenuChoice> choice;
    QString image; // an asset ("tool-…", "menu-…") or a system symbol name
    MenuGlyph glyph;
    QString shortcutAction; // the command title the item stands for; empty for most
    bool separator = false;
    // The "CT Window" submenu: its items come from ctWindowMenuNodes.
    bool ctWindows = false;
    std::vector<MenuNode> children;
};

// The five menus in order: "View & Layout", "Navigation & Orientation",
// "Analysis & Measurement", "Reconstructions & 3D MPR", "Image Display".
const std::vector<MenuNode> &workstationMenuTree();
// The titles of the five menus, in order.
QList<QString> workstationMenuTitles();

// The items of "CT Window": the seven built-ins, the saved presets, a
// separator and "Add Custom CT Window…".
std::vector<MenuNode> ctWindowMenuNodes(const std::vector<CTWindowPreset> &saved);
// Their names in that order: what the menu compares before it refills.
QList<QString> ctWindowMenuNames(const std::vector<CTWindowPreset> &saved);

// Where the item `item` of `inserted` goes in the bar: before the first later
// inserted item that is in the bar, else before the windows menu, else at the
// end.
template <typename Item, typename IsWindowsMenu>
qsizetype menuInsertionIndex(const QList<Item> &bar, const std::vector<Item> &inserted, std::size_t item,
                             IsWindowsMenu isWindowsMenu)
{
    for (std::size_t later = item + 1; later < inserted.size(); ++later)
        if (const qsizetype at = bar.indexOf(inserted[later]); at >= 0)
            return at;
    for (qsizetype at = 0; at < bar.size(); ++at)
        if (isWindowsMenu(bar[at]))
            return at;
    return bar.size();
}

// --- Performing ---------------------------------------------------------------

struct MenuTargets {
    Workspace *shown = nullptr;
    Workspace *windowWorkspace = nullptr;
    const CTWindowLibrary *ctWindows = nullptr;
    std::function<void()> closeStudy;
    // Opens the custom CT window editor for the active workspace's CT pane,
    // seeded with the window shown there; only called with a CT window library.
    std::function<void(Workspace &active, Pane ctPane, Vec2 shown)> editWindows;
};

// "CT Only" when the focused pane is "PET Only" or "3D MIP", else the focused pane.
Pane ctPaneFor(Pane focused);

// Runs the item on the targets; nothing unless shown and windowWorkspace
// exist.
// Whether anything was run.
bool performMenuChoice(const MenuChoice &choice, const MenuTargets &targets);

// --- Validation ---------------------------------------------------------------

// A snapshot of what the items' states depend on, taken when a menu opens.
struct MenuContext {
    bool present = false;    // host, shown and windowWorkspace exist
    bool sheetOpen = false;  // a sheet is open over the window
    bool textFocus = false;  // a text field of the window has the focus
    CommandContext commands; // the column's snapshot

    // windowWorkspace
    bool comparing = false;
    PaneGridPreset preset;
    GridLayout gridLayout = GridLayout::clinical;
    bool maximizedOrEnlarged = false;
    bool overlayTextVisible = true;
    bool hasAnnotationsToClear = false;

    // shown
    std::size_t markedPanes = 0;
    bool hasComparisonScans = false;

    // active
    bool ctShown = false; // an anatomy of modality exactly "CT"
    AnatomicalWindow ctPaneWindow;
    Palette emissionPalette = Palette::bw;
    Palette fusionPalette = Palette::bw;
    Palette focusedPalette = Palette::bw;
    SlabSettings focusedSlab;
    bool showsFusion = false;
    bool hasMarCandidate = false;
    bool marEnabled = false;

    // the window
    bool hasCTLibrary = false;
    std::vector<CTWindowPreset> savedCTWindows;
    bool hidePatientData = false;
};

// Built next to commandContext; an absent shown or window workspace gives a
// context that is not present.
MenuContext menuContext(Workspace *windowWorkspace, Workspace *shown, const CTWindowLibrary *ctWindows, bool sheetOpen,
                        bool textFocus);

struct MenuItemState {
    bool enabled = false;
    // None: the check mark is left as it is.
    std::optional<bool> checked;
    friend bool operator==(const MenuItemState &, const MenuItemState &) = default;
};

// hasShortcut: the item was given a key, which a focused text field keeps.
MenuItemState validateMenuChoice(const MenuChoice &choice, const MenuContext &context, bool hasShortcut = false);
// Whether the rules can ever tick the item (it is then checkable).
bool canBeTicked(const MenuChoice &choice);

// --- Images of the menu bar's other items --------------------------------------

// The system symbol for an item's title in the menu that holds it (the
// menu's title; "Window" is the windows menu).
QString symbolName(const QString &title, const QString &holdingMenu);

// What image decoration gives an item without one: a tool icon by asset name,
// or a system symbol.
struct MenuImageChoice {
    bool toolIcon = false;
    QString name;
    friend bool operator==(const MenuImageChoice &, const MenuImageChoice &) = default;
};
MenuImageChoice decorationImage(const QString &title, const QString &holdingMenu);
