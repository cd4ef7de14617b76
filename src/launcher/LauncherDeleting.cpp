/*
 * Runs the deletion of studies from the question to the catalogue's answer. askToDelete() keeps a
 * copy of the studies and shows the confirmation, which then ends in a cancel or in
 * deleteStudies(). The latter hands the ids to the database and returns; the callback compares
 * them with the worklist to learn which studies went, tells the listing to forget those, and
 * reports a message if any stayed.
 */
#include "launcher/LauncherDeleting.h"

#include "database/StudyDatabase.h"
#include "launcher/LauncherListing.h"
#include "launcher/LauncherState.h"
#include "launcher/LauncherStatus.h"

#include <QPointer>

namespace launcherdeleting_parts {

QSet<QString> idsOf(const std::vector<StudyRecord> &studies)
{
    QSet<QString> ids;
    for (const StudyRecord &study : studies)
        ids.insert(study.id);
    return ids;
}

QSet<QString> worklistIDs(const StudyDatabase &database)
{
    QSet<QString> ids;
    for (const StudyRecord &record : database.worklist())
        ids.insert(record.id);
    return ids;
}

} // namespace launcherdeleting_parts

LauncherDeleting::LauncherDeleting(LauncherState &state) : state_(state) {}

void LauncherDeleting::askToDelete(const std::vector<StudyRecord> &studies)
{
    if (studies.empty())
        return;
    // A copy, so the confirmation keeps speaking of the same studies when the selection changes
    // behind it.
    studiesToDelete_ = studies;
    deletePresented_ = true;
    Q_EMIT deletionChanged();
}

void LauncherDeleting::requestDeletion()
{
    const std::vector<StudyRecord> studies = state_.listing().selectedStudies();
    // Here, before the studies: when exactly one study is selected and the
    // series preview shows it with one of its catalogued series chosen, that
    // series is asked about instead (and this returns).
    askToDelete(studies);
}

void LauncherDeleting::dismissDeletion()
{
    if (!deletePresented_)
        return;
    // The list stays filled, so a confirmation that closes before deleteStudies() runs does not
    // take the studies from it.
    deletePresented_ = false;
    Q_EMIT deletionChanged();
}

void LauncherDeleting::cancelDeletion()
{
    studiesToDelete_.clear();
    deletePresented_ = false;
    Q_EMIT deletionChanged();
}

void LauncherDeleting::deleteStudies()
{
    using namespace launcherdeleting_parts;
    // The ids are taken before the list is cleared; the callback works from its own copy of them.
    const QSet<QString> asked = idsOf(studiesToDelete_);
    studiesToDelete_.clear();
    deletePresented_ = false;
    Q_EMIT deletionChanged();
    if (asked.isEmpty())
        return;
    // The worklist changes only once the catalogue is written: what went is
    // read then, not at once.
    const QPointer<LauncherState> state(&state_);
    state_.database().remove(asked, [state, asked](const std::optional<QString> &failure) {
        // The launcher may be gone by the time the database answers; the pointer is then null and
        // nothing of it may be touched.
        if (!state)
            return;
        // Asked for A and B with B still listed afterwards, gone is A alone: A is forgotten, and
        // as the sets differ a message is set.
        QSet<QString> gone = asked;
        gone.subtract(worklistIDs(state->database()));
        state->listing().forgetStudies(gone);
        if (gone != asked)
            state->status().setMessage(failure ? *failure : state->database().error().value_or(QString()));
    });
}

QString LauncherDeleting::deleteTitle(std::size_t n)
{
    // The count picks the wording here and in the two texts below: 1 gives the singular, any other
    // number, 0 included, the plural.
    return n == 1 ? QStringLiteral("Delete study from the database?")
                  : QStringLiteral("Delete selected studies from the database?");
}

QString LauncherDeleting::deleteMessage(std::size_t n)
{
    return QString::number(qulonglong(n)) + QStringLiteral(" selected ")
           + (n == 1 ? QStringLiteral("study") : QStringLiteral("studies"))
           + QStringLiteral("\nThe original DICOM files stay in their folder.");
}

QString LauncherDeleting::deleteButton(std::size_t n)
{
    return n == 1 ? QStringLiteral("Delete Study") : QStringLiteral("Delete Studies");
}
