/*
 * Lets the measurement session reach the Workspace it is a base of; the downcasts hold only inside
 * a Workspace object.
 */
#include "workspace/MeasurementSession.h"

#include "workspace/Workspace.h"

MeasurementSession::MeasurementSession(PublishedOwner &owner) : publisher_(owner) {}

MeasurementSession::~MeasurementSession() = default;

Workspace &MeasurementSession::workspace()
{
    return static_cast<Workspace &>(*this);
}

const Workspace &MeasurementSession::workspace() const
{
    return static_cast<const Workspace &>(*this);
}
