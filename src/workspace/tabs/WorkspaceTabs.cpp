/*
 * Binds the tabs part to its workspace and publisher, and builds its own batch preferences object
 * from the station's settings.
 */
#include "workspace/tabs/WorkspaceTabs.h"

#include "workspace/Workspace.h"

#include "preferences/StationConfiguration.h"
#include "volume/Volume.h"

WorkspaceTabs::WorkspaceTabs(Workspace &workspace, PublishedOwner &publisher, const StationConfiguration &station)
    : workspace_(workspace), publisher_(publisher),
      batchPreferences(std::make_shared<BatchPreferences>(BatchPreferences::fromStation(station)))
{
}

WorkspaceTabs::~WorkspaceTabs() = default;
