/*
 * Holds the studies awaiting confirmation, words the question and runs the merge through the
 * database. The first study's id leads the list passed on and is the one selected afterwards. Busy
 * is raised before the database is called and lowered in the callback, on failure as on success.
 */
#include "launcher/LauncherMerging.h"

#include "database/StudyDatabase.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"

#include <QPointer>
#include <QStringList>

LauncherMerging::LauncherMerging(LauncherState &state) : state_(state) {}

void LauncherMerging::setMergeSelection(const std::vector<StudyRecord> &studies)
{
    if (studies.empty() && mergeSelection_.empty())
        return;
    mergeSelection_ = studies;
    Q_EMIT mergeSelectionChanged();
}

QString LauncherMerging::mergeTitle(std::size_t n)
{
    return QStringLiteral("Merge ") + QString::number(qulonglong(n)) + QStringLiteral(" selected studies?");
}

QString LauncherMerging::mergeMessage(const std::vector<StudyRecord> &studies)
{
    // An empty list falls back to a default record, since front() on an empty vector is undefined.
    const StudyRecord first = studies.empty() ? StudyRecord() : studies.front();
    return QStringLiteral("All series will appear under ") + first.title + QStringLiteral(" (") + first.date
           + QStringLiteral("). The original DICOM files keep their study identifiers.");
}

void LauncherMerging::merge(const std::vector<StudyRecord> &studies)
{
    if (state_.status().busy() || studies.empty())
        return;
    QStringList ids;
    for (const StudyRecord &study : studies)
        ids.append(study.id);
    const QString first = ids.front();
    // Raised before the call: if done comes at once, raising it afterwards would leave the
    // launcher busy for good.
    state_.status().setBusy(true);
    // The launcher may be gone when a late result comes; the pointer is then null and the result
    // is dropped.
    const QPointer<LauncherState> state(&state_);
    // done may come before merge returns (the checks made at once) or later
    // from the re-reading of the files; either way on this thread.
    state_.database().merge(ids, [state, first](const std::optional<QString> &failure) {
        if (!state)
            return;
        if (failure) {
            state->status().setMessage(*failure);
            state->status().setBusy(false);
            return;
        }
        // The series preview forgets its study and series here.
        state->listing().setSelection({first});
        // setSelection moves the focus only to a newly added row. Going from {A, B} to {A} adds
        // none and could leave the focus on B, so it is set outright, and afterwards.
        state->listing().focusStudy(first);
        state->status().setBusy(false);
    });
}
