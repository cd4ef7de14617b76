#include "workspace/Workspace.h"

#include "volume/Volume.h"

void Workspace::anatomyChanged(const std::shared_ptr<Volume> &previous)
{
    if (anatomy() == previous)
        return;
    marSubscription.reset();
    marLinks.clear();
    linkedMARSource.reset();
    //@pending mar subscribe a CT anatomy to its corrected image
}
