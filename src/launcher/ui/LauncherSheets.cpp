/*
 * Turns changes of the launcher's state into sheets and alerts over one screen widget. The
 * constructor ties signals of the state, its parts and the series preview to the static `follow`
 * of the matching class, handing it the slot that tracks the open sheet. Construction opens
 * nothing: a sheet reacts to the next signal, so a flag already set beforehand needs a direct call
 * such as followWorkspaceNotices(). The accessors read the same slots.
 */
#include "launcher/ui/LauncherSheets.h"

#include "launcher/LauncherAlbumTabs.h"
#include "launcher/LauncherDeleting.h"
#include "launcher/LauncherEditing.h"
#include "launcher/LauncherLaunching.h"
#include "launcher/LauncherMerging.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"
#include "launcher/SeriesPreviewState.h"
#include "launcher/ui/AlbumEditorSheet.h"
#include "launcher/ui/ComparePickerSheet.h"
#include "launcher/ui/ConfirmationAlert.h"
#include "launcher/ui/ImportNoticesSheet.h"
#include "launcher/ui/SeriesTagViewer.h"
#include "launcher/ui/StudyEditSheet.h"
#include "launcher/ui/StudySummarySheet.h"
#include "workspace/Workspace.h"

// The screen is both the QObject parent and the widget the sheets open over, so this object is
// deleted with it at the latest. The state is kept by reference and has to outlive this object.
LauncherSheets::LauncherSheets(LauncherState &state, SeriesPreviewState &preview,
                               std::function<QString(QWidget *, const QString &)> chooseSummaryFile,
                               QWidget &screen)
    : QObject(&screen), state_(state), chooseSummaryFile_(std::move(chooseSummaryFile)), screen_(screen)
{
    QWidget *over = &screen_;
    connect(&state_.status(), &LauncherStatus::messageChanged, this,
            [this, over] { ImportNoticesSheet::follow(runNoticesSheet_, state_.status(), over); });
    connect(&state_.workspace(), &Workspace::sessionChanged, this, &LauncherSheets::followWorkspaceNotices);
    // One signal serves two sheets, so both followers run on every change; switching from one
    // sheet to the other needs no signal of its own.
    connect(&state_, &LauncherState::sheetChanged, this, [this, over] {
        AlbumEditorSheet::follow(albumEditor_, state_, over);
        StudySummarySheet::follow(summarySheet_, state_, chooseSummaryFile_, over);
    });
    connect(&state_.editing(), &LauncherEditing::editRecordChanged, this,
            [this, over] { StudyEditSheet::follow(editSheet_, state_, over); });
    connect(&state_.albums(), &LauncherAlbumTabs::pendingAlbumChanged, this,
            [this, over] { ConfirmationAlert::follow(albumAlert_, state_.albums(), over); });
    connect(&preview, &SeriesPreviewState::seriesDetailsChanged, this,
            [this, &preview, over] { SeriesTagViewer::follow(tagViewer_, preview, over); });
    connect(&preview, &SeriesPreviewState::pendingSeriesChanged, this,
            [this, &preview, over] { ConfirmationAlert::follow(seriesAlert_, preview, over); });
    connect(&state_.deleting(), &LauncherDeleting::deletionChanged, this,
            [this, over] { ConfirmationAlert::follow(deleteAlert_, state_.deleting(), over); });
    connect(&state_.merging(), &LauncherMerging::mergeSelectionChanged, this,
            [this, over] { ConfirmationAlert::follow(mergeAlert_, state_.merging(), over); });
    connect(&state_.launching(), &LauncherLaunching::compareRecordChanged, this,
            [this, over] { ComparePickerSheet::follow(comparePicker_, state_, over); });
}

// The QPointer slots watch the sheets without owning them, so no sheet is deleted through them
// here.
LauncherSheets::~LauncherSheets() = default;

void LauncherSheets::followWorkspaceNotices()
{
    ImportNoticesSheet::follow(noticesSheet_, state_.workspace(), &screen_);
}

AlbumEditorSheet *LauncherSheets::albumEditor() const
{
    return albumEditor_;
}

// The conversion to QMessageBox needs the full definition of ConfirmationAlert, which the header
// only declares; the accessor therefore has its body here.
QMessageBox *LauncherSheets::albumAlert() const
{
    return albumAlert_;
}

StudySummarySheet *LauncherSheets::summarySheet() const
{
    return summarySheet_;
}

StudyEditSheet *LauncherSheets::editSheet() const
{
    return editSheet_;
}

QMessageBox *LauncherSheets::deleteAlert() const
{
    return deleteAlert_;
}

QMessageBox *LauncherSheets::mergeAlert() const
{
    return mergeAlert_;
}

ComparePickerSheet *LauncherSheets::comparePicker() const
{
    return comparePicker_;
}

SeriesTagViewer *LauncherSheets::tagViewer() const
{
    return tagViewer_;
}

QMessageBox *LauncherSheets::seriesAlert() const
{
    return seriesAlert_;
}

ImportNoticesSheet *LauncherSheets::noticesSheet() const
{
    // Two slots, because the workspace and the last import run can each have a sheet open. With
    // both open the workspace's is returned; once that one is destroyed its QPointer reads null
    // and the run's is returned.
    return noticesSheet_ ? noticesSheet_ : runNoticesSheet_;
}
