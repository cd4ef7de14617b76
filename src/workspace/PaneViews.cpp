/*
 * Gives the pane views access to the Workspace they are a base of, by downcasting this.
 */
#include "workspace/PaneViews.h"

#include "workspace/Workspace.h"

PaneViews::PaneViews(PublishedOwner &owner) : publisher_(owner) {}

PaneViews::~PaneViews() = default;

Workspace &PaneViews::workspace()
{
    return static_cast<Workspace &>(*this);
}

const Workspace &PaneViews::workspace() const
{
    return static_cast<const Workspace &>(*this);
}
