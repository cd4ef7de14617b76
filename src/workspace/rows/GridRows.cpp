/*
 * Stores the workspace and the publisher as references, so both must outlive this object.
 */
#include "workspace/rows/GridRows.h"

#include "workspace/Workspace.h"

GridRows::GridRows(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

GridRows::~GridRows() = default;
