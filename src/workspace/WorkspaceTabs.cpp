/*
 * Sets up the tab state of a workspace with batch preferences derived from the station
 * configuration, and reaches the Workspace it belongs to through a static_cast, which makes no
 * check at run time.
 */
#include "workspace/WorkspaceTabs.h"

#include "workspace/Workspace.h"

#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"

WorkspaceTabs::WorkspaceTabs(PublishedOwner &owner, const StationConfiguration &station)
    : publisher_(owner), batchPreferences(std::make_shared<BatchPreferences>(BatchPreferences::fromStation(station)))
{
}

WorkspaceTabs::~WorkspaceTabs() = default;

Workspace &WorkspaceTabs::workspace()
{
    return static_cast<Workspace &>(*this);
}

const Workspace &WorkspaceTabs::workspace() const
{
    return static_cast<const Workspace &>(*this);
}
