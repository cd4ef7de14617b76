/*
 * Composes the status bar's contents as one value from two workspaces: the alignment comes from
 * the second, everything else from the window's main one. The snapshot fields are filled first, so
 * that a pending input hint can overwrite them.
 */
#include "app/StudyStatus.h"

#include "base/TextFormat.h"
#include "workspace/Workspace.h"

StudyStatus StudyStatus::of(const Workspace &windowWorkspace, const Workspace &workspace)
{
    StudyStatus status;
    status.snapshotText = windowWorkspace.snapshotMessage();
    status.snapshotShown = !status.snapshotText.isEmpty();
    status.saveCopyShown = status.snapshotShown && windowWorkspace.lastSnapshot().has_value();
    // A press that drew nothing explains itself on the same line while its
    // hint lasts; the snapshot's copy is not offered beside it.
    if (!windowWorkspace.marks().inputHint().isEmpty()) {
        status.snapshotText = windowWorkspace.marks().inputHint();
        status.snapshotShown = true;
        status.saveCopyShown = false;
    }

    status.browserShown = windowWorkspace.studies().browserVisible();
    status.activityShown = !status.browserShown;
    // Follows the primary volume and not the loading flag, so the line can report reading while
    // still unlit.
    status.activityLit = windowWorkspace.primaryVolume() != nullptr;
    status.activityText = windowWorkspace.studies().loading() ? QStringLiteral("Reading DICOM folder…") : windowWorkspace.studies().folderName();

    // Comparing alone is not enough, an offset must exist too. The text is filled in either case,
    // so the flag decides whether it counts.
    status.alignmentShown = workspace.rows().comparing() && workspace.rows().scanOffset().has_value();
    status.alignmentText = workspace.rows().scanAlignment();

    const qsizetype count = windowWorkspace.studies().issues().size();
    status.noticesShown = count > 0;
    status.noticesText = countedNoun(count, u"import notice", u"import notices");
    return status;
}
