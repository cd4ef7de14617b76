/*
 * Binds the references first, because the Published fields' initializers use publisher_.
 */
#include "workspace/views/PaneViews.h"

#include "workspace/Workspace.h"

PaneViews::PaneViews(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

PaneViews::~PaneViews() = default;
