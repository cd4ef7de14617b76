/*
 * Checks that a workspace reports its tabs under their fixed string keys, and that flattening
 * nested workspaces gives one predictable order.
 */
#include "workspace/Workspace.h"

#include "workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;

class WorkspaceTree : public WorkspaceTest
{
};

TEST_F(WorkspaceTree, TabsAreNamedAsSavedAndTheTreeListsAssignedPanesBeforeTabsDepthFirst)
{
    auto main = std::make_shared<Workspace>();
    EXPECT_TRUE(main->tabs().tabWorkspaces().empty());
    // A workspace with no panes or tabs still lists itself, so the root is the first entry.
    ASSERT_EQ(main->workspaceTree(), std::vector<Workspace *>{main.get()});

    // Slot 1 is filled before slot 0, so a tree in creation order would fail the final comparison.
    const std::shared_ptr<Workspace> row1 = main->rows().makeAssignedPane(1, ct());
    const std::shared_ptr<Workspace> row0 = main->rows().makeAssignedPane(0, ct());
    auto oblique = std::make_shared<Workspace>();
    auto exported = std::make_shared<Workspace>();
    auto overOblique = std::make_shared<Workspace>();
    // This nested pane tells depth-first from breadth-first: it must come right after oblique,
    // ahead of the next tab, overOblique.
    auto obliqueRow = oblique->rows().makeAssignedPane(0, ct());
    // The tabs are also set out of name order, with export last although it is expected first.
    main->tabs().obliqueTab.set(oblique);
    main->tabs().exportOverOblique.set(overOblique);
    main->tabs().exportTab.set(exported);

    const auto tabs = main->tabs().tabWorkspaces();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs.at(QStringLiteral("mpr")), oblique);
    EXPECT_EQ(tabs.at(QStringLiteral("export")), exported);
    EXPECT_EQ(tabs.at(QStringLiteral("obliqueExport")), overOblique);

    // Slots ascending, then tabs by name: "export", "mpr" (with its row), "obliqueExport".
    const std::vector<Workspace *> expected{main.get(),   row0.get(),       row1.get(),       exported.get(),
                                            oblique.get(), obliqueRow.get(), overOblique.get()};
    EXPECT_EQ(main->workspaceTree(), expected);
}

} // namespace
