/*
 * Drives the state behind a toolbar column directly, with no widget in sight: which posted
 * shortcuts it acts on, which popovers it records as open, which drawing tool a press selects and
 * which failure text it holds. A shortcut enters through receiveShortcut with the posting
 * workspace, the column's own workspace, a title and a predicate that says whether a command is
 * enabled. Popovers opened by button and by shortcut sit in separate slots, popup and
 * shortcutPopup, so several tests depend on the order in which the two are opened and closed.
 * Tests share no column; each builds its own from a list of sections.
 */
#include "app/CommandToolbarState.h"

#include "app/CommandAvailability.h"

#include <gtest/gtest.h>

namespace {

// Only the identity of a window's workspace matters to the column: two
// distinct addresses stand for two windows.
struct Windows {
    // The values are irrelevant. Two members of one object have distinct addresses for as long as
    // it lives, which is all the tests need.
    int first = 0;
    int second = 0;
    // No Workspace lives at this address, so the pointer may be compared but must not be
    // dereferenced. A test that makes the column read its workspace needs a real one.
    const Workspace *windowWorkspace() const { return static_cast<const Workspace *>(static_cast<const void *>(&first)); }
    const Workspace *other() const { return static_cast<const Workspace *>(static_cast<const void *>(&second)); }
};

// The split between the two lists decides the expected results below: "Fit" and "Sync" belong to
// the first column, "Study Browser" to the second.
const std::vector<ToolSection> viewSections{ToolSection::view, ToolSection::navigation, ToolSection::analysis,
                                            ToolSection::reconstruction};
const std::vector<ToolSection> studySections{ToolSection::study};

// The baseline in which the ordinary commands used here are enabled. Tests that need a refusal or
// a loading window change single fields of their own copy.
CommandContext petCt()
{
    CommandContext context;
    context.active.hasPrimaryVolume = true;
    context.active.hasAnatomy = true;
    context.active.hasNuclear = true;
    context.active.focusedPaneHasVolume = true;
    context.windowWorkspace.hasStudies = true;
    return context;
}

// The context is captured by value, so the predicate stays valid after a temporary such as petCt()
// is gone. Changes the caller makes to its context afterwards don't reach it.
std::function<bool(WorkCommand)> availability(const CommandContext &context)
{
    return [context](WorkCommand command) { return CommandAvailability::isEnabled(command, context); };
}

} // namespace

TEST(CommandToolbarState, ShortcutReachesOnlyItsWindowAndTheColumnShowingTheCommand)
{
    const Windows windows;
    CommandToolbarState view(viewSections);
    CommandToolbarState study(studySections);
    const auto enabled = availability(petCt());
    struct Case {
        const Workspace *posted;
        const char *text;
        ShortcutAction view;
        ShortcutAction study;
    };
    // Titles must match exactly: "fit" and the empty text are ignored, and so is "Link", although
    // WorkCommand::link is a command that opens a popover. "Synchronize" and "Sync" differ too,
    // the first acting at once and the second opening a popover.
    const Case cases[] = {
        {windows.windowWorkspace(), "Fit", ShortcutAction::perform, ShortcutAction::ignore},
        {windows.other(), "Fit", ShortcutAction::ignore, ShortcutAction::ignore},
        {nullptr, "Fit", ShortcutAction::ignore, ShortcutAction::ignore},
        {windows.windowWorkspace(), "Study Browser", ShortcutAction::ignore, ShortcutAction::perform},
        {windows.windowWorkspace(), "Synchronize", ShortcutAction::perform, ShortcutAction::ignore},
        {windows.windowWorkspace(), "Sync", ShortcutAction::openPopover, ShortcutAction::ignore},
        {windows.windowWorkspace(), "Link", ShortcutAction::ignore, ShortcutAction::ignore},
        {windows.windowWorkspace(), "fit", ShortcutAction::ignore, ShortcutAction::ignore},
        {windows.windowWorkspace(), "", ShortcutAction::ignore, ShortcutAction::ignore},
        {windows.windowWorkspace(), "Custom Grid", ShortcutAction::openPopover, ShortcutAction::ignore},
    };
    // Both columns see every posting and keep their state from row to row, so an expected action
    // has to hold whatever popover an earlier row left open.
    for (const Case &c : cases) {
        EXPECT_EQ(view.receiveShortcut(c.posted, windows.windowWorkspace(), QString::fromUtf8(c.text), enabled).action,
                  c.view)
            << c.text;
        EXPECT_EQ(study.receiveShortcut(c.posted, windows.windowWorkspace(), QString::fromUtf8(c.text), enabled).action,
                  c.study)
            << c.text;
    }
    // A column without a window workspace yet hears nothing, not even a null posting.
    CommandToolbarState detached(viewSections);
    // The two null pointers are equal, so comparing them alone would let this posting through; a
    // missing window workspace has to be ruled out separately.
    EXPECT_EQ(detached.receiveShortcut(nullptr, nullptr, u"Fit", enabled).action, ShortcutAction::ignore);
}

TEST(CommandToolbarState, OtherWindowsShortcutLeavesTheColumnAlone)
{
    const Windows windows;
    CommandToolbarState view(viewSections);
    view.receiveShortcut(windows.other(), windows.windowWorkspace(), u"Custom Grid", availability(petCt()));
    EXPECT_EQ(view.shortcutPopup(), std::nullopt);
    // Opening the picker by its button shows whether the foreign "Custom Grid" left a wish behind,
    // which the empty shortcutPopup alone wouldn't reveal.
    view.openPopup(WorkCommand::layout);
    const LayoutPickerMode mode = view.layoutPickerMode();
    EXPECT_FALSE(mode.customGridOnly);
    EXPECT_FALSE(mode.comparison);
}

TEST(CommandToolbarState, CustomGridWhileLoadingThenTheButtonShowsTheFullPicker)
{
    const Windows windows;
    CommandContext loading = petCt();
    // A window that is still loading and has no studies yet must still offer the custom grid.
    loading.windowWorkspace.loading = true;
    loading.windowWorkspace.hasStudies = false;
    CommandToolbarState view(viewSections);
    const ShortcutOutcome outcome =
        view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Custom Grid", availability(loading));
    EXPECT_EQ(outcome.action, ShortcutAction::openPopover);
    EXPECT_EQ(outcome.command, WorkCommand::layout);
    EXPECT_EQ(view.shortcutPopup(), WorkCommand::layout);
    EXPECT_TRUE(view.layoutPickerMode().customGridOnly);
    EXPECT_FALSE(view.layoutPickerMode().comparison);

    // The shortcut's popover is closed before the button opens its own, so the mode read next
    // belongs to the button.
    view.shortcutPopupClosed();
    view.openPopup(WorkCommand::layout);
    EXPECT_FALSE(view.layoutPickerMode().customGridOnly) << "the wish held only for the shortcut's popover";
}

TEST(CommandToolbarState, ComparativeOptionsAndAnyOtherCommandResetTheWishes)
{
    const Windows windows;
    CommandToolbarState view(viewSections);
    const auto enabled = availability(petCt());
    view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Comparative Options", enabled);
    EXPECT_TRUE(view.layoutPickerMode().comparison);
    EXPECT_FALSE(view.layoutPickerMode().customGridOnly);
    // The first popover is never closed here: a second shortcut for the same command must itself
    // clear the comparison wish.
    view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Layout", enabled);
    EXPECT_EQ(view.shortcutPopup(), WorkCommand::layout);
    EXPECT_FALSE(view.layoutPickerMode().comparison);
    EXPECT_FALSE(view.layoutPickerMode().customGridOnly);
}

TEST(CommandToolbarState, UnavailableShortcutOpensNothing)
{
    const Windows windows;
    CommandContext projection = petCt();
    // With a projection in the focused pane the slab command is refused, and the refusal is
    // reported as unavailable, not as ignore, because the title did match.
    projection.active.focusedShowsProjection = true;
    CommandToolbarState view(viewSections);
    const ShortcutOutcome slab =
        view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Slab Thickness", availability(projection));
    EXPECT_EQ(slab.action, ShortcutAction::unavailable);
    EXPECT_EQ(view.shortcutPopup(), std::nullopt);

    // Refuses every command, so the grid request fails on availability alone.
    const auto nothing = [](WorkCommand) { return false; };
    const ShortcutOutcome grid = view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Custom Grid", nothing);
    EXPECT_EQ(grid.action, ShortcutAction::unavailable);
    EXPECT_EQ(view.shortcutPopup(), std::nullopt);
    view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Layout", availability(petCt()));
    EXPECT_FALSE(view.layoutPickerMode().customGridOnly);
}

TEST(CommandToolbarState, RoiAndMeasureSelectTheVariantLastUsed)
{
    CommandToolbarState view(viewSections);
    // Before any tool has been followed, each button falls back to its basic variant.
    EXPECT_EQ(view.toolOnPress(WorkCommand::roi), DrawTool::roi);
    EXPECT_EQ(view.toolOnPress(WorkCommand::measure), DrawTool::measure);
    // Square from a menu; Zoom and the sphere afterwards change neither memory.
    view.followTool(DrawTool::square);
    view.followTool(DrawTool::angle);
    view.followTool(DrawTool::zoom);
    view.followTool(DrawTool::voi);
    EXPECT_EQ(view.toolOnPress(WorkCommand::roi), DrawTool::square);
    EXPECT_EQ(view.toolOnPress(WorkCommand::measure), DrawTool::angle);
    EXPECT_EQ(view.toolOnPress(WorkCommand::voi), DrawTool::voi);
    // Fit is no drawing tool, so pressing it selects nothing.
    EXPECT_EQ(view.toolOnPress(WorkCommand::fit), std::nullopt);
}

TEST(CommandToolbarState, PressWithThePopoverOpenLeavesTheTool)
{
    CommandToolbarState view(viewSections);
    view.openPopup(WorkCommand::measure);
    // One open popover holds back both buttons that have variants, not just the one it belongs to.
    // Tips are off for the same time, and both return after closePopup.
    EXPECT_EQ(view.toolOnPress(WorkCommand::measure), std::nullopt);
    EXPECT_EQ(view.toolOnPress(WorkCommand::roi), std::nullopt);
    EXPECT_EQ(view.toolOnPress(WorkCommand::pan), DrawTool::pan) << "plain tools are unaffected";
    EXPECT_FALSE(view.tipsEnabled());
    view.closePopup();
    EXPECT_TRUE(view.tipsEnabled());
    EXPECT_EQ(view.toolOnPress(WorkCommand::measure), DrawTool::measure);
}

TEST(CommandToolbarState, PopoversCloseIndependently)
{
    const Windows windows;
    CommandToolbarState view(viewSections);
    // Fills the button's slot with slab and then the shortcut's slot with layout, so both are open
    // at once.
    view.openPopup(WorkCommand::slab);
    view.receiveShortcut(windows.windowWorkspace(), windows.windowWorkspace(), u"Layout", availability(petCt()));
    // A late close of an earlier popover leaves the newer one.
    view.popupClosed(WorkCommand::layout);
    EXPECT_EQ(view.popup(), WorkCommand::slab);
    view.popupClosed(WorkCommand::slab);
    EXPECT_EQ(view.popup(), std::nullopt);
    EXPECT_EQ(view.shortcutPopup(), WorkCommand::layout);
    // Layout is still open in the shortcut's slot; adding link gives closePopovers one popover in
    // each slot to clear.
    view.openPopup(WorkCommand::link);
    view.closePopovers();
    EXPECT_EQ(view.popup(), std::nullopt);
    EXPECT_EQ(view.shortcutPopup(), std::nullopt);
}

TEST(CommandToolbarState, OnlyLayoutSyncAndSlabOpenPopovers)
{
    // Walks all commands, so a newly added one is expected to open no popover until it is named
    // here.
    for (const WorkCommand command : allCases<WorkCommand>()) {
        const bool expected =
            command == WorkCommand::layout || command == WorkCommand::link || command == WorkCommand::slab;
        EXPECT_EQ(CommandToolbarState::opensPopover(command), expected) << rawValue(command).toStdString();
    }
}

TEST(CommandToolbarState, FailureStaysUntilDismissed)
{
    CommandToolbarState study(studySections);
    EXPECT_EQ(study.saveError(), std::nullopt);
    study.reportFailure(QStringLiteral("The saved workspace could not be read."));
    EXPECT_EQ(study.saveError(), QStringLiteral("The saved workspace could not be read."));
    study.failureDismissed();
    EXPECT_EQ(study.saveError(), std::nullopt);
}
