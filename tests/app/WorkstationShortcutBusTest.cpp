/*
 * Checks that the process-wide shortcut bus broadcasts and that each window filters for itself. A
 * post carries a workspace pointer and a text; a column compares that pointer with its own through
 * its toolbar state and records an outcome unless the state says ignore. The bus is shared by the
 * whole process, so a column's connection must end with the column.
 */
#include "app/WorkstationShortcutBus.h"

#include "app/CommandToolbarState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The view column of one window: it hears every shortcut on the bus and acts
// on those its state says are its own.
struct WindowColumn {
    int workspace = 0; // stands for the window's primary workspace; only its address counts
    CommandToolbarState state{{ToolSection::view, ToolSection::navigation}};
    std::vector<ShortcutOutcome> acted;
    QObject receiver;

    // An int's address under another type: a token to compare, which must not be dereferenced.
    Workspace *windowWorkspace() { return static_cast<Workspace *>(static_cast<void *>(&workspace)); }

    WindowColumn()
    {
        // The receiver is the connection's context object, so destroying the column disconnects
        // the lambda before its captured pointer dangles.
        QObject::connect(&WorkstationShortcutBus::shared(), &WorkstationShortcutBus::shortcut, &receiver,
                         [this](Workspace *posted, const QString &text) {
                             const ShortcutOutcome outcome =
                                 state.receiveShortcut(posted, windowWorkspace(), text, [](WorkCommand) { return true; });
                             if (outcome.action != ShortcutAction::ignore)
                                 acted.push_back(outcome);
                         });
    }
};

} // namespace

TEST(WorkstationShortcutBus, OneBusForTheProcessNamedAfterTheNotification)
{
    EXPECT_EQ(&WorkstationShortcutBus::shared(), &WorkstationShortcutBus::shared());
    EXPECT_EQ(WorkstationShortcutBus::shared().objectName(), "quorrin.workstationShortcut");
    EXPECT_STREQ(workstationShortcutCommandKey, "command");
}

TEST(WorkstationShortcutBus, EachWindowActsOnlyOnItsOwnShortcuts)
{
    WindowColumn first;
    WindowColumn second;
    WorkstationShortcutBus::shared().post(first.windowWorkspace(), QStringLiteral("Fit"));
    WorkstationShortcutBus::shared().post(second.windowWorkspace(), QStringLiteral("Custom Grid"));
    // Both columns heard both posts; a size of one shows that the foreign one was ignored.
    ASSERT_EQ(first.acted.size(), 1u);
    EXPECT_EQ(first.acted[0].command, WorkCommand::fit);
    EXPECT_EQ(first.acted[0].action, ShortcutAction::perform);
    EXPECT_EQ(first.state.shortcutPopup(), std::nullopt);
    ASSERT_EQ(second.acted.size(), 1u);
    EXPECT_EQ(second.acted[0].action, ShortcutAction::openPopover);
    EXPECT_TRUE(second.state.layoutPickerMode().customGridOnly);
}
