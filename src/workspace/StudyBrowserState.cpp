/*
 * Reaches the enclosing Workspace through unchecked static_casts, so a StudyBrowserState must
 * always be the base part of a Workspace.
 */
#include "workspace/StudyBrowserState.h"

#include "workspace/Workspace.h"

#include "import/StudyImport.h"

StudyBrowserState::StudyBrowserState(PublishedOwner &owner) : publisher_(owner) {}

StudyBrowserState::~StudyBrowserState() = default;

Workspace &StudyBrowserState::workspace()
{
    return static_cast<Workspace &>(*this);
}

const Workspace &StudyBrowserState::workspace() const
{
    return static_cast<const Workspace &>(*this);
}
