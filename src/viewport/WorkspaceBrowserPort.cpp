#include "viewport/WorkspaceBrowserPort.h"

#include "volume/Volume.h"
#include "workspace/Workspace.h"

WorkspaceBrowserPort::WorkspaceBrowserPort(Workspace &library, QObject *parent)
    : SeriesBrowserPort(parent), library_(&library)
{
    for (auto signal : {&Workspace::sessionChanged, &Workspace::gridChanged, &Workspace::imageChanged})
        connect(&library, signal, this, &SeriesBrowserPort::changed);
}

SeriesBrowserInput WorkspaceBrowserPort::input() const
{
    SeriesBrowserInput input;
    if (!library_)
        return input;
    Workspace &library = *library_;
    input.studies = library.studies().browserStudies();
    input.session = library.studies().browserSession;
    input.volumeCount = library.volumes->size();
    input.referenceCount = library.studies().references->size();
    input.loading = library.studies().loading();
    const Workspace &active = library.activeWorkspace();
    if (active.anatomy())
        input.anatomy = active.anatomy()->id;
    if (active.nuclear())
        input.nuclear = active.nuclear()->id;
    return input;
}

BrowserClickContext WorkspaceBrowserPort::clickContext() const
{
    BrowserClickContext context;
    if (!library_)
        return context;
    context.activeAssignment = library_->rows().activeAssignment();
    if (!library_->studies().browserStudies->empty())
        context.firstStudyID = library_->studies().browserStudies->front().id;
    context.layoutPanes = library_->rows().layoutPanes();
    context.focusedPane = library_->focusedPane();
    return context;
}

void WorkspaceBrowserPort::closeExport()
{
    if (!library_)
        return;
    library_->tabs().closeExport(false);
}

void WorkspaceBrowserPort::fuseVolume(const std::shared_ptr<Volume> &volume)
{
    if (library_)
        library_->studies().fuseVolume(volume);
}

bool WorkspaceBrowserPort::placeSeries(const BrowserSeries &series, int slot, std::optional<Pane> role)
{
    return library_ && library_->placeSeries(series, slot, role);
}

void WorkspaceBrowserPort::toggleStudyExpanded(const QString &study)
{
    if (!library_)
        return;
    library_->studies().browserStudies.modify([&](std::vector<BrowserStudy> &studies) {
        for (BrowserStudy &entry : studies)
            if (entry.id == study)
                entry.expanded = !entry.expanded;
    });
}

void WorkspaceBrowserPort::toggleAcquisitionExpanded(const QString &acquisition, const QString &study)
{
    if (!library_)
        return;
    library_->studies().browserStudies.modify([&](std::vector<BrowserStudy> &studies) {
        for (BrowserStudy &entry : studies)
            if (entry.id == study)
                for (BrowserAcquisition &group : entry.acquisitions)
                    if (group.id == acquisition)
                        group.expanded = !group.expanded;
    });
}
