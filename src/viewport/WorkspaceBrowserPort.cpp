/*
 * Connects the series browser to a workspace it does not own: input and clickContext collect
 * snapshots of its state, and the other calls pass the user's actions on to it. The workspace's
 * signals are relayed as changed(), after which a listener can ask for a new snapshot. The pointer
 * to the workspace clears itself when that object is destroyed, so each call tests it first; reads
 * then return defaults and actions do nothing.
 */
#include "viewport/WorkspaceBrowserPort.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

WorkspaceBrowserPort::WorkspaceBrowserPort(Workspace &windowWorkspace, QObject *parent)
    : SeriesBrowserPort(parent), windowWorkspace_(&windowWorkspace)
{
    // The loop works because the three signals share one member pointer type; a signal with other
    // parameters would need its own connect call. Qt drops the connections when either object is
    // destroyed.
    for (auto signal : {&Workspace::sessionChanged, &Workspace::gridChanged, &Workspace::imageChanged})
        connect(&windowWorkspace, signal, this, &SeriesBrowserPort::changed);
}

SeriesBrowserInput WorkspaceBrowserPort::input() const
{
    SeriesBrowserInput input;
    if (!windowWorkspace_)
        return input;
    Workspace &windowWorkspace = *windowWorkspace_;
    input.studies = windowWorkspace.studies().browserStudies();
    input.session = windowWorkspace.studies().browserSession;
    input.volumeCount = windowWorkspace.volumes->size();
    input.referenceCount = windowWorkspace.studies().references->size();
    input.loading = windowWorkspace.studies().loading();
    // The lists and counts above come from the window's workspace, but the shown volumes come from
    // whichever workspace is active. Their ids stay unset when nothing is loaded.
    const Workspace &workspace = windowWorkspace.activeWorkspace();
    if (workspace.anatomy())
        input.anatomy = workspace.anatomy()->id;
    if (workspace.nuclear())
        input.nuclear = workspace.nuclear()->id;
    return input;
}

BrowserClickContext WorkspaceBrowserPort::clickContext() const
{
    BrowserClickContext context;
    if (!windowWorkspace_)
        return context;
    context.activeAssignment = windowWorkspace_->rows().activeAssignment();
    // front() on an empty list is undefined, so firstStudyID keeps its default when there are no
    // studies.
    if (!windowWorkspace_->studies().browserStudies->empty())
        context.firstStudyID = windowWorkspace_->studies().browserStudies->front().id;
    context.layoutPanes = windowWorkspace_->rows().layoutPanes();
    context.focusedPane = windowWorkspace_->focusedPane();
    return context;
}

void WorkspaceBrowserPort::closeExport()
{
    if (!windowWorkspace_)
        return;
    windowWorkspace_->tabs().closeExport(false);
}

void WorkspaceBrowserPort::fuseVolume(const std::shared_ptr<Volume> &volume)
{
    if (windowWorkspace_)
        windowWorkspace_->studies().fuseVolume(volume);
}

// Returns false without trying when the workspace is gone, so the caller sees the same result as
// for a placement the workspace refused.
bool WorkspaceBrowserPort::placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> role)
{
    return windowWorkspace_ && windowWorkspace_->placeSeries(series, slot, role);
}

void WorkspaceBrowserPort::toggleStudyExpanded(const QString &study)
{
    if (!windowWorkspace_)
        return;
    // The change goes through modify rather than a copy of the list. An unknown id flips nothing,
    // and the loop does not stop at the first match.
    windowWorkspace_->studies().browserStudies.modify([&](std::vector<BrowserStudy> &studies) {
        for (BrowserStudy &entry : studies)
            if (entry.id == study)
                entry.expanded = !entry.expanded;
    });
}

void WorkspaceBrowserPort::toggleAcquisitionExpanded(const QString &acquisition, const QString &study)
{
    if (!windowWorkspace_)
        return;
    // The group is looked up only inside the matching study, so an acquisition with the same id
    // under another study keeps its state.
    windowWorkspace_->studies().browserStudies.modify([&](std::vector<BrowserStudy> &studies) {
        for (BrowserStudy &entry : studies)
            if (entry.id == study)
                for (BrowserAcquisition &group : entry.acquisitions)
                    if (group.id == acquisition)
                        group.expanded = !group.expanded;
    });
}
