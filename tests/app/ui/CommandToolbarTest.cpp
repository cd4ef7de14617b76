/*
 * Drives the whole command column against a real workspace holding two volumes. Clicks go through
 * the buttons to the workspace or open a popover, and changes made to the workspace come back to
 * the buttons on a later pass of the event loop, so almost every step is followed by settling.
 * Popovers from a button and from a shortcut are kept apart: the first opens on request of the
 * button, the second on the whole column. Several columns can exist at once and share the shortcut
 * bus, so each must react to its own workspace only.
 */
#include "app/ui/CommandToolbar.h"

#include "app/WorkstationShortcutBus.h"
#include "browser/BrowserStudy.h"
#include "app/ui/CommandButton.h"
#include "app/ui/CommandIcon.h"
#include "app/ui/CommandPopover.h"
#include "app/ui/LayoutPicker.h"
#include "app/ui/SidebarSection.h"
#include "app/ui/ToolList.h"
#include "pane/ui/SlabOptions.h"
#include "preferences/ui/StationaryToolbarTip.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using workspacetest::box;

// A box of the modality in the frame of reference.
std::shared_ptr<Volume> boxOf(const QString &modality, const QString &frame = QStringLiteral("1.2.3"))
{
    // Modality and frame are set here; the rest of the geometry keeps the helper's defaults, so
    // boxes made this way share it.
    workspacetest::GeometryBox spec;
    spec.modality = modality;
    spec.frame = frame;
    return workspacetest::box(spec);
}

const std::vector<ToolSection> viewSections{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                            ToolSection::reconstruction};

// The column reads the workspaces on the next passes of the event loop.
void settle()
{
    QTest::qWait(30);
}

// A window's study of a CT and a PET, and a column over it.
struct Column {
    std::unique_ptr<Workspace> windowWorkspace = std::make_unique<Workspace>();
    std::unique_ptr<CommandToolbar> toolbar;

    // Sections and operations can be replaced, so a test can show another part of the column or
    // swap in an operation with a known result.
    explicit Column(std::vector<ToolSection> sections = viewSections,
                    CommandDispatch::Operations operations = CommandDispatch::standardOperations())
    {
        widgettest::ensureApplication();
        // The order matters: the next two lines take the first volume as the anatomy and the
        // second, the PT, as the nuclear one.
        windowWorkspace->volumes.set({box({}), boxOf(QStringLiteral("PT"))});
        windowWorkspace->anatomy.set(windowWorkspace->volumes()[0]);
        windowWorkspace->nuclear.set(windowWorkspace->volumes()[1]);
        // The same workspace is passed for both references, so the window's workspace is also the
        // one the commands act on.
        toolbar = std::make_unique<CommandToolbar>(*windowWorkspace, *windowWorkspace, std::move(sections), std::move(operations));
        toolbar->resize(250, 700);
        toolbar->show();
        settle();
    }
    // The toolbar was built on references to the workspace, so it has to go first.
    ~Column()
    {
        toolbar.reset();
        windowWorkspace.reset();
    }

    CommandButton *button(WorkCommand command) const { return toolbar->button(command); }
    void click(WorkCommand command) const
    {
        // The click goes to the icon, which is the part that acts as the face; a null button for a
        // command outside the shown sections would crash here.
        QTest::mouseClick(button(command)->icon(), Qt::LeftButton);
        settle();
    }
};

} // namespace

// The section keys are checked as full strings because a changed key would no longer match a state
// stored under the old one.
TEST(CommandToolbar, SectionsHoldTheirCommandsUnderTheirKeys)
{
    Column column;
    const auto sections = column.toolbar->findChildren<SidebarSection *>();
    ASSERT_EQ(sections.size(), 4);
    QStringList keys;
    for (const SidebarSection *section : sections)
        keys.append(section->key());
    EXPECT_TRUE(keys.contains(QStringLiteral("workstation.sidebar.expanded.View & Layout")));
    EXPECT_TRUE(keys.contains(QStringLiteral("workstation.sidebar.expanded.Reconstruction & MPR")));
    EXPECT_FALSE(keys.contains(QStringLiteral("workstation.sidebar.expanded.Reconstructions & 3D MPR")));
    for (const ToolSection section : viewSections)
        for (const WorkCommand command : commands(section)) {
            CommandButton *button = column.button(command);
            ASSERT_NE(button, nullptr) << rawValue(command).toStdString();
            EXPECT_EQ(button->tip()->text(), help(command));
        }
    // A command whose section was not passed in has no button at all, and the lookup returns null.
    EXPECT_EQ(column.button(WorkCommand::importStudy), nullptr) << "the study section is the other column's";
    // Four buttons a row fit the column, Measure and ROI with their options.
    EXPECT_LE(column.button(WorkCommand::roi)->geometry().right(), 250);
}

TEST(CommandToolbar, ButtonsFollowTheWorkspaces)
{
    Column column;
    CommandButton *zoom = column.button(WorkCommand::zoom);
    CommandButton *measure = column.button(WorkCommand::measure);
    EXPECT_FALSE(zoom->icon()->isSelected());
    column.click(WorkCommand::zoom);
    EXPECT_EQ(column.windowWorkspace->marks().tool(), DrawTool::zoom);
    EXPECT_TRUE(zoom->icon()->isSelected());

    // Chosen elsewhere (a menu): Measure shows it and selects it next.
    column.windowWorkspace->marks().tool.set(DrawTool::perpendicular);
    settle();
    EXPECT_TRUE(measure->icon()->isSelected());
    EXPECT_FALSE(zoom->icon()->isSelected());
    // Panning first takes the selection away from Measure. The click after it must bring back the
    // perpendicular tool and not a default one.
    column.click(WorkCommand::pan);
    column.click(WorkCommand::measure);
    EXPECT_EQ(column.windowWorkspace->marks().tool(), DrawTool::perpendicular);

    // A projection on the focused pane: the slab is gone.
    EXPECT_TRUE(column.button(WorkCommand::slab)->icon()->isEnabled());
    // Toggled on the workspace and not by a click, so both the disabled slab and the selected MIP
    // come from following the views.
    column.windowWorkspace->views().toggleProjection();
    settle();
    EXPECT_FALSE(column.button(WorkCommand::slab)->icon()->isEnabled());
    EXPECT_TRUE(column.button(WorkCommand::mip)->icon()->isSelected());
    EXPECT_TRUE(column.button(WorkCommand::oblique)->icon()->isEnabled());
}

TEST(CommandToolbar, LayoutPopoverChangesTheGridAndCloses)
{
    Column column;
    column.click(WorkCommand::layout);
    CommandPopover *popover = column.toolbar->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    // The cast returns null for any other widget, so the next check also confirms which content
    // was opened.
    auto *picker = qobject_cast<LayoutPicker *>(popover->content());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->tiles().size(), 14u) << "the full picker from the button";
    // Only after this choice is the 2×4 button checked as enabled.
    picker->button(QStringLiteral("Comparative (Prior / Current)"))->click();
    EXPECT_TRUE(picker->button(QStringLiteral("2×4"))->isEnabled());
    EXPECT_FALSE(column.button(WorkCommand::layout)->tip()->isEnabled()) << "tips are off while it is open";

    const PaneGridPreset sixPanes{2, 3, false};
    LayoutTile *six = nullptr;
    // The tile is searched by its preset, so the test does not depend on the order of the tiles.
    for (LayoutTile *tile : picker->tiles())
        if (tile->preset() == sixPanes)
            six = tile;
    ASSERT_NE(six, nullptr);
    QTest::mouseClick(six, Qt::LeftButton);
    settle();
    EXPECT_EQ(column.windowWorkspace->rows().preset(), sixPanes);
    EXPECT_FALSE(column.toolbar->state().popup());
    // The popover may be gone already or merely hidden; either counts as closed. The state above
    // it must report no popup in both cases.
    EXPECT_TRUE(column.toolbar->popover() == nullptr || !column.toolbar->popover()->isVisible());
    EXPECT_TRUE(column.button(WorkCommand::layout)->tip()->isEnabled());
}

TEST(CommandToolbar, ChoicesOfMeasureAndRoi)
{
    Column column;
    // Set before the list opens, so that the list has a row to mark as current.
    column.windowWorkspace->marks().tool.set(DrawTool::square);
    settle();
    QTest::mouseClick(column.button(WorkCommand::roi)->optionsButton(), Qt::LeftButton);
    ASSERT_NE(column.toolbar->popover(), nullptr);
    auto *list = qobject_cast<ToolList *>(column.toolbar->popover()->content());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 5u);
    int current = 0;
    for (const ToolRow *row : list->rows())
        current += row->isCurrent() ? (row->tool() == DrawTool::square ? 1 : 100) : 0;
    EXPECT_EQ(current, 1);
    // Clicking the face with the choices open keeps the tool.
    column.windowWorkspace->marks().tool.set(DrawTool::zoom);
    // A normal click would select the remembered shape. With the choices open it must leave zoom
    // alone.
    column.click(WorkCommand::roi);
    EXPECT_EQ(column.windowWorkspace->marks().tool(), DrawTool::zoom);

    // A row: its tool, and the popover closes.
    QTest::mouseClick(list->rows()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(column.windowWorkspace->marks().tool(), DrawTool::openPolygon);
    EXPECT_FALSE(column.toolbar->state().popup());
    // The ROI button now selects that shape.
    column.click(WorkCommand::pan);
    column.click(WorkCommand::roi);
    EXPECT_EQ(column.windowWorkspace->marks().tool(), DrawTool::openPolygon);
}

TEST(CommandToolbar, SlabPopoverEditsTheFocusedPane)
{
    Column column;
    // The pane is focused before the popover opens, because the edit below is expected to land on
    // the axial pane.
    column.windowWorkspace->focus(Pane::axial);
    settle();
    column.click(WorkCommand::slab);
    ASSERT_NE(column.toolbar->popover(), nullptr);
    auto *options = qobject_cast<SlabOptions *>(column.toolbar->popover()->content());
    ASSERT_NE(options, nullptr);
    auto *field = options->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("12"));
    // Setting the text alone is not taken as the end of the edit; Return commits it.
    QTest::keyClick(field, Qt::Key_Return);
    // The entry must exist before it is read, as at() throws for a pane without a slab.
    ASSERT_TRUE(column.windowWorkspace->slabs().count(Pane::axial));
    EXPECT_FLOAT_EQ(column.windowWorkspace->slabs().at(Pane::axial).thickness, 12.0f);
    settle();
    EXPECT_TRUE(column.button(WorkCommand::slab)->icon()->isSelected());
    // Another pane focused: its own single plane.
    column.windowWorkspace->focus(Pane::coronal);
    settle();
    EXPECT_FALSE(column.button(WorkCommand::slab)->icon()->isSelected());
}

TEST(CommandToolbar, ShortcutsOpenTheirPopoverOnTheWholeColumnOfTheirWindow)
{
    Column window;
    Column other;
    // The study is marked as loading before the shortcut is posted, and the popover must open all
    // the same.
    window.windowWorkspace->studies().loading.set(true);
    WorkstationShortcutBus::shared().post(window.windowWorkspace.get(), QStringLiteral("Custom Grid"));
    settle();
    ASSERT_NE(window.toolbar->shortcutPopover(), nullptr);
    // The anchor is the toolbar itself and not the layout button, which is how a shortcut's
    // popover differs from a clicked one.
    EXPECT_EQ(window.toolbar->shortcutPopover()->anchor(), window.toolbar.get());
    auto *picker = qobject_cast<LayoutPicker *>(window.toolbar->shortcutPopover()->content());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->tiles().empty()) << "the custom grid only";
    EXPECT_EQ(other.toolbar->shortcutPopover(), nullptr);
    // Hidden first, so that the click below starts without an open shortcut popover.
    window.toolbar->shortcutPopover()->hide();
    settle();

    // The button afterwards: the full picker.
    window.click(WorkCommand::layout);
    ASSERT_NE(window.toolbar->popover(), nullptr);
    picker = qobject_cast<LayoutPicker *>(window.toolbar->popover()->content());
    ASSERT_NE(picker, nullptr);
    // The custom grid mode belonged to the shortcut and must not stick to the button's picker.
    EXPECT_EQ(picker->tiles().size(), 14u);
    window.toolbar->popover()->hide();

    // An unknown text and another window's workspace change nothing.
    const bool lines = other.windowWorkspace->referenceLines();
    // The unknown text is posted first, so the valid shortcut after it also shows that the column
    // still listens.
    WorkstationShortcutBus::shared().post(window.windowWorkspace.get(), QStringLiteral("No Such Command"));
    WorkstationShortcutBus::shared().post(window.windowWorkspace.get(), QStringLiteral("Reference Lines"));
    settle();
    EXPECT_EQ(other.windowWorkspace->referenceLines(), lines);
    EXPECT_NE(window.windowWorkspace->referenceLines(), lines);
}

TEST(CommandToolbar, AFailedRestoreShowsTheStudyManagementAlert)
{
    CommandDispatch::Operations operations;
    // The replacement reports its failure at once, through the completion, without touching
    // storage.
    operations.restoreWorkspace = [](Workspace &, CommandDispatch::Completion done) {
        done(QStringLiteral("<b>Saved workspace</b> unreadable"));
    };
    Column column({ToolSection::study}, operations);
    BrowserStudy study;
    study.id = QStringLiteral("1");
    // The study is listed before the click, and settling lets the column read it first.
    column.windowWorkspace->studies().browserStudies.set({study});
    settle();
    column.click(WorkCommand::restoreWorkspace);
    QMessageBox *alert = column.toolbar->failureAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Study Management"));
    EXPECT_EQ(alert->text(), QStringLiteral("<b>Saved workspace</b> unreadable"));
    // The tags in the message are there on purpose: as plain text they appear literally and are
    // not rendered as bold.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_NE(column.windowWorkspace->snapshotMessage(), QStringLiteral("Workspace restored"));
    alert->accept();
    settle();
    // Accepting the alert has to clear the error in the state, not just close the box.
    EXPECT_FALSE(column.toolbar->state().saveError());
}

