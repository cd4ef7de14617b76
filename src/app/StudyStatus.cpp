#include "app/StudyStatus.h"

#include "base/TextFormat.h"
#include "workspace/Workspace.h"

StudyStatus StudyStatus::of(const Workspace &library, const Workspace &shown)
{
    StudyStatus status;
    status.snapshotText = library.snapshotMessage();
    status.snapshotShown = !status.snapshotText.isEmpty();
    status.saveCopyShown = status.snapshotShown && library.lastSnapshot().has_value();
    // A press that drew nothing explains itself on the same line while its
    // hint lasts; the snapshot's copy is not offered beside it.
    if (!library.marks().inputHint().isEmpty()) {
        status.snapshotText = library.marks().inputHint();
        status.snapshotShown = true;
        status.saveCopyShown = false;
    }

    status.browserShown = library.studies().browserVisible();
    status.activityShown = !status.browserShown;
    status.activityLit = library.primaryVolume() != nullptr;
    status.activityText = library.studies().loading() ? QStringLiteral("Reading DICOM folder…") : library.studies().folderName();

    status.alignmentShown = shown.rows().comparing() && shown.rows().scanOffset().has_value();
    status.alignmentText = shown.rows().scanAlignment();

    const qsizetype count = library.studies().issues().size();
    status.noticesShown = count > 0;
    status.noticesText = countedNoun(count, u"import notice", u"import notices");
    return status;
}
