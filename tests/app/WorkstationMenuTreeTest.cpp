/*
 * Checks the workstation menus from their static description to their effect: the tree of titles
 * and choices, where the menus land in a menu bar, what performing a choice changes, when an item
 * is enabled or ticked, and which image it gets. Tests of the tree read nodes by title and compare
 * whole title lists, so item order counts. The performing tests share a fixture with one
 * workspace, a CT, a PET and a window library, and send choices through performMenuChoice.
 * Validation mostly works on a hand-built MenuContext, one change per case, and a last fixture
 * test confirms that menuContext fills such a context from real workspaces. Posts on the shared
 * shortcut bus are caught by a recorder that must exist before the choice is performed.
 */
#include "app/WorkstationMenuTree.h"

#include "app/WorkstationShortcutBus.h"
#include "pane/CTWindowLibrary.h"
#include "platform/DefaultsFlag.h"
#include "platform/UserDefaults.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Kind = MenuChoice::Kind;

// The single ellipsis character, not three full stops. Titles are compared exactly, so a title
// ending in "..." would not match.
const QString dots = QStringLiteral("\u2026");

// Searches the direct children only and gives the first match. The pointer leads into the given
// menu, so it is valid no longer than that menu, and it is null when no title matches. Most
// callers assert on it before they look inside.
const MenuNode *childTitled(const MenuNode &menu, const QString &title)
{
    for (const MenuNode &child : menu.children)
        if (child.title == title)
            return &child;
    return nullptr;
}

// The titles of a menu's items, "-" for a separator.
QStringList titlesOf(const MenuNode &menu)
{
    // The result keeps the order of the children and one entry for each, so comparing it with a
    // literal list also catches a moved item or separator, and an index into the list is the index
    // into children.
    QStringList titles;
    for (const MenuNode &child : menu.children)
        titles << (child.separator ? QStringLiteral("-") : child.title);
    return titles;
}

// Returns a reference into the tree, which therefore has to outlive the call. An unknown title
// gives an empty node instead of null, so a comparison of its titles fails with a readable message
// rather than a crash.
const MenuNode &menuTitled(const QString &title)
{
    for (const MenuNode &menu : workstationMenuTree())
        if (menu.title == title)
            return menu;
    // Static, because the reference is returned to the caller and a local node would be gone by
    // then.
    static const MenuNode none;
    return none;
}

// Every post on the shortcut bus while it lives.
struct BusPosts {
    QStringList titles;
    // Serves as the context object of the connection, so the connection ends when it is destroyed.
    // It is declared after titles and is thus destroyed before it, which means the lambda cannot
    // append to a list that no longer exists. As a QObject it also makes the struct uncopyable,
    // which the captured this pointer relies on.
    QObject receiver;
    BusPosts()
    {
        // With sender and receiver on the same thread the lambda runs during the emit itself, so a
        // test can read titles right after performing a choice, without spinning an event loop.
        QObject::connect(&WorkstationShortcutBus::shared(), &WorkstationShortcutBus::shortcut, &receiver,
                         [this](Workspace *, const QString &text) { titles << text; });
    }
};

} // namespace

// --- The tree ------------------------------------------------------------------------

TEST(WorkstationMenuTree, TheFiveMenusAndTheirItems)
{
    EXPECT_EQ(workstationMenuTitles(),
              (QList<QString>{"View & Layout", "Navigation & Orientation", "Analysis & Measurement",
                              "Reconstructions & 3D MPR", "Image Display"}));

    const MenuNode &view = menuTitled(QStringLiteral("View & Layout"));
    EXPECT_EQ(titlesOf(view), (QStringList{"Layout", "Fit", "Synchronize", "Sync", "Reference Lines"}));
    const MenuNode *layout = childTitled(view, QStringLiteral("Layout"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(titlesOf(*layout),
              (QStringList{"1\u00D71", "1\u00D72", "2\u00D71", "2\u00D72", "2+1", "1\u00D73", "2\u00D73", "3\u00D73",
                           "3\u00D71", "3\u00D72", "1\u00D74", "2\u00D74", "2\u00D75", "2\u00D76", "-",
                           "CT / PET / Fusion / MIP", "Axial / Sagittal / Coronal / MIP",
                           "Comparative (Prior / Current)", "Custom Layout" + dots, "Layout Options" + dots}));
    // Each preset item applies its preset and shows its grid.
    for (std::size_t i = 0; i < PaneGridPreset::all().size(); ++i) {
        // The same index is used for the menu and for the preset list, so the grids must come
        // first in the Layout menu and in the order of PaneGridPreset::all(). An item put before
        // them would shift the pairs.
        const MenuNode &item = layout->children[i];
        EXPECT_EQ(item.choice, MenuChoice::grid(PaneGridPreset::all()[i]));
        EXPECT_EQ(item.glyph.kind, MenuGlyph::Kind::grid);
        EXPECT_EQ(item.glyph.preset, PaneGridPreset::all()[i]);
    }
    const MenuNode *comparative = childTitled(*layout, QStringLiteral("Comparative (Prior / Current)"));
    ASSERT_NE(comparative, nullptr);
    EXPECT_EQ(titlesOf(*comparative), (QStringList{"2\u00D74", "2\u00D73", "3\u00D72", "4\u00D72", "Custom" + dots}));
    // Index 3 is the item "4×2": the numbers of the title go into the preset in the same order, 4
    // and then 2. The false marks a plain grid, as opposed to the "2+1" split.
    EXPECT_EQ(comparative->children[3].choice, MenuChoice::comparison(PaneGridPreset{4, 2, false}));
    const MenuNode *sync = childTitled(view, QStringLiteral("Sync"));
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(titlesOf(*sync), (QStringList{"Sync Windows", "Unlink Windows", "Sync Current & Prior Scans",
                                            "Link at Selected Landmarks", "-", "Sync Options" + dots}));

    EXPECT_EQ(titlesOf(menuTitled(QStringLiteral("Navigation & Orientation"))),
              (QStringList{"Zoom", "Pan", "Rotate", "Navigate Slices", "Reset Orientation", "Play / Cine",
                           "Flip Vertically", "Flip Horizontally"}));

    const MenuNode &analysis = menuTitled(QStringLiteral("Analysis & Measurement"));
    EXPECT_EQ(titlesOf(analysis), (QStringList{"Measure", "ROI", "VOI", "Annotate", "Arrow", "Clear All"}));
    const MenuNode *measure = childTitled(analysis, QStringLiteral("Measure"));
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(titlesOf(*measure), (QStringList{"Length", "Angle", "Circle and Angle", "Perpendicular Lines"}));
    // The shown title and the shortcut action are separate values. "Length" is filed under
    // "Measure", while "Angle" uses its own title, so renaming an item does not by itself change
    // its shortcut action.
    EXPECT_EQ(measure->children[0].shortcutAction, QStringLiteral("Measure"));
    EXPECT_EQ(measure->children[1].shortcutAction, QStringLiteral("Angle"));
    EXPECT_EQ(measure->children[1].glyph.kind, MenuGlyph::Kind::shapeTool);
    const MenuNode *roi = childTitled(analysis, QStringLiteral("ROI"));
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(titlesOf(*roi), (QStringList{"Open Polygon", "Closed Polygon", "Circle", "Square", "Freehand", "-",
                                           "Activate ROI"}));
    // The last item stands after the separator and carries the command "ROI", not its own title
    // "Activate ROI".
    EXPECT_EQ(roi->children.back().choice, MenuChoice::command(QStringLiteral("ROI")));

    const MenuNode &reconstruction = menuTitled(QStringLiteral("Reconstructions & 3D MPR"));
    EXPECT_EQ(titlesOf(reconstruction), (QStringList{"Orthogonal", "Oblique / 3D MPR", "MIP", "Slab Thickness"}));
    const MenuNode *slab = childTitled(reconstruction, QStringLiteral("Slab Thickness"));
    ASSERT_NE(slab, nullptr);
    EXPECT_EQ(titlesOf(*slab), (QStringList{"Single Plane", "1 mm", "3 mm", "5 mm", "10 mm", "20 mm", "-", "MIP",
                                            "MinIP", "Average", "Custom Thickness" + dots}));
    // Indices count from "Single Plane" at 0 and include the separator. So 1, 3, 5 and 10 mm are 1
    // to 4, the separator is 6, MIP is 7 and MinIP is 8.
    EXPECT_EQ(slab->children[4].choice, MenuChoice::thickness(10));
    EXPECT_EQ(slab->children[8].choice, MenuChoice::slab(SlabMode::minimum));
    EXPECT_EQ(slab->children[8].image, QStringLiteral("arrow.down.to.line"));

    const MenuNode &display = menuTitled(QStringLiteral("Image Display"));
    EXPECT_EQ(titlesOf(display), (QStringList{"Window / Level", "Hide Viewport Overlays", "Hide Patient Data",
                                              "CT Window", "Fusion LUTs", "Metal Artifact Reduction", "Toggle Fusion"}));
    const MenuNode *windows = childTitled(display, QStringLiteral("CT Window"));
    ASSERT_NE(windows, nullptr);
    // Here the tree is checked for its flag alone. The items of this menu depend on the saved
    // presets and are built by ctWindowMenuNodes, which has its own test.
    EXPECT_TRUE(windows->ctWindows);
    const MenuNode *luts = childTitled(display, QStringLiteral("Fusion LUTs"));
    ASSERT_NE(luts, nullptr);
    // An assertion rather than an expectation, because the next checks index up to 10 and would
    // read past the end of a shorter list.
    ASSERT_EQ(luts->children.size(), 28u);
    // The title and the palette's name differ here: "WarmMetal (HotMetal)" selects Palette::metal.
    // The neighbour at index 9 is checked too, so that the two similar titles cannot trade places
    // unnoticed.
    EXPECT_EQ(luts->children[10].title, QStringLiteral("WarmMetal (HotMetal)"));
    EXPECT_EQ(luts->children[10].choice, MenuChoice::colourMap(Palette::metal));
    EXPECT_EQ(luts->children[9].title, QStringLiteral("HotIron"));
    for (const MenuNode &lut : luts->children)
        EXPECT_EQ(lut.glyph.kind, MenuGlyph::Kind::palette);
}

TEST(WorkstationMenuTree, TheCTWindowItemsFollowTheSavedPresets)
{
    // A single saved preset, with the width first and the level second, as in the other windows of
    // these tests.
    const std::vector<CTWindowPreset> saved{{QStringLiteral("Wide"), {2500, 500}}};
    const std::vector<MenuNode> nodes = ctWindowMenuNodes(saved);
    // Seven built-in windows, one saved preset, a separator and the item that adds a window make
    // 10. The assertion also guards the fixed indices below.
    ASSERT_EQ(nodes.size(), 10u);
    QStringList titles;
    for (const MenuNode &node : nodes)
        titles << (node.separator ? QStringLiteral("-") : node.title);
    EXPECT_EQ(titles, (QStringList{"Soft Tissue", "Lung", "Bone", "Brain", "Mediastinum", "Liver", "Vascular", "Wide",
                                   "-", "Add Custom CT Window" + dots}));
    EXPECT_EQ(nodes[1].image, QStringLiteral("menu-lung"));
    EXPECT_EQ(nodes[5].image, QStringLiteral("tool-liver"));
    // Saved presets follow the seven built-in ones, so the first of them has index 7. It gets the
    // general custom image, while Lung and Liver have images of their own.
    EXPECT_EQ(nodes[7].image, QStringLiteral("menu-custom"));
    EXPECT_EQ(nodes[7].choice, MenuChoice::window(QStringLiteral("Wide")));
    EXPECT_EQ(nodes[9].choice, MenuChoice::of(Kind::editWindows));
    // The names leave out the separator and the adding item: 7 + 1 = 8 with the saved preset, and
    // 7 with none.
    EXPECT_EQ(ctWindowMenuNames(saved).size(), 8);
    EXPECT_EQ(ctWindowMenuNames({}).size(), 7);
}

// --- Placement in the bar ---------------------------------------------------------------

namespace {

// Inserts the five menus into a bar of titles as the window does: from the
// last to the first, each not already present at its insertion index.
QStringList inserted(QStringList bar)
{
    const QList<QString> titles = workstationMenuTitles();
    const std::vector<QString> items(titles.begin(), titles.end());
    // The index is tested and then lowered, so the body sees 4 down to 0 for five menus and the
    // unsigned value never wraps inside it. Working backwards means that the later menus are
    // already in the bar when an earlier one is placed.
    for (std::size_t index = items.size(); index-- > 0;) {
        if (bar.contains(items[index]))
            continue;
        // The index is computed from the bar as it stands before this insertion, so it has to be
        // asked for anew on each pass. The predicate tells the function which entry is the
        // "Window" menu.
        bar.insert(menuInsertionIndex(bar, items, index, [](const QString &t) { return t == u"Window"; }),
                   items[index]);
    }
    return bar;
}

} // namespace

TEST(WorkstationMenuTree, TheFiveMenusStandTogetherBeforeWindow)
{
    const QStringList five = workstationMenuTitles();
    EXPECT_EQ(inserted({"Tarnwell", "File", "Edit", "View", "Window"}),
              QStringList({"Tarnwell", "File", "Edit", "View"}) + five + QStringList{"Window"});
    // "Help" stands after "Window" and stays there: the five menus go before "Window", not simply
    // before the last entry.
    EXPECT_EQ(inserted({"Tarnwell", "File", "Edit", "View", "Window", "Help"}),
              QStringList({"Tarnwell", "File", "Edit", "View"}) + five + QStringList({"Window", "Help"}));
    // Without "Window" they go to the end.
    EXPECT_EQ(inserted({"Tarnwell", "File", "View"}), QStringList({"Tarnwell", "File", "View"}) + five);
    // A bar that lost the second and fourth gets them back in their places.
    QStringList dropped = QStringList({"Tarnwell", "File", "View"}) + five + QStringList{"Window"};
    // The first, third and fifth menus remain and are skipped by the loop. Going backwards, the
    // fourth is put back before the fifth and then the second before the third, which restores the
    // full order.
    dropped.removeAll(five[1]);
    dropped.removeAll(five[3]);
    EXPECT_EQ(inserted(dropped), QStringList({"Tarnwell", "File", "View"}) + five + QStringList{"Window"});
}

// --- Performing -----------------------------------------------------------------------

namespace {

// Sets the modality and leaves the rest of the box at its defaults, so the volumes of one test
// share their geometry and differ in modality.
std::shared_ptr<Volume> menuVolume(const QString &modality)
{
    workspacetest::GeometryBox spec;
    spec.modality = modality;
    return workspacetest::box(spec);
}

// The window's main workspace with a CT and a PET, and the CT windows with
// one saved preset.
class MenuPerformTest : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object and so before any of its workspaces is built.
    // From then on the standard defaults live in a temporary file, and the tests neither read nor
    // change the settings of the person running them.
    static void SetUpTestSuite()
    {
        // Static, so that the folder lasts until the process ends. The standard defaults keep
        // pointing into it after this function has returned.
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }

    void SetUp() override
    {
        ct = menuVolume(QStringLiteral("CT"));
        pet = menuVolume(QStringLiteral("PT"));
        windowWorkspace.volumes.set({ct, pet});
        windowWorkspace.anatomy.set(ct);
        windowWorkspace.nuclear.set(pet);
        windows.save(QStringLiteral("Wide"), {2500, 500});
        // Both targets are the same workspace here, the one on show and the window's main one.
        // Tests that need one of them missing clear that pointer before they perform a choice.
        targets.shown = &windowWorkspace;
        targets.windowWorkspace = &windowWorkspace;
        targets.ctWindows = &windows;
    }

    // Reads targets at the moment of the call, so a test may change a target between two choices.
    bool perform(const MenuChoice &choice) { return performMenuChoice(choice, targets); }
    // A pane without an entry in the slab table counts as showing a single slice, which is how an
    // untouched pane looks.
    SlabSettings slabOf(Pane pane) const
    {
        const auto found = windowWorkspace.slabs().find(pane);
        return found == windowWorkspace.slabs().end() ? SlabSettings::single() : found->second;
    }

    // The order of these members matters. The defaults need the folder's path and the library
    // needs the defaults, so each is built after what it uses and destroyed before it. A folder
    // for each test keeps saved presets from leaking into the next one.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("windows.ini"))};
    CTWindowLibrary windows{defaults, [] { return true; }};
    std::shared_ptr<Volume> ct;
    std::shared_ptr<Volume> pet;
    Workspace windowWorkspace;
    // Holds the addresses of members above, filled in by SetUp, so it is declared after the things
    // it points to.
    MenuTargets targets;
};

} // namespace

TEST_F(MenuPerformTest, SlabItemsChangeTheFocusedPanesSlab)
{
    windowWorkspace.focus(Pane::axial);
    ASSERT_EQ(slabOf(Pane::axial), SlabSettings::single());
    // Choosing a mode on a single slice also raises the thickness to 1. At thickness 0 no mode is
    // shown as active, as the validation cases expect, so the choice would otherwise have no
    // visible result.
    EXPECT_TRUE(perform(MenuChoice::slab(SlabMode::minimum)));
    EXPECT_EQ(slabOf(Pane::axial), (SlabSettings{1, SlabMode::minimum}));
    EXPECT_TRUE(perform(MenuChoice::thickness(10)));
    EXPECT_EQ(slabOf(Pane::axial), (SlabSettings{10, SlabMode::minimum})) << "the mode is kept";
    EXPECT_TRUE(perform(MenuChoice::slab(SlabMode::average)));
    EXPECT_EQ(slabOf(Pane::axial), (SlabSettings{10, SlabMode::average})) << "a thicker slab keeps its thickness";
    // Going back to a single slice sets the thickness to 0 and leaves the average mode in place.
    EXPECT_TRUE(perform(MenuChoice::of(Kind::singleSlice)));
    EXPECT_EQ(slabOf(Pane::axial), (SlabSettings{0, SlabMode::average}));
    EXPECT_EQ(slabOf(Pane::coronal), SlabSettings::single()) << "only the focused pane";
}

TEST_F(MenuPerformTest, CTWindowsGoToTheCTPane)
{
    // The pane that has the focus and the pane whose window is expected to change. They differ
    // when the focused pane shows the PET or the projection.
    struct Case {
        Pane focused;
        Pane changed;
    };
    // Unsynchronised, so that a window reaches only the pane it is set on.
    windowWorkspace.views().synchronized.set(false);
    for (const Case c : {Case{Pane::emission, Pane::anatomy}, Case{Pane::mip, Pane::anatomy},
                         Case{Pane::axial, Pane::axial}}) {
        // Puts the panes back to 400/40 with no preset name. The first two cases both change the
        // anatomy pane, so without this the second could pass on the result of the first.
        for (const Pane pane : {Pane::anatomy, Pane::emission, Pane::mip, Pane::axial})
            windowWorkspace.applyCTWindow(pane, std::nullopt, 400, 40);
        windowWorkspace.focus(c.focused);
        ASSERT_TRUE(perform(MenuChoice::window(QStringLiteral("Lung"))));
        const AnatomicalWindow shown = windowWorkspace.intensity(c.changed).anatomicalSetting;
        // The choice holds just the name "Lung"; performing it has to look up the values 1500/-600
        // and record the name along with them.
        EXPECT_EQ(shown.values, (Vec2{1500, -600})) << rawValue(c.focused).toStdString();
        EXPECT_EQ(shown.presetName, QStringLiteral("Lung"));
        // Skipped for the axial case, where the focused pane is itself the one that changes. For
        // the others it proves that the window did not also reach the focused pane.
        if (c.changed != c.focused) {
            EXPECT_EQ(windowWorkspace.intensity(c.focused).window(), (Vec2{400, 40})) << rawValue(c.focused).toStdString();
        }
    }
    // A saved preset by its name; a name that is gone does nothing.
    windowWorkspace.focus(Pane::axial);
    ASSERT_TRUE(perform(MenuChoice::window(QStringLiteral("Wide"))));
    EXPECT_EQ(windowWorkspace.intensity(Pane::axial).window(), (Vec2{2500, 500}));
    // The window is still 2500/500 afterwards, so a failed lookup neither clears the window nor
    // falls back to a built-in one.
    EXPECT_FALSE(perform(MenuChoice::window(QStringLiteral("Deleted"))));
    EXPECT_EQ(windowWorkspace.intensity(Pane::axial).window(), (Vec2{2500, 500}));
}

TEST_F(MenuPerformTest, TheEditorIsSeededWithTheCTPanesWindow)
{
    // The focus is on the PET pane while the distinct window 900/90 is set on the anatomy pane, so
    // the editor can receive that pair only if the focus is redirected to the CT pane.
    windowWorkspace.focus(Pane::emission);
    windowWorkspace.applyCTWindow(Pane::anatomy, std::nullopt, 900, 90);
    // Optional, so that an editor that was never opened can be told from one opened with some
    // values.
    std::optional<std::pair<Pane, Vec2>> opened;
    targets.editWindows = [&](Workspace &workspace, Pane pane, Vec2 shown) {
        // Compares addresses: the editor must get the workspace itself, as changes made to a copy
        // would be lost.
        EXPECT_EQ(&workspace, &windowWorkspace);
        opened = std::pair{pane, shown};
    };
    EXPECT_TRUE(perform(MenuChoice::of(Kind::editWindows)));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, Pane::anatomy);
    EXPECT_EQ(opened->second, (Vec2{900, 90}));
    // Without a CT window library there is nothing to edit.
    opened.reset();
    // The record was cleared just before, so an empty value at the end shows that the callback was
    // not called a second time.
    targets.ctWindows = nullptr;
    EXPECT_FALSE(perform(MenuChoice::of(Kind::editWindows)));
    EXPECT_FALSE(opened);
}

TEST_F(MenuPerformTest, PalettesGoToPetOnlyOnADetectorViewElseToTheFusion)
{
    const Palette fusionBefore = windowWorkspace.fusionPalette();
    // If the fusion already used iron, the check after the choice would pass without the choice
    // having done anything.
    ASSERT_NE(fusionBefore, Palette::iron);
    ASSERT_TRUE(perform(MenuChoice::colourMap(Palette::iron)));
    EXPECT_EQ(windowWorkspace.fusionPalette(), Palette::iron);

    // A planar detector view as the emission image.
    std::shared_ptr<Volume> planar = menuVolume(QStringLiteral("NM"));
    // The detector view is filled in before the volume becomes the emission image, so the
    // workspace has it from the moment the volume is set. The assertion below confirms that the
    // workspace now counts as showing one.
    planar->detectorView = Volume::DetectorView{QStringLiteral("1.2"), QStringLiteral("ANT"), false, false};
    windowWorkspace.nuclear.set(planar);
    ASSERT_TRUE(windowWorkspace.showsDetectorView());
    // A palette other than the iron chosen before, so that the emission and fusion palettes can be
    // told apart afterwards.
    ASSERT_TRUE(perform(MenuChoice::colourMap(Palette::jet)));
    EXPECT_EQ(windowWorkspace.palette(Pane::emission), Palette::jet);
    EXPECT_EQ(windowWorkspace.fusionPalette(), Palette::iron) << "the fusion palette is left alone";
}

TEST_F(MenuPerformTest, LayoutItemsActOnTheLibraryAndCommandsReachTheirColumn)
{
    ASSERT_TRUE(perform(MenuChoice::grid(PaneGridPreset{3, 3, false})));
    EXPECT_EQ(windowWorkspace.rows().preset(), (PaneGridPreset{3, 3, false}));
    // An arrangement also brings its own grid. The 3×3 set just before must give way to the 2×2
    // that the MPR arrangement uses.
    ASSERT_TRUE(perform(MenuChoice::arrangement(GridLayout::mpr)));
    EXPECT_EQ(windowWorkspace.rows().gridLayout(), GridLayout::mpr);
    EXPECT_EQ(windowWorkspace.rows().preset(), PaneGridPreset::quad());

    // Items that open the column's popovers post their command's title.
    BusPosts bus;
    // The items are taken from the real tree, so this checks the choice stored in each item
    // together with what performing it does. Their order is the order of the titles expected on
    // the bus.
    const std::vector<const MenuNode *> items{
        childTitled(*childTitled(menuTitled("View & Layout"), "Layout"), "Custom Layout" + dots),
        childTitled(*childTitled(menuTitled("View & Layout"), "Layout"), "Layout Options" + dots),
        childTitled(*childTitled(*childTitled(menuTitled("View & Layout"), "Layout"), "Comparative (Prior / Current)"),
                    "Custom" + dots),
        childTitled(*childTitled(menuTitled("View & Layout"), "Sync"), "Sync Options" + dots),
        childTitled(*childTitled(menuTitled("Reconstructions & 3D MPR"), "Slab Thickness"), "Custom Thickness" + dots),
        childTitled(*childTitled(menuTitled("Analysis & Measurement"), "ROI"), "Activate ROI"),
    };
    for (const MenuNode *item : items) {
        ASSERT_NE(item, nullptr);
        // The choice is optional, as separators and submenus need none, so it is tested before it
        // is read.
        ASSERT_TRUE(item->choice);
        EXPECT_TRUE(perform(*item->choice));
    }
    // The posted title is the command's and often not the item's: "Custom Layout…" posts "Custom
    // Grid", and "Custom…" under the comparison posts "Comparative Options". Comparing the whole
    // list also rules out extra posts.
    EXPECT_EQ(bus.titles,
              (QStringList{"Custom Grid", "Layout", "Comparative Options", "Sync", "Slab Thickness", "ROI"}));

    // Tool items choose the tool on the shown workspace.
    ASSERT_TRUE(perform(MenuChoice::command(QStringLiteral("Angle"))));
    // The effect of a tool item is read from the workspace's marks, not from the bus.
    EXPECT_EQ(windowWorkspace.marks().tool(), DrawTool::angle);
}

TEST_F(MenuPerformTest, NothingRunsWithoutTheWorkspaces)
{
    BusPosts bus;
    // The two workspaces are taken away one at a time, each with choices that need it, and the
    // first is restored before the second is cleared.
    targets.windowWorkspace = nullptr;
    EXPECT_FALSE(perform(MenuChoice::grid(PaneGridPreset::single())));
    EXPECT_FALSE(perform(MenuChoice::command(QStringLiteral("Fit"))));
    targets.windowWorkspace = &windowWorkspace;
    targets.shown = nullptr;
    EXPECT_FALSE(perform(MenuChoice::of(Kind::link)));
    // A single pane was asked for above, so finding the 2×2 grid shows that the refused choice
    // changed nothing. Likewise the empty bus shows that the refused "Fit" was not posted.
    EXPECT_EQ(windowWorkspace.rows().preset(), PaneGridPreset::quad());
    EXPECT_TRUE(bus.titles.isEmpty());
}

// --- Validation -------------------------------------------------------------------------

namespace {

// A present context: a CT and a PET shown, nothing maximised, 2×2 clinical.
MenuContext menuPetCt()
{
    // The starting point of the validation cases. Fields not set here keep their defaults, so a
    // case has to set whatever else its rule depends on.
    MenuContext context;
    context.present = true;
    CommandContext::Active &a = context.commands.active;
    a.hasPrimaryVolume = a.hasAnatomy = a.hasNuclear = a.focusedPaneHasVolume = true;
    // Set explicitly because linking windows is disabled while the panes are synchronised, and the
    // link cases with one or two marked panes must not be decided by that.
    context.commands.shown.synchronized = false;
    context.ctShown = true;
    context.hasCTLibrary = true;
    context.preset = PaneGridPreset::quad();
    return context;
}

// One row of the table below: change alters a fresh context, choice is the item asked about, and
// name is printed when the result differs from expected.
struct ValidationCase {
    const char *name;
    std::function<void(MenuContext &)> change;
    MenuChoice choice;
    MenuItemState expected;
};

// The third value makes this the "2+1" layout. It has the same 2 and 2 as the plain 2×2 grid, so a
// comparison that ignored the flag would tick the wrong item.
const PaneGridPreset splitPreset{2, 2, true};

} // namespace

TEST(WorkstationMenuValidation, ItemsFollowTheWindowsState)
{
    const auto same = [](MenuContext &) {};
    const auto split = [](MenuContext &c) { c.preset = splitPreset; };
    // The preset stays "2+1" while one pane fills the window. The tick must follow what is seen,
    // so it moves to 1×1 even though the stored preset has not changed.
    const auto splitMaximised = [](MenuContext &c) {
        c.preset = splitPreset;
        c.maximizedOrEnlarged = true;
    };
    // The preset is set to the same 2×4 that the comparison uses. The plain 2×4 grid item must
    // still be unticked, which shows that comparing takes the tick away and not a mismatch of
    // sizes.
    const auto comparing = [](MenuContext &c) {
        c.comparing = true;
        c.preset = PaneGridPreset{2, 4, false};
    };
    const auto threeByThree = [](MenuContext &c) { c.preset = PaneGridPreset{3, 3, false}; };
    // The context is plain data and nothing keeps its fields in step, so both the anatomy flag and
    // the CT flag have to be cleared by hand.
    const auto petOnly = [](MenuContext &c) {
        c.commands.active.hasAnatomy = false;
        c.ctShown = false;
    };
    // The two palettes differ on purpose: with a detector view the tick follows the emission
    // palette, jet, and not the fusion palette, iron.
    const auto detector = [](MenuContext &c) {
        c.commands.active.showsDetectorView = true;
        c.emissionPalette = Palette::jet;
        c.fusionPalette = Palette::iron;
    };
    const auto sheet = [](MenuContext &c) { c.sheetOpen = true; };
    // Three panes are marked, enough for linking, so the disabled item can only come from the
    // synchronisation.
    const auto synchronised = [](MenuContext &c) {
        c.commands.shown.synchronized = true;
        c.markedPanes = 3;
    };
    // Two is the smallest number of marked panes that can be linked; the next change, with one,
    // must leave the item disabled.
    const auto twoMarked = [](MenuContext &c) { c.markedPanes = 2; };
    const auto oneMarked = [](MenuContext &c) { c.markedPanes = 1; };
    // An offset between the scans is what counts as the rows being linked. It ticks the scan link
    // and disables the landmark link; the next change has the comparison scans without the offset
    // and expects the reverse.
    const auto rowsLinked = [](MenuContext &c) {
        c.hasComparisonScans = true;
        c.commands.shown.hasScanOffset = true;
    };
    const auto rowsApart = [](MenuContext &c) { c.hasComparisonScans = true; };
    const auto lungWindow = [](MenuContext &c) { c.ctPaneWindow = AnatomicalWindow{{1500, -600}, std::nullopt}; };
    // The saved preset has the same values as Lung, 1500/-600, so the recorded name decides and
    // just "My Lung" is ticked. In the next change the name is missing and the equal values go to
    // the built-in Lung.
    const auto lungAsCustom = [](MenuContext &c) {
        c.savedCTWindows = {{QStringLiteral("My Lung"), {1500, -600}}};
        c.ctPaneWindow = AnatomicalWindow{{1500, -600}, QStringLiteral("My Lung")};
    };
    const auto lungSavedToo = [](MenuContext &c) {
        c.savedCTWindows = {{QStringLiteral("My Lung"), {1500, -600}}};
        c.ctPaneWindow = AnatomicalWindow{{1500, -600}, std::nullopt};
    };
    const auto slab5Mip = [](MenuContext &c) { c.focusedSlab = SlabSettings{5, SlabMode::maximum}; };
    const auto projection = [](MenuContext &c) { c.commands.active.focusedShowsProjection = true; };
    const auto textFocus = [](MenuContext &c) { c.textFocus = true; };
    const auto absent = [](MenuContext &c) { c.present = false; };

    // The first value is whether the item is enabled, the second its tick. So "off" means enabled
    // but unticked, not disabled. An empty second value says nothing about the tick, which is
    // expected when a sheet is open, a workspace is absent, or a keyed item meets a text field.
    const MenuItemState on{true, true}, off{true, false}, disabled{false, false}, untouched{false, std::nullopt};
    const PaneGridPreset one = PaneGridPreset::single();
    // Cases on one rule come in pairs, one where the tick or the enabling applies and one where it
    // does not. A disabled item can still be ticked: with a detector view "Single Plane" expects
    // false and true, since the default slab is a single slice although it cannot be changed
    // there. Without a CT the window items and the editor are disabled but the colour maps stay
    // available, as those need the PET.
    const std::vector<ValidationCase> cases{
        {"2+1 ticks 2+1", split, MenuChoice::grid(splitPreset), on},
        {"2+1 leaves 1x1", split, MenuChoice::grid(one), off},
        {"maximised ticks 1x1", splitMaximised, MenuChoice::grid(one), on},
        {"maximised leaves 2+1", splitMaximised, MenuChoice::grid(splitPreset), off},
        {"comparing ticks no grid", comparing, MenuChoice::grid(PaneGridPreset{2, 4, false}), off},
        {"comparing ticks no arrangement", comparing, MenuChoice::arrangement(GridLayout::clinical), off},
        {"comparing ticks its preset", comparing, MenuChoice::comparison(PaneGridPreset{2, 4, false}), on},
        {"comparing leaves other presets", comparing, MenuChoice::comparison(PaneGridPreset{2, 3, false}), off},
        {"clinical at 2x2", same, MenuChoice::arrangement(GridLayout::clinical), on},
        {"mpr not at clinical", same, MenuChoice::arrangement(GridLayout::mpr), off},
        {"clinical not at 3x3", threeByThree, MenuChoice::arrangement(GridLayout::clinical), off},
        {"not comparing: comparison unticked", same, MenuChoice::comparison(PaneGridPreset::quad()), off},
        {"PET only: CT window off", petOnly, MenuChoice::window(QStringLiteral("Lung")), disabled},
        {"PET only: editor off", petOnly, MenuChoice::of(Kind::editWindows), disabled},
        {"PET only: LUT on", petOnly, MenuChoice::colourMap(Palette::jet), off},
        {"no CT library: editor off", [](MenuContext &c) { c.hasCTLibrary = false; },
         MenuChoice::of(Kind::editWindows), disabled},
        {"detector: thickness off", detector, MenuChoice::thickness(5), disabled},
        {"detector: single plane off", detector, MenuChoice::of(Kind::singleSlice), {false, true}},
        {"detector: slab mode off", detector, MenuChoice::slab(SlabMode::average), disabled},
        {"detector: MIP off", detector, MenuChoice::command(QStringLiteral("MIP")), disabled},
        {"detector: fusion off", detector, MenuChoice::command(QStringLiteral("Toggle Fusion")), disabled},
        {"detector: LUT of PET Only", detector, MenuChoice::colourMap(Palette::jet), on},
        {"detector: not the fusion LUT", detector, MenuChoice::colourMap(Palette::iron), off},
        {"fused: the fusion LUT", [](MenuContext &c) { c.fusionPalette = Palette::iron; },
         MenuChoice::colourMap(Palette::iron), on},
        {"sheet: grid", sheet, MenuChoice::grid(PaneGridPreset::quad()), untouched},
        {"sheet: command", sheet, MenuChoice::command(QStringLiteral("Fit")), untouched},
        {"sheet: LUT", sheet, MenuChoice::colourMap(Palette::bw), untouched},
        {"sheet: CT window", sheet, MenuChoice::window(QStringLiteral("Lung")), untouched},
        {"no workspaces", absent, MenuChoice::command(QStringLiteral("Fit")), untouched},
        {"text focus without a key", textFocus, MenuChoice::command(QStringLiteral("Fit")), off},
        {"sync windows while synchronised", synchronised, MenuChoice::of(Kind::link), disabled},
        {"sync windows with two marked", twoMarked, MenuChoice::of(Kind::link), off},
        {"sync windows with one marked", oneMarked, MenuChoice::of(Kind::link), disabled},
        {"unlink without links", same, MenuChoice::of(Kind::unlink), disabled},
        {"rows linked: landmarks off", rowsLinked, MenuChoice::of(Kind::landmark), disabled},
        {"rows linked: scans ticked", rowsLinked, MenuChoice::of(Kind::compareLink), on},
        {"rows apart: landmarks on", rowsApart, MenuChoice::of(Kind::landmark), off},
        {"rows apart: scans unticked", rowsApart, MenuChoice::of(Kind::compareLink), off},
        {"no comparison: scans off", same, MenuChoice::of(Kind::compareLink), disabled},
        {"lung window ticks Lung", lungWindow, MenuChoice::window(QStringLiteral("Lung")), on},
        {"lung window leaves Bone", lungWindow, MenuChoice::window(QStringLiteral("Bone")), off},
        {"custom name recorded", lungAsCustom, MenuChoice::window(QStringLiteral("My Lung")), on},
        {"custom name recorded: not Lung", lungAsCustom, MenuChoice::window(QStringLiteral("Lung")), off},
        {"equal custom without its name: Lung", lungSavedToo, MenuChoice::window(QStringLiteral("Lung")), on},
        {"slab 5 mm", slab5Mip, MenuChoice::thickness(5), on},
        {"slab 5 mm: not 10", slab5Mip, MenuChoice::thickness(10), off},
        {"slab MIP mode", slab5Mip, MenuChoice::slab(SlabMode::maximum), on},
        {"single plane: no mode", same, MenuChoice::slab(SlabMode::maximum), off},
        {"single plane ticked", same, MenuChoice::of(Kind::singleSlice), on},
        {"projection: slab off", projection, MenuChoice::thickness(1), disabled},
        {"projection: MIP ticked", projection, MenuChoice::command(QStringLiteral("MIP")), on},
        {"tool ticked", [](MenuContext &c) { c.commands.shown.tool = DrawTool::angle; },
         MenuChoice::command(QStringLiteral("Angle")), on},
        {"other tool", [](MenuContext &c) { c.commands.shown.tool = DrawTool::angle; },
         MenuChoice::command(QStringLiteral("Length")), off},
        {"VOI is the sphere", [](MenuContext &c) { c.commands.shown.tool = DrawTool::voi; },
         MenuChoice::command(QStringLiteral("VOI")), on},
        {"overlays hidden", [](MenuContext &c) { c.overlayTextVisible = false; },
         MenuChoice::command(QStringLiteral("Hide Viewport Overlays")), on},
        {"patient data hidden", [](MenuContext &c) { c.hidePatientData = true; },
         MenuChoice::command(QStringLiteral("Hide Patient Data")), on},
        {"oblique tab: no synchronize", [](MenuContext &c) { c.commands.shown.isObliqueSession = true; },
         MenuChoice::command(QStringLiteral("Synchronize")), disabled},
        {"nothing to clear", same, MenuChoice::command(QStringLiteral("Clear All")), disabled},
        {"no MAR candidate", same, MenuChoice::command(QStringLiteral("Metal Artifact Reduction")), disabled},
        {"MAR on", [](MenuContext &c) { c.hasMarCandidate = c.marEnabled = true; },
         MenuChoice::command(QStringLiteral("Metal Artifact Reduction")), on},
        {"fusion shown", [](MenuContext &c) { c.showsFusion = true; },
         MenuChoice::command(QStringLiteral("Toggle Fusion")), on},
        {"palette title without emission", petOnly, MenuChoice::command(QStringLiteral("Jet")), off},
        {"palette title on PET-less", [](MenuContext &c) { c.commands.active.hasNuclear = false; },
         MenuChoice::command(QStringLiteral("Jet")), disabled},
    };
    for (const ValidationCase &c : cases) {
        // Built anew for each case, so a change made by one case cannot affect the next.
        MenuContext context = menuPetCt();
        c.change(context);
        EXPECT_EQ(validateMenuChoice(c.choice, context), c.expected) << c.name;
    }
    // An item given a key is disabled while a text field has the focus.
    MenuContext typing = menuPetCt();
    typing.textFocus = true;
    // The last argument says that the item has a key. The table has the same choice and text focus
    // without it and expects the item to stay enabled, so both conditions are needed to disable
    // it.
    EXPECT_EQ(validateMenuChoice(MenuChoice::command(QStringLiteral("Fit")), typing, true), untouched);
    // With the focus gone the same keyed item is enabled again, so having a key does not disable
    // it on its own.
    typing.textFocus = false;
    EXPECT_EQ(validateMenuChoice(MenuChoice::command(QStringLiteral("Fit")), typing, true), off);
}

TEST_F(MenuPerformTest, TheSnapshotReadsTheWorkspaces)
{
    // The focus is on the PET pane, while the CT window is set on the anatomy pane. The snapshot
    // has to take the slab from the focused pane and the window from the CT pane, and this setup
    // tells the two apart.
    windowWorkspace.focus(Pane::emission);
    windowWorkspace.applyCTWindow(Pane::anatomy, std::nullopt, 1500, -600);
    windowWorkspace.slabs.modify([](std::map<Pane, SlabSettings> &table) { table[Pane::emission] = {3, SlabMode::average}; });
    windowWorkspace.setFusionPalette(Palette::iron);
    windowWorkspace.rows().applyPreset(PaneGridPreset{2, 2, true});

    // Taken after the changes above, because it copies the state into a context to validate
    // against. Later changes to the workspace need a new call, as the checks at the end make.
    MenuContext context = menuContext(&windowWorkspace, &windowWorkspace, &windows, false, false);
    ASSERT_TRUE(context.present);
    EXPECT_TRUE(context.ctShown);
    EXPECT_EQ(context.focusedSlab, (SlabSettings{3, SlabMode::average}));
    EXPECT_EQ(context.fusionPalette, Palette::iron);
    EXPECT_EQ(context.preset, (PaneGridPreset{2, 2, true}));
    // The one preset that SetUp saved in the library.
    ASSERT_EQ(context.savedCTWindows.size(), 1u);
    // The window was set by its values and without a name, so Lung is ticked because 1500/-600
    // match it.
    EXPECT_EQ(validateMenuChoice(MenuChoice::window(QStringLiteral("Lung")), context), (MenuItemState{true, true}))
        << "the CT pane's window, not the focused PET pane's";
    EXPECT_EQ(validateMenuChoice(MenuChoice::slab(SlabMode::average), context), (MenuItemState{true, true}));
    EXPECT_EQ(validateMenuChoice(MenuChoice::grid(PaneGridPreset{2, 2, true}), context), (MenuItemState{true, true}));

    // An MR anatomy is no CT: its windows are not offered.
    windowWorkspace.anatomy.set(menuVolume(QStringLiteral("MR")));
    EXPECT_FALSE(menuContext(&windowWorkspace, &windowWorkspace, &windows, false, false).ctShown);
    // Either workspace missing is enough to make the context absent, which in turn disables the
    // items without touching their ticks.
    EXPECT_FALSE(menuContext(nullptr, &windowWorkspace, &windows, false, false).present);
    EXPECT_FALSE(menuContext(&windowWorkspace, nullptr, &windows, false, false).present);
}

// --- Images of the other items ------------------------------------------------------

TEST(WorkstationMenuImages, SymbolsByTitleAndHoldingMenu)
{
    // The menu that holds the item is part of the lookup, since a title alone does not always
    // settle the symbol.
    struct Case {
        const char *title;
        const char *menu;
        const char *symbol;
    };
    // Titles match with or without the ellipsis, and "Undo Typing" matches on its beginning.
    // "Settings…" and "Settings window" must differ, so the first word is not enough. An unknown
    // title takes its symbol from the menu, as "Something" does under "Move & Resize", or else
    // gets "command". A title that is nothing but an ellipsis also ends there.
    const Case cases[] = {
        {"Enter Full Screen\u2026", "View", "arrow.up.left.and.arrow.down.right"},
        {"Enter Full Screen", "View", "arrow.up.left.and.arrow.down.right"},
        {"Exit Full Screen", "View", "arrow.down.right.and.arrow.up.left"},
        {"About Tarnwell", "Help", "info.circle"},
        {"Quit Tarnwell", "File", "power"},
        {"Undo Typing", "Edit", "arrow.uturn.backward"},
        {"Redo", "Edit", "arrow.uturn.forward"},
        {"Hide Others", "Edit", "eye.slash"},
        {"New Window", "File", "macwindow.badge.plus"},
        {"Move to Display 2", "Window", "display.2"},
        {"Settings\u2026", "File", "gearshape"},
        {"Copy", "Edit", "document.on.document"},
        {"Bring All to Front", "Window", "square.2.layers.3d.top.filled"},
        {"Minimize", "Window", "minus.rectangle"},
        {"Close Study", "File", "xmark.rectangle"},
        {"Tarnwell User Manual", "Help", "questionmark.circle"},
        {"Settings window", "Window", "macwindow"},
        {"Something", "Move & Resize", "rectangle.split.2x2"},
        {"Something", "View", "command"},
        {"\u2026", "View", "command"},
    };
    // The titles contain the ellipsis, which takes several bytes and has to be decoded as UTF-8.
    // The symbol names are plain ASCII, for which Latin-1 gives the same text.
    for (const Case &c : cases)
        EXPECT_EQ(symbolName(QString::fromUtf8(c.title), QString::fromUtf8(c.menu)), QString::fromLatin1(c.symbol))
            << c.title << " in " << c.menu;
}

TEST(WorkstationMenuImages, CommandTitlesGetToolIconsAndOthersSymbols)
{
    // True in the result means a tool icon and false a symbol name. Titles that belong to a
    // command get the tool icon, whichever menu holds them, as "Zoom" does under "Window".
    EXPECT_EQ(decorationImage(QStringLiteral("Import DICOM"), QStringLiteral("File")),
              (MenuImageChoice{true, QStringLiteral("tool-import")}));
    EXPECT_EQ(decorationImage(QStringLiteral("Zoom"), QStringLiteral("Window")),
              (MenuImageChoice{true, QStringLiteral("tool-zoom")}));
    // The ellipsis does not keep a title from being recognised as a command.
    EXPECT_EQ(decorationImage(QStringLiteral("Save as PNG\u2026"), QStringLiteral("File")),
              (MenuImageChoice{true, QStringLiteral("tool-save")}));
    EXPECT_EQ(decorationImage(QStringLiteral("Study Database"), QStringLiteral("File")),
              (MenuImageChoice{true, QStringLiteral("tool-browser")}));
    // With no tool icon for the title, the result is the symbol that the table above expects for
    // "Close Study" from symbolName.
    EXPECT_EQ(decorationImage(QStringLiteral("Close Study"), QStringLiteral("File")),
              (MenuImageChoice{false, QStringLiteral("xmark.rectangle")}));
    EXPECT_EQ(decorationImage(QStringLiteral("Paste"), QStringLiteral("Edit")),
              (MenuImageChoice{false, QStringLiteral("document.on.clipboard")}));
}
