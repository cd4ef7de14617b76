/*
 * Checks how the workstation window turns key presses, command titles and edit items into actions
 * on its workspaces. A press takes two steps: decide maps the key and the scene's flags to an
 * action, then run carries it out and tells whether the press was consumed. Titles go to perform,
 * which acts itself or posts the title on a shared bus. The fixture's main workspace and active
 * comparison row show which of the two was reached. Settings go to a temporary file, which must be
 * in place before a command writes one. The file items at the end use perform too.
 */
#include "app/WorkstationKeys.h"

#include "app/InspectorText.h"
#include "app/StudyFileCommands.h"
#include "app/WorkCommand.h"
#include "app/WorkstationShortcutBus.h"
#include "platform/DefaultsFlag.h"
#include "platform/UserDefaults.h"
#include "viewport/PaneFacts.h"
#include "workspace/VolumeBoxes.h"
#include "workspace/Workspace.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using workspacetest::box;
using Action = WorkstationKeys::KeyAction;
using Edit = WorkstationKeys::EditItem;

// Every post on the bus while it lives.
struct RecordingBus {
    std::vector<std::pair<Workspace *, QString>> posts;
    // The context object of the connection. It is declared after posts and so destroyed before it,
    // which ends the connection while the list the lambda writes to still exists.
    QObject receiver;
    RecordingBus()
    {
        // The bus is shared by the whole process, so posts meant for other windows are recorded
        // too. That is why the workspace pointer is kept with each text.
        QObject::connect(&WorkstationShortcutBus::shared(), &WorkstationShortcutBus::shortcut, &receiver,
                         [this](Workspace *windowWorkspace, const QString &text) { posts.emplace_back(windowWorkspace, text); });
    }
};

// A circle region on the middle slice of a volume.
ImageMeasurement circleMark(const std::shared_ptr<Volume> &volume, Vec3 centre)
{
    ImageMeasurement mark;
    mark.tool = DrawTool::roi;
    mark.normal = {0, 0, 1};
    mark.a = centre;
    // The second point lies 2 along x from the centre, so a centre of {4, 4, 4} gives {6, 4, 4}.
    // Both points stay in the plane of the normal.
    mark.b = centre + Vec3{2, 0, 0};
    mark.drawingRight = {1, 0, 0};
    mark.targetVolume = volume;
    return mark;
}

// The window's main workspace showing a CT, and a comparison row in slot 2
// (the second workspace) that is active.
class WorkstationKeysTest : public ::testing::Test
{
protected:
    // Runs once before the first test of this suite. The directory is static because a local one
    // would be deleted on return, taking the settings file with it.
    static void SetUpTestSuite()
    {
        static QTemporaryDir store;
        UserDefaults::useFileForStandard(store.filePath(QStringLiteral("standard.ini")));
    }

    // The volume has to be in the main workspace before the row is made from it, and slot 2 can be
    // made active once it is filled. Tests that want the main workspace to be the active one set
    // activeAssignment back to nullopt.
    void SetUp() override
    {
        ct = box({});
        windowWorkspace.volumes.set({ct});
        windowWorkspace.anatomy.set(ct);
        row = windowWorkspace.rows().makeAssignedPane(2, ct);
        windowWorkspace.rows().activeAssignment.set(2);
    }

    std::shared_ptr<Volume> ct;
    Workspace windowWorkspace;
    std::shared_ptr<Workspace> row;
    // Listens from construction on, before SetUp runs, so tests that expect an exact number of
    // posts clear the list first.
    RecordingBus bus;
};

// The smallest scene in which keys act: no selection, no drag, and the three conditions decide
// insists on. Tests change single flags from here.
WorkstationKeys::KeyScene readyScene()
{
    WorkstationKeys::KeyScene scene;
    scene.ownWindow = scene.windowActive = scene.modelPresent = true;
    return scene;
}

} // namespace

TEST_F(WorkstationKeysTest, BuiltInCTWindowsByTitleReachTheActiveFocusedPaneOnly)
{
    // Without an active row the checks below would look at the wrong workspace, so the test stops
    // here if the fixture did not set it up.
    ASSERT_EQ(&windowWorkspace.activeWorkspace(), row.get());
    WorkstationKeys::perform(QStringLiteral("CT Window \u00B7 Lung"), windowWorkspace, &windowWorkspace, {});
    const AnatomicalWindow lung{Vec2{1500, -600}, QStringLiteral("Lung")};
    // perform was given the main workspace, yet the setting lands on the row, so it looks up the
    // active workspace itself.
    EXPECT_EQ(row->intensity(row->focusedPane()).anatomicalSetting, lung);
    EXPECT_TRUE(bus.posts.empty());

    // Anything but the exact title is forwarded, once, with the window's workspace.
    for (const char *title : {"CT Window \u00B7 Lung ", "CT Window \u00B7 lung", "CT Window - Lung",
                              "CT Window \u00B7 My Custom"}) {
        // Emptied for each title, so that the count of one belongs to this title alone. The titles
        // differ from the real one by a trailing space, a lower-case letter, a hyphen for the dot,
        // or an unknown name.
        bus.posts.clear();
        WorkstationKeys::perform(QString::fromUtf8(title), windowWorkspace, &windowWorkspace, {});
        ASSERT_EQ(bus.posts.size(), 1u) << title;
        EXPECT_EQ(bus.posts[0].first, &windowWorkspace);
        EXPECT_EQ(bus.posts[0].second, QString::fromUtf8(title));
    }
}

TEST_F(WorkstationKeysTest, ToolsPalettesAndForwardedTitles)
{
    struct Case {
        const char *title;
        std::optional<DrawTool> tool; // the shown workspace's tool afterwards
        bool posted;
    };
    // Both the command title "Measure" and the tool title "Length" select the same tool.
    // "Annotate" is posted and leaves the tool alone, although the command has a drawing tool of
    // its own. Where no tool is given, the cursor set before the call must remain.
    const Case cases[] = {
        {"Measure", DrawTool::measure, false},   {"Length", DrawTool::measure, false},
        {"VOI", DrawTool::voi, false},           {"Circle", DrawTool::roi, false},
        {"Zoom", DrawTool::zoom, false},         {"Window / Level", DrawTool::window, false},
        {"Crosshair", std::nullopt, true},       {"Fit", std::nullopt, true},
        {"Custom Grid", std::nullopt, true},     {"Annotate", std::nullopt, true},
        {"Some Future Command", std::nullopt, true},
    };
    for (const Case &c : cases) {
        bus.posts.clear();
        // Put back before each title, otherwise a tool left from the previous case could pass for
        // the result of this one.
        windowWorkspace.marks().tool.set(DrawTool::cursor);
        WorkstationKeys::perform(QString::fromUtf8(c.title), windowWorkspace, &windowWorkspace, {});
        EXPECT_EQ(windowWorkspace.marks().tool(), c.tool.value_or(DrawTool::cursor)) << c.title;
        EXPECT_EQ(bus.posts.size(), c.posted ? 1u : 0u) << c.title;
    }

    // The title differs from the enumerator here as well, and the palette goes to the active row
    // like the CT window.
    WorkstationKeys::perform(QStringLiteral("HotMetal"), windowWorkspace, &windowWorkspace, {});
    EXPECT_EQ(row->palette(row->focusedPane()), Palette::metal);
}

TEST_F(WorkstationKeysTest, WindowCommandsAndTheirAbsentLibrary)
{
    // No window workspace: nothing happens and nothing is posted.
    windowWorkspace.studies().databaseVisible.set(false);
    WorkstationKeys::perform(QStringLiteral("Study Database"), windowWorkspace, nullptr, {});
    EXPECT_FALSE(windowWorkspace.studies().databaseVisible());
    EXPECT_TRUE(bus.posts.empty());
    WorkstationKeys::perform(QStringLiteral("Study Database"), windowWorkspace, &windowWorkspace, {});
    EXPECT_TRUE(windowWorkspace.studies().databaseVisible());

    int closed = 0;
    // Closing is left to the callback passed last. The other calls pass an empty one, which is
    // fine as long as their title is not this one.
    WorkstationKeys::perform(QStringLiteral("Close Study"), windowWorkspace, &windowWorkspace, [&] { ++closed; });
    EXPECT_EQ(closed, 1);

    DefaultsFlag &hide = DefaultsFlag::hidePatientData();
    // The two toggles below expect the flag to start off, so nothing earlier in the process may
    // have stored this key.
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("hidePatientData")));
    WorkstationKeys::perform(QStringLiteral("Hide Patient Data"), windowWorkspace, &windowWorkspace, {});
    EXPECT_TRUE(hide.value());
    WorkstationKeys::perform(QStringLiteral("Hide Patient Data"), windowWorkspace, &windowWorkspace, {});
    EXPECT_FALSE(hide.value());

    // The old value is read first, so the check holds whatever the default is.
    const bool lines = windowWorkspace.referenceLines();
    WorkstationKeys::perform(QStringLiteral("Toggle Crosshairs"), windowWorkspace, &windowWorkspace, {});
    EXPECT_NE(windowWorkspace.referenceLines(), lines);
    const bool text = windowWorkspace.viewportTextVisible();
    WorkstationKeys::perform(QStringLiteral("Hide Viewport Overlays"), windowWorkspace, &windowWorkspace, {});
    EXPECT_NE(windowWorkspace.viewportTextVisible(), text);
    EXPECT_TRUE(bus.posts.empty());
}

TEST_F(WorkstationKeysTest, ClearAllOnABatchPreviewLeavesTheLibrarysMarks)
{
    // With no active row, the window's commands would act on the main workspace, so the mark
    // placed there is the one at risk.
    windowWorkspace.rows().activeAssignment.set(std::nullopt);
    const ImageMeasurement mark = circleMark(ct, {4, 4, 4});
    windowWorkspace.marks().measurements.set({mark});
    Workspace preview;
    // Marks the workspace passed first as a preview, while the library is still passed as the
    // window's workspace. Clear All must not fall through to the library.
    preview.tabs().isBatchPreview = true;
    WorkstationKeys::perform(QStringLiteral("Clear All"), preview, &windowWorkspace, {});
    ASSERT_EQ(windowWorkspace.marks().measurements().size(), 1u);
    EXPECT_EQ(windowWorkspace.marks().measurements().front().id, mark.id);
}

TEST(WorkstationKeyDecisions, KeysByModifierAndScene)
{
    using Input = WorkstationKeys::KeyInput;
    struct Case {
        const char *name;
        Input input;
        bool hasSelection;
        bool dragging;
        Action expected;
    };
    // The last field of the input is auto-repeat. The Ctrl keys want Ctrl alone, apart from the
    // keypad flag, which is ignored. Delete also works with Shift but needs a selection and no
    // drag, while Escape works during a drag too. A repeated Backspace is swallowed, not passed,
    // so holding the key down neither deletes again nor reaches another handler.
    const Case cases[] = {
        {"Ctrl+A", {Qt::Key_A, Qt::ControlModifier, false}, false, false, Action::selectAll},
        {"Ctrl+A on the keypad", {Qt::Key_A, Qt::ControlModifier | Qt::KeypadModifier, false}, false, false,
         Action::selectAll},
        {"Ctrl+Shift+C", {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false}, true, false, Action::pass},
        {"Ctrl+Alt+V", {Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, false}, true, false, Action::pass},
        {"Ctrl+C", {Qt::Key_C, Qt::ControlModifier, false}, true, false, Action::copy},
        {"Ctrl+V", {Qt::Key_V, Qt::ControlModifier, false}, false, false, Action::paste},
        {"Ctrl+Up", {Qt::Key_Up, Qt::ControlModifier, false}, false, false, Action::pass},
        {"Meta+A", {Qt::Key_A, Qt::MetaModifier, false}, false, false, Action::pass},
        {"Backspace, selection", {Qt::Key_Backspace, {}, false}, true, false, Action::remove},
        {"Delete, selection", {Qt::Key_Delete, {}, false}, true, false, Action::remove},
        {"Shift+Delete, selection", {Qt::Key_Delete, Qt::ShiftModifier, false}, true, false, Action::remove},
        {"auto-repeated Backspace", {Qt::Key_Backspace, {}, true}, true, false, Action::swallow},
        {"Backspace during a drag", {Qt::Key_Backspace, {}, false}, true, true, Action::pass},
        {"Backspace, no selection", {Qt::Key_Backspace, {}, false}, false, false, Action::pass},
        {"Alt+Backspace", {Qt::Key_Backspace, Qt::AltModifier, false}, true, false, Action::pass},
        {"Up", {Qt::Key_Up, {}, false}, false, false, Action::stepUp},
        {"Down on the keypad", {Qt::Key_Down, Qt::KeypadModifier, false}, false, false, Action::stepDown},
        {"Shift+Up", {Qt::Key_Up, Qt::ShiftModifier, false}, false, false, Action::pass},
        {"Shift+Down", {Qt::Key_Down, Qt::ShiftModifier, false}, false, false, Action::pass},
        {"Left", {Qt::Key_Left, {}, false}, false, false, Action::pass},
        {"Ctrl+R", {Qt::Key_R, Qt::ControlModifier, false}, false, false, Action::reset},
        {"Ctrl+Shift+R", {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, false}, false, false, Action::pass},
        {"R", {Qt::Key_R, {}, false}, false, false, Action::pass},
        {"Escape", {Qt::Key_Escape, {}, false}, false, false, Action::cancel},
        {"Escape during a drag", {Qt::Key_Escape, {}, false}, true, true, Action::cancel},
        {"Shift+Escape", {Qt::Key_Escape, Qt::ShiftModifier, false}, false, false, Action::pass},
        {"Ctrl+Escape", {Qt::Key_Escape, Qt::ControlModifier, false}, false, false, Action::pass},
    };
    for (const Case &c : cases) {
        WorkstationKeys::KeyScene scene = readyScene();
        scene.hasSelection = c.hasSelection;
        scene.dragging = c.dragging;
        EXPECT_EQ(WorkstationKeys::decide(c.input, scene), c.expected) << c.name;
    }

    // Any key with a sheet open, text focus, another window, an inactive
    // window or no model passes untouched.
    const Input keys[] = {{Qt::Key_A, Qt::ControlModifier, false}, {Qt::Key_Delete, {}, false}, {Qt::Key_Up, {}, false},
                          {Qt::Key_Escape, {}, false}};
    // Each entry breaks exactly one condition of a scene that is otherwise ready, so five spoilers
    // and four keys give 20 checks, and a condition that decide ignored would show up by itself.
    const std::function<void(WorkstationKeys::KeyScene &)> spoilers[] = {
        [](auto &s) { s.sheetOpen = true; },     [](auto &s) { s.textFocus = true; },
        [](auto &s) { s.ownWindow = false; },    [](auto &s) { s.windowActive = false; },
        [](auto &s) { s.modelPresent = false; },
    };
    for (const auto &spoil : spoilers)
        for (const Input &key : keys) {
            WorkstationKeys::KeyScene scene = readyScene();
            // Delete passes without a selection anyway, so it has to be set for the result to
            // prove anything about the spoiler.
            scene.hasSelection = true;
            spoil(scene);
            EXPECT_EQ(WorkstationKeys::decide(key, scene), Action::pass);
        }
}

// The table of keys the screen owns is the whole truth: over every key a
// keyboard gives, with every mix of modifiers, the screen takes exactly the
// presses the table lists (in the scene where each can act), so the check of
// the window's shortcuts against it misses none.
TEST(WorkstationKeyDecisions, TheScreenTakesExactlyTheKeysOfItsTable)
{
    // Printable ASCII comes first. Qt keeps Escape, Backspace, Delete, the arrows and the function
    // keys in a separate, much higher range, which the second loop covers.
    std::vector<int> everyKey;
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key)
        everyKey.push_back(key);
    for (int key = Qt::Key_Escape; key <= Qt::Key_F35; ++key)
        everyKey.push_back(key);
    // The keypad flag is left out because decide ignores it: the same key with that flag would be
    // taken as well and appear as a press the table does not list.
    const Qt::KeyboardModifiers mixes[] = {
        Qt::NoModifier,    Qt::ShiftModifier, Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier,
        Qt::AltModifier,   Qt::MetaModifier,  Qt::ControlModifier | Qt::AltModifier,
    };
    WorkstationKeys::KeyScene scene = readyScene();
    // Needed for Backspace and Delete. Without a selection they pass, and their entries in the
    // table would look like keys nothing takes.
    scene.hasSelection = true;
    std::vector<int> taken;
    for (const int key : everyKey)
        for (const Qt::KeyboardModifiers held : mixes)
            if (WorkstationKeys::decide({key, held, false}, scene) != Action::pass)
                taken.push_back(QKeyCombination(held, Qt::Key(key)).toCombined());
    std::vector<int> listed;
    for (const WorkstationKeys::Key &entry : WorkstationKeys::keys()) {
        listed.push_back(entry.keys.toCombined());
        EXPECT_NE(QString::fromUtf8(entry.name).trimmed(), QString()) << "every key has a name";
    }
    // The presses were collected in key order and the table has its own order, so both are sorted
    // before comparing. The search for neighbouring duplicates relies on the sort as well.
    std::sort(taken.begin(), taken.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(taken, listed);
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "a key listed twice";
}

// A tip that ends in a key in parentheses promises that the key works: it
// must be one the screen takes.
TEST(WorkstationKeyDecisions, EveryKeyATipNamesIsAKeyOfTheScreen)
{
    QStringList tips;
    for (const WorkCommand command : allCases<WorkCommand>())
        tips << help(command);
    for (const InspectorText::IconText &icon :
         {InspectorText::windowIcon, InspectorText::hideTextIcon, InspectorText::hidePatientDataIcon})
        tips << QString::fromUtf8(icon.tip);
    // Two states of a pane, fusion shown and fusion cleared, are each tried with the text visible
    // and hidden to collect the different wordings of the toggle. Combinations without a toggle
    // add no tip.
    PaneFacts fused;
    fused.showsFusion = true;
    fused.hasEmission = true;
    PaneFacts cleared = fused;
    cleared.showsFusion = false;
    cleared.fusionCleared = true;
    for (const PaneFacts &facts : {fused, cleared})
        for (const bool textVisible : {true, false})
            if (const std::optional<FusionToggle> toggle = fusionToggle(facts, textVisible))
                tips << toggle->help;
    tips << QString::fromUtf8(slabTipText);

    QStringList keyNames;
    for (const WorkstationKeys::Key &key : WorkstationKeys::keys())
        keyNames << QString::fromUtf8(key.name);
    // Matches a last pair of parentheses at the end of the tip, with trailing spaces allowed.
    // "Restore the original plane and MIP angles (Ctrl+R)" gives "Ctrl+R", while parentheses in
    // the middle of a tip are ignored.
    const QRegularExpression namedKey(QStringLiteral("\\(([^()]+)\\)\\s*$"));
    int named = 0;
    for (const QString &tip : tips) {
        const QRegularExpressionMatch match = namedKey.match(tip);
        if (!match.hasMatch())
            continue;
        ++named;
        // The comparison is by text, so a tip must spell the key exactly as the table does.
        EXPECT_TRUE(keyNames.contains(match.captured(1))) << tip.toStdString() << " names a key nothing takes";
    }
    // If the pattern matched nothing, the loop would skip every tip and the test would pass
    // without checking any. The count rules that out.
    EXPECT_GE(named, 1) << "Reset Orientation names Ctrl+R";
}

TEST_F(WorkstationKeysTest, CtrlRResetsTheShownWorkspacesViews)
{
    // Both workspaces get a zoom of their own, so a reset that reached just one of them would
    // leave an entry in the other. An empty map is the state after a reset.
    windowWorkspace.views().zoom.set({{Pane::axial, 2.0f}});
    row->views().zoom.set({{Pane::axial, 3.0f}});
    const Action action = WorkstationKeys::decide({Qt::Key_R, Qt::ControlModifier, false}, readyScene());
    ASSERT_EQ(action, Action::reset);
    EXPECT_TRUE(WorkstationKeys::run(action, windowWorkspace));
    EXPECT_TRUE(windowWorkspace.views().zoom().empty());
    EXPECT_TRUE(row->views().zoom().empty()) << "every workspace of the window, as Reset Orientation";
}

TEST_F(WorkstationKeysTest, KeysActOnTheActiveWorkspace)
{
    // A selection only in the other workspace (the main one) still makes
    // Backspace the screen's; the removal runs on the active row, which
    // removes the selected marks of every workspace it shares marks with.
    windowWorkspace.marks().measurements.set({circleMark(ct, {4, 4, 4})});
    windowWorkspace.marks().selectedIDs.set({windowWorkspace.marks().measurements().front().id});
    WorkstationKeys::KeyScene scene = readyScene();
    // Fills in what depends on the workspace, such as the selection and a running drag. The window
    // flags set by readyScene stay as they are.
    WorkstationKeys::readModel(scene, &windowWorkspace);
    EXPECT_TRUE(scene.hasSelection);
    EXPECT_FALSE(scene.dragging);
    const Action action = WorkstationKeys::decide({Qt::Key_Backspace, {}, false}, scene);
    ASSERT_EQ(action, Action::remove);
    EXPECT_TRUE(WorkstationKeys::run(action, windowWorkspace));
    EXPECT_TRUE(windowWorkspace.marks().measurements().empty());
    EXPECT_FALSE(windowWorkspace.marks().hasSelection());

    // A repeat is consumed and does nothing; passing consumes nothing.
    EXPECT_TRUE(WorkstationKeys::run(Action::swallow, windowWorkspace));
    EXPECT_FALSE(WorkstationKeys::run(Action::pass, windowWorkspace));
    // Nothing copied: Ctrl+C is not consumed.
    EXPECT_FALSE(WorkstationKeys::run(Action::copy, windowWorkspace));

    // A model that is gone reads as absent.
    WorkstationKeys::KeyScene gone = readyScene();
    // readyScene claimed that a model is present, so this call has to take that back. Otherwise Up
    // would come out as stepUp.
    WorkstationKeys::readModel(gone, nullptr);
    EXPECT_EQ(WorkstationKeys::decide({Qt::Key_Up, {}, false}, gone), Action::pass);
}

TEST_F(WorkstationKeysTest, TheArrowIsConsumedOnlyWhenTheSliceMoved)
{
    // Makes the main workspace the active one, since run would otherwise step the comparison row
    // and the location read below would not change.
    windowWorkspace.rows().activeAssignment.set(std::nullopt);
    windowWorkspace.focus(Pane::axial);
    const Vec3 before = windowWorkspace.views().sliceLocationFor(Pane::axial);
    EXPECT_TRUE(WorkstationKeys::run(Action::stepUp, windowWorkspace));
    // Stepping an axial pane moves along z, so that coordinate is the one compared.
    EXPECT_NE(windowWorkspace.views().sliceLocationFor(Pane::axial).z, before.z);
    // Nothing to step in an empty workspace.
    Workspace empty;
    EXPECT_FALSE(WorkstationKeys::run(Action::stepDown, empty));
}

TEST_F(WorkstationKeysTest, EditItemsOverTheScreen)
{
    windowWorkspace.rows().activeAssignment.set(std::nullopt);
    windowWorkspace.focus(Pane::axial);
    // There are no marks yet, so the items that need a selection or an earlier change are off.
    // Select All asks only for a volume on show.
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::undo, windowWorkspace));
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::cut, windowWorkspace));
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::copy, windowWorkspace));
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::remove, windowWorkspace));
    EXPECT_TRUE(WorkstationKeys::canEdit(Edit::selectAll, windowWorkspace));

    // The mark is centred on the slice location of the focused pane, so it belongs to what that
    // pane is showing when everything is selected.
    const Vec3 at = windowWorkspace.views().sliceLocationFor(Pane::axial);
    windowWorkspace.marks().measurements.set({circleMark(ct, at)});
    ASSERT_TRUE(WorkstationKeys::edit(Edit::selectAll, windowWorkspace));
    ASSERT_EQ(windowWorkspace.marks().selectedIDs().size(), 1u);
    EXPECT_TRUE(WorkstationKeys::canEdit(Edit::copy, windowWorkspace));
    EXPECT_TRUE(WorkstationKeys::canEdit(Edit::remove, windowWorkspace));

    // No deletion while a mark is dragged.
    MeasurementDrag drag;
    // An empty drag is enough, because what counts is that one is set. The selection survives it:
    // once the drag is cleared, the same edit succeeds.
    windowWorkspace.marks().measurementDrag.set(drag);
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::remove, windowWorkspace));
    EXPECT_FALSE(WorkstationKeys::edit(Edit::remove, windowWorkspace));
    windowWorkspace.marks().measurementDrag.set(std::nullopt);

    EXPECT_TRUE(WorkstationKeys::edit(Edit::remove, windowWorkspace));
    EXPECT_TRUE(windowWorkspace.marks().measurements().empty());

    // No volume shown: nothing to select.
    Workspace empty;
    EXPECT_FALSE(WorkstationKeys::canEdit(Edit::selectAll, empty));
}

TEST(StudyFileCommands, TheTenItemsAndWhenTheyRun)
{
    // The checks further down pick items by index (0, 3, 8 and 9), so inserting or moving an item
    // means changing those numbers along with the expected list.
    const std::vector<StudyFileItem> &items = studyFileItems();
    std::vector<QString> texts;
    for (const StudyFileItem &item : items)
        texts.push_back(item.text);
    const std::vector<QString> expected{"Import DICOM",       "Study Browser", "Prior Comparison", "Save as PNG\u2026",
                                        "Export",             "Snapshot",      "Save Workspace",   "Restore Workspace",
                                        "Study Database",     "Close Study"};
    EXPECT_EQ(texts, expected);
    // "Save as PNG…" runs "Save", which the window's study column takes.
    ASSERT_EQ(items[3].command, QStringLiteral("Save"));
    {
        // The block keeps this recorder and workspace apart from the rest of the test. The
        // workspace holds no study, yet the title is still posted, so whoever receives it has to
        // cope with that.
        RecordingBus bus;
        Workspace windowWorkspace;
        WorkstationKeys::perform(items[3].command, windowWorkspace, &windowWorkspace, {});
        ASSERT_EQ(bus.posts.size(), 1u);
        EXPECT_EQ(bus.posts[0], std::make_pair(&windowWorkspace, QStringLiteral("Save")));
    }
    EXPECT_EQ(items[8].icon, QStringLiteral("tool-browser"));
    EXPECT_EQ(items[9].icon, QStringLiteral("tool-browser"));
    EXPECT_EQ(items[0].icon, QStringLiteral("tool-import"));

    const auto all = [](WorkCommand) { return true; };
    // Returns the texts of the items that are switched off, despite its name, which keeps the
    // expected lists short. The state's three flags are, in order, whether a study is loading,
    // whether there is an image to save, and whether a snapshot can be taken now.
    const auto enabledIn = [&](const StudyFileState &state, const std::function<bool(WorkCommand)> &provided) {
        std::vector<QString> off;
        for (const StudyFileItem &item : items)
            if (!studyFileItemEnabled(item, state, provided))
                off.push_back(item.text);
        return off;
    };
    // Loading: only import and the prior comparison wait.
    EXPECT_EQ(enabledIn({true, true, true}, all), (std::vector<QString>{"Import DICOM", "Prior Comparison"}));
    // A planar reference series: no image to save or export, a snapshot can be taken.
    EXPECT_EQ(enabledIn({false, false, true}, all), (std::vector<QString>{"Save as PNG\u2026", "Export"}));
    // During a snapshot.
    EXPECT_EQ(enabledIn({false, true, false}, all), (std::vector<QString>{"Snapshot"}));
    // What the column cannot run stays disabled.
    const auto noSaving = [](WorkCommand command) {
        // "Save as PNG…" depends on the save command, as its text does not show. Save Workspace is
        // a command of its own and so stays enabled.
        return command != WorkCommand::save && command != WorkCommand::snapshot;
    };
    EXPECT_EQ(enabledIn({false, true, true}, noSaving), (std::vector<QString>{"Save as PNG\u2026", "Snapshot"}));
}
