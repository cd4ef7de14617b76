/*
 * Binds the state to its workspace and publisher, both kept as references that must outlive it.
 */
#include "workspace/studies/StudyBrowserState.h"

#include "workspace/Workspace.h"

#include "import/StudyImport.h"

StudyBrowserState::StudyBrowserState(Workspace &workspace, PublishedOwner &publisher)
    : workspace_(workspace), publisher_(publisher)
{
}

StudyBrowserState::~StudyBrowserState() = default;
