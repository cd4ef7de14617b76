/*
 * Gives ComparisonRows access to its enclosing Workspace through an unchecked downcast, valid only
 * while the object really is a Workspace's base.
 */
#include "workspace/ComparisonRows.h"

#include "workspace/Workspace.h"

ComparisonRows::ComparisonRows(PublishedOwner &owner) : publisher_(owner) {}

ComparisonRows::~ComparisonRows() = default;

Workspace &ComparisonRows::workspace()
{
    return static_cast<Workspace &>(*this);
}

const Workspace &ComparisonRows::workspace() const
{
    return static_cast<const Workspace &>(*this);
}
