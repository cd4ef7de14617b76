/*
 * Lists the workspaces reachable from one workspace. The tabs that exist are gathered by name, and
 * the tree walk recurses through row workspaces first, then tabs, with each parent ahead of its
 * children.
 */
#include "workspace/Workspace.h"

std::map<QString, std::shared_ptr<Workspace>> WorkspaceTabs::tabWorkspaces() const
{
    std::map<QString, std::shared_ptr<Workspace>> tabs;
    if (obliqueTab())
        tabs.emplace(QStringLiteral("mpr"), obliqueTab());
    if (exportTab())
        tabs.emplace(QStringLiteral("export"), exportTab());
    if (exportOverOblique())
        tabs.emplace(QStringLiteral("obliqueExport"), exportOverOblique());
    return tabs;
}

std::vector<Workspace *> Workspace::workspaceTree()
{
    std::vector<Workspace *> tree{this};
    // Empty slots add nothing; a workspace reachable by two paths is listed once per path.
    const auto appendTreeOf = [&tree](const std::shared_ptr<Workspace> &child) {
        if (!child)
            return;
        const std::vector<Workspace *> below = child->workspaceTree();
        tree.insert(tree.end(), below.begin(), below.end());
    };
    for (const auto &[slot, child] : rows().assignedPanes())
        appendTreeOf(child);
    for (const auto &[name, child] : tabs().tabWorkspaces())
        appendTreeOf(child);
    return tree;
}
