/*
 * Constructs and destroys the session; the workspace and publisher are referenced, not owned.
 */
#include "workspace/marks/MeasurementSession.h"

#include "workspace/Workspace.h"

MeasurementSession::MeasurementSession(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

MeasurementSession::~MeasurementSession() = default;
