/*
 * Lists a workspace and all below it depth first, each parent before its children: assigned rows,
 * then tab workspaces. Null children are skipped, and the recursion ends only if no workspace is
 * its own descendant.
 */
#include "workspace/Workspace.h"

std::vector<Workspace *> Workspace::workspaceTree()
{
    std::vector<Workspace *> tree{this};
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
