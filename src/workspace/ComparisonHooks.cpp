#include "workspace/Workspace.h"

#include "volume/Volume.h"

// Where loading reaches into comparison and thin-slice display. Rows load
// and pair correctly without them: unaligned rows simply keep their own
// head–foot positions, and a CT is shown as it was imported.

void Workspace::alignScans(Workspace &source, bool atLandmarks)
{
    Q_UNUSED(source);
    Q_UNUSED(atLandmarks);
}

std::shared_ptr<Volume> Workspace::thinSliceCT(const std::shared_ptr<Volume> &volume)
{
    return volume;
}
