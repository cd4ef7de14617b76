#pragma once

// What the status bar of an open study shows, read from the window's main
// workspace and the workspace of the visible tab: the message of the last
// snapshot and the offer of its copy, the activity line that stands in for
// the hidden series browser, the alignment of compared scans, the count of
// import notices and why the last press on a pane drew nothing. The bar only
// paints it.

#include <QString>

class Workspace;

struct StudyStatus {
    // The snapshot's message shows while it is set, or the hint of a press
    // that drew nothing while that is set; the snapshot's copy is offered
    // while its message shows and its file is known.
    QString snapshotText;
    bool snapshotShown = false;
    bool saveCopyShown = false;
    // With the browser hidden, the activity line moves into the bar: lit
    // while a study is open, reading the folder or naming it.
    bool browserShown = true;
    bool activityShown = false;
    bool activityLit = false;
    QString activityText;
    // The alignment of the two rows, while the visible tab compares scans
    // it has aligned.
    bool alignmentShown = false;
    QString alignmentText;
    // The button that opens the import notices, while there are any.
    bool noticesShown = false;
    QString noticesText;

    bool operator==(const StudyStatus &) const = default;

    static StudyStatus of(const Workspace &windowWorkspace, const Workspace &shown);
};
