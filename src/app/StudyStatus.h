#pragma once

// What the status bar of an open study shows, read from the window's main
// workspace and the workspace of the visible tab: the message of the last
// snapshot and the offer of its copy, the activity line that stands in for
// the hidden series browser, the alignment of compared scans and the count
// of import notices. The bar only paints it.

#include <QString>

class Workspace;

struct StudyStatus {
    // The snapshot's message shows while it is set; its copy is offered
    // while the message shows and the snapshot's file is known.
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

    static StudyStatus of(const Workspace &library, const Workspace &shown);
};
